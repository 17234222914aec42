// The settings text is read in one piece and parsed in place: every name and
// value is a NUL-terminated stretch of the handle's own copy of the text.
#include "driver_settings.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings_parse.h"

namespace {

constexpr uint32 kHandleMagic = 0x44727653;  // 'DrvS'

struct settings_handle {
	uint32 magic;
	// get_driver_settings hands out the address of this member, so the tree a caller holds ends
	// with the handle.
	driver_settings settings;
	char* text;
};

void
free_handle(settings_handle* handle)
{
	free_settings_tree(&handle->settings);
	handle->magic = 0;
	free(handle->text);
	free(handle);
}

settings_handle*
load_driver_settings_from_file(int fd)
{
	struct stat st;
	if (fstat(fd, &st) != 0)
		return nullptr;
	if (st.st_size < 1 || st.st_size > static_cast<off_t>(kMaxSettingsFileSize))
		return nullptr;

	const size_t size = static_cast<size_t>(st.st_size);
	char* const text = static_cast<char*>(malloc(size + 1));
	if (text == nullptr)
		return nullptr;
	if (read(fd, text, size) != static_cast<ssize_t>(size)) {
		free(text);
		return nullptr;
	}

	settings_handle* const handle = static_cast<settings_handle*>(
		malloc(sizeof(settings_handle)));
	if (handle == nullptr) {
		free(text);
		return nullptr;
	}
	text[size] = '\0';
	handle->magic = kHandleMagic;
	handle->settings = {0, nullptr};
	handle->text = text;

	if (parse_settings_text(text, &handle->settings, nullptr) != B_OK) {
		free_handle(handle);
		return nullptr;
	}
	return handle;
}

settings_handle*
valid_handle(void* handle)
{
	settings_handle* const settings = static_cast<settings_handle*>(handle);
	if (settings == nullptr || settings->magic != kHandleMagic)
		return nullptr;
	return settings;
}

}  // namespace

extern "C" void*
load_driver_settings_from_path(const char* path)
{
	if (path == nullptr)
		return nullptr;
	// A named pipe or a device must neither hold the caller in open() nor
	// be read: only a regular file is a settings file.
	const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	if (fd < 0)
		return nullptr;
	struct stat data {};
	if (fstat(fd, &data) != 0 || !S_ISREG(data.st_mode)) {
		close(fd);
		return nullptr;
	}
	settings_handle* const handle = load_driver_settings_from_file(fd);
	close(fd);
	return handle;
}

extern "C" const driver_settings*
get_driver_settings(void* handle)
{
	settings_handle* const settings = valid_handle(handle);
	return settings != nullptr ? &settings->settings : nullptr;
}

extern "C" status_t
unload_driver_settings(void* handle)
{
	settings_handle* const settings = valid_handle(handle);
	if (settings == nullptr)
		return B_BAD_VALUE;
	free_handle(settings);
	return B_OK;
}

extern "C" const char*
get_driver_settings_text(void* handle)
{
	settings_handle* const settings = valid_handle(handle);
	return settings != nullptr ? settings->text : nullptr;
}

// An alias needs its target defined in the same translation unit, under the unmangled name that
// extern "C" gives it.
extern "C" status_t delete_driver_settings(void* handle)
	__attribute__((alias("unload_driver_settings")));
