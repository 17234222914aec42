/*
 * Reads the whole settings file into memory and turns byte offsets into line numbers. Type and
 * size are checked on the open descriptor, so they concern the very file that is read, and the
 * caller's text is set only on success.
 */
#include "settings_text.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "settings_parse.h"

namespace {

// Closes the descriptor however the read ends.
struct TDescriptor {
	explicit TDescriptor(int opened)
		: fd(opened)
	{
	}
	TDescriptor(const TDescriptor&) = delete;
	TDescriptor& operator=(const TDescriptor&) = delete;
	~TDescriptor()
	{
		if (fd >= 0)
			close(fd);
	}
	int fd;
};

}  // namespace

bool
read_settings_text(const std::string& path, std::string* text, std::string* why)
{
	// Without O_NONBLOCK, opening a named pipe would wait for a writer before its type could be
	// checked.
	const TDescriptor file(
		open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
	struct stat st {};
	if (file.fd < 0 || fstat(file.fd, &st) != 0) {
		*why = strerror(errno);
		return false;
	}
	if (S_ISDIR(st.st_mode)) {
		*why = "is a folder, not a file";
		return false;
	}
	if (!S_ISREG(st.st_mode)) {
		*why = "not a regular file";
		return false;
	}
	if (st.st_size == 0) {
		*why = "empty";
		return false;
	}
	if (st.st_size > static_cast<off_t>(kMaxSettingsFileSize)) {
		*why = "longer than 32767 bytes";
		return false;
	}
	std::string bytes(static_cast<size_t>(st.st_size), '\0');
	const ssize_t got = read(file.fd, bytes.data(), bytes.size());
	if (got < 0) {
		*why = strerror(errno);
		return false;
	}
	if (static_cast<size_t>(got) != bytes.size()) {
		*why = "changed while it was read";
		return false;
	}
	bytes.resize(std::min(bytes.size(), strlen(bytes.c_str())));
	*text = std::move(bytes);
	return true;
}

int
line_at(const std::string& text, size_t offset)
{
	offset = std::min(offset, text.size());
	return 1
		+ static_cast<int>(std::count(text.begin(),
			text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}
