/*
 * Opens, reads and closes local files through POSIX calls and reports failures as status codes.
 * SetTo drops the previous file before it tries the next, and InitCheck gives the result of the
 * last attempt. A descriptor of -1 means that no file is open.
 */
#include <File.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

status_t
status_from_errno(int error)
{
	switch (error) {
	case 0:
		return B_OK;
	case ENOENT:
	case ENOTDIR:
		return B_ENTRY_NOT_FOUND;
	case EACCES:
	case EPERM:
	case EROFS:
		return B_PERMISSION_DENIED;
	case ENOMEM:
		return B_NO_MEMORY;
	case EINVAL:
	case ENAMETOOLONG:
		return B_BAD_VALUE;
	case ETIMEDOUT:
		return B_TIMED_OUT;
	case EEXIST:
		return B_ERROR;
	default:
		return B_IO_ERROR;
	}
}

BFile::BFile()
	: fFd(-1),
	  fInit(B_NO_INIT)
{
}

// Delegating sets fFd to -1 first; SetTo begins with Unset, which would otherwise close an
// uninitialised descriptor number.
BFile::BFile(const entry_ref* ref, uint32 openMode)
	: BFile()
{
	SetTo(ref, openMode);
}

BFile::~BFile()
{
	Unset();
}

status_t
BFile::SetTo(const char* path, uint32 openMode)
{
	Unset();
	if (path == nullptr || path[0] == '\0')
		return fInit = B_BAD_VALUE;
	// The mode flags go to open() as they are; O_CLOEXEC keeps the descriptor from passing to
	// programs this process executes.
	const int fd = open(path, int(openMode) | O_CLOEXEC, 0644);
	if (fd < 0)
		return fInit = status_from_errno(errno);
	fFd = fd;
	return fInit = B_OK;
}

status_t
BFile::SetTo(const entry_ref* ref, uint32 openMode)
{
	if (ref == nullptr) {
		Unset();
		return fInit = B_BAD_VALUE;
	}
	return SetTo(ref->Path(), openMode);
}

void
BFile::Unset()
{
	if (fFd >= 0)
		close(fFd);
	fFd = -1;
	fInit = B_NO_INIT;
}

status_t
BFile::InitCheck() const
{
	return fInit;
}

ssize_t
BFile::ReadAt(off_t position, void* buffer, size_t size) const
{
	if (fFd < 0)
		return B_NO_INIT;
	// pread leaves the file offset alone and may return fewer bytes than asked, or 0 at the end of
	// the file.
	const ssize_t done = pread(fFd, buffer, size, position);
	return done < 0 ? ssize_t(status_from_errno(errno)) : done;
}
