// libFuzzer target for the settings loader: any bytes as a settings file.
// The loader reads from a path, so each input goes through an in-memory file.
// The fault that --check names must be found exactly where the loader fails.
#include "driver_settings.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string_view>

#include "settings_parse.h"

namespace {

size_t
walk(const driver_parameter* parameters, int32 count, int depth)
{
	if (depth > 9)
		abort();  // deeper than the loader allows
	size_t bytes = 0;
	for (int32 i = 0; i < count; i++) {
		const driver_parameter& parameter = parameters[i];
		bytes += strlen(parameter.name);
		if ((parameter.value_count == 0) != (parameter.values == nullptr))
			abort();
		for (int32 v = 0; v < parameter.value_count; v++)
			bytes += strlen(parameter.values[v]);
		if ((parameter.parameter_count == 0)
			!= (parameter.parameters == nullptr))
			abort();
		bytes += walk(parameter.parameters, parameter.parameter_count,
			depth + 1);
	}
	return bytes;
}

}  // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const int fd = memfd_create("settings", MFD_CLOEXEC);
	if (fd < 0)
		return 0;
	if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
		close(fd);
		return 0;
	}
	char path[64];
	snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);

	void* const handle = load_driver_settings_from_path(path);
	close(fd);
	const bool sized = size > 0 && size <= kMaxSettingsFileSize;
	const std::string_view text(reinterpret_cast<const char*>(data), size);
	const bool faulted = find_settings_fault(text).has_value();
	if (sized && (handle == nullptr) != faulted)
		abort();  // the fault finder and the loader disagree
	if (handle == nullptr)
		return 0;
	if (!sized)
		abort();  // such a file must never load
	const driver_settings* const settings = get_driver_settings(handle);
	if (settings == nullptr)
		abort();
	walk(settings->parameters, settings->parameter_count, 0);
	if (unload_driver_settings(handle) != B_OK)
		abort();
	return 0;
}
