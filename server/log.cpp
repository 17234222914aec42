/*
 * Appends escaped lines to one descriptor shared by threads, replacing it and writing to it under
 * fLock. Text is escaped before the lock is taken, so threads wait only for the write. Open
 * empties the file, while Reopen keeps its content.
 */
#include "log.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

TLog LOG;

TLog::~TLog()
{
	Close();
}

bool
TLog::Open(const char* path)
{
	Close();
	if (path == nullptr || path[0] == '\0')
		return false;
	const int fd = OpenFile(path, O_TRUNC);
	if (fd < 0)
		return false;
	std::lock_guard<std::mutex> guard(fLock);
	fFd = fd;
	return true;
}

bool
TLog::Reopen(const char* path)
{
	if (path == nullptr || path[0] == '\0')
		return false;
	const int fd = OpenFile(path, 0);
	if (fd < 0)
		return false;
	int old = -1;
	{
		std::lock_guard<std::mutex> guard(fLock);
		old = fFd;
		fFd = fd;
	}
	// Write uses the descriptor only under fLock, so after the swap no thread still writes to the
	// old one.
	if (old >= 0)
		close(old);
	return true;
}

int
TLog::OpenFile(const char* path, int extraFlags)
{
	return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | extraFlags,
		0664);
}

void
TLog::Close()
{
	std::lock_guard<std::mutex> guard(fLock);
	if (fFd >= 0)
		close(fFd);
	fFd = -1;
}

void
TLog::Write(std::string_view text)
{
	// The newline is added after escaping, which would otherwise turn it into \x0a.
	std::string line = escape_log_text(text);
	line += '\n';

	std::lock_guard<std::mutex> guard(fLock);
	if (fFd >= 0)
		write_whole(fFd, line);
}

bool
write_whole(int fd, std::string_view text)
{
	const char* rest = text.data();
	size_t left = text.size();
	while (left > 0) {
		const ssize_t written = write(fd, rest, left);
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
			return false;
		rest += written;
		left -= static_cast<size_t>(written);
	}
	return true;
}

std::string
escape_log_text(std::string_view text)
{
	static const char kHex[] = "0123456789abcdef";
	std::string out;
	out.reserve(text.size());
	for (const char c : text) {
		// Where char is signed, a UTF-8 byte such as 0xc3 would be negative and get escaped like a
		// control byte.
		const unsigned char byte = static_cast<unsigned char>(c);
		if (byte >= 0x20 && byte != 0x7f) {
			out += c;
			continue;
		}
		out += "\\x";
		out += kHex[byte >> 4];
		out += kHex[byte & 0xf];
	}
	return out;
}
