/*
 * Reads one line as the password from a file, a terminal or piped standard input. The file and
 * interactive readers only prepare the stream; read_password_line does the reading for both, so
 * the length limit and line-end handling are the same whatever the source. The caller owns the
 * password string and has to wipe it after use.
 */
#include "password_input.h"

#include "mount_parameters.h"
#include "TerminalInput.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fshost {

namespace {

// Longer than any password that fits a login id, so a longer line is
// recognised as too long rather than cut.
constexpr size_t kMaxLine = 4096;

struct file_closer {
	void operator()(FILE* file) const { fclose(file); }
};

}  // namespace

status_t
read_password_line(FILE* stream, std::string* password, std::string* error)
{
	password->clear();
	for (;;) {
		const int c = fgetc(stream);
		// End of input without a newline still ends the line, so a file lacking a final newline
		// works.
		if (c == EOF) {
			if (ferror(stream)) {
				wipe_secret(password);
				*error = std::string("cannot read the password: ")
					+ strerror(errno);
				return B_IO_ERROR;
			}
			break;
		}
		if (c == '\n')
			break;
		// Byte 4097 of a line is refused, and what was read so far is wiped first.
		if (password->size() >= kMaxLine) {
			wipe_secret(password);
			*error = "the password is too long";
			return B_BAD_VALUE;
		}
		password->push_back(static_cast<char>(c));
	}
	// Drops the CR of a CR LF line end; just one, so an earlier CR stays part of the password.
	if (!password->empty() && password->back() == '\r')
		password->pop_back();
	return B_OK;
}

status_t
read_password_file(const std::string& path, std::string* password,
	std::string* error, std::string* warning)
{
	warning->clear();
	// Without O_NONBLOCK a FIFO would hold the open until a writer comes.
	const int fd = open(path.c_str(),
		O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
	if (fd < 0) {
		*error = "cannot open the password file " + path + ": "
			+ strerror(errno);
		return B_ENTRY_NOT_FOUND;
	}
	struct stat status;
	// Checks the open descriptor, not the path, so the answer holds for the very file that is
	// read.
	if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
		close(fd);
		*error = "the password file " + path + " is not a regular file";
		return B_BAD_VALUE;
	}
	// On success the FILE owns fd and closes it; on failure fd is still ours to close.
	std::unique_ptr<FILE, file_closer> file(fdopen(fd, "r"));
	if (!file) {
		*error = "cannot read the password file " + path + ": "
			+ strerror(errno);
		close(fd);
		return B_IO_ERROR;
	}
	if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
		*warning = "the password file " + path
			+ " can be read by others than its owner";
	}
	return read_password_line(file.get(), password, error);
}

status_t
read_password_interactive(std::string* password, std::string* error)
{
	if (!isatty(STDIN_FILENO))
		return read_password_line(stdin, password, error);
	// The prompt goes to stderr, which keeps it out of redirected standard output.
	fputs("Password: ", stderr);
	fflush(stderr);
	// Must stay in scope until the line has been read; the return value is computed before it is
	// destroyed.
	TEchoOff quiet(STDIN_FILENO, true);
	return read_password_line(stdin, password, error);
}

}  // namespace fshost
