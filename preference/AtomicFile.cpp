#include "AtomicFile.h"

#include <cerrno>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor and removes the temporary file unless it was kept.
class TTemporaryFile {
public:
	~TTemporaryFile()
	{
		if (fFd >= 0)
			::close(fFd);
		if (!fName.empty())
			::unlink(fName.c_str());
	}

	int Create(const std::string& target, mode_t mode)
	{
		const std::string::size_type slash = target.rfind('/');
		const std::string folder = slash == std::string::npos
			? std::string()
			: target.substr(0, slash + 1);
		const std::string leaf = slash == std::string::npos
			? target
			: target.substr(slash + 1);
		std::random_device random;
		for (int attempt = 0; attempt < 100; attempt++) {
			const std::string name = folder + "." + leaf + "."
				+ std::to_string(random() % 1000000000u) + ".tmp";
			const int fd = ::open(name.c_str(),
				O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
			if (fd >= 0) {
				fFd = fd;
				fName = name;
				return 0;
			}
			if (errno != EEXIST)
				return errno;
		}
		return EEXIST;
	}

	int Fd() const { return fFd; }
	const std::string& Name() const { return fName; }

	int Close()
	{
		const int fd = fFd;
		fFd = -1;
		return ::close(fd) == 0 ? 0 : errno;
	}

	// The file now has its final name: it must no longer be removed.
	void Keep() { fName.clear(); }

private:
	int fFd = -1;
	std::string fName;
};

int
write_all(int fd, std::string_view text)
{
	while (!text.empty()) {
		const ssize_t written = ::write(fd, text.data(), text.size());
		if (written < 0) {
			if (errno == EINTR)
				continue;
			return errno;
		}
		text.remove_prefix(static_cast<size_t>(written));
	}
	return 0;
}

// Writes all of `text` at the start of the file, which is emptied first,
// and syncs it.
int
overwrite(int fd, std::string_view text)
{
	if (::ftruncate(fd, 0) != 0)
		return errno;
	for (off_t offset = 0; !text.empty();) {
		const ssize_t written = ::pwrite(fd, text.data(), text.size(), offset);
		if (written < 0) {
			if (errno == EINTR)
				continue;
			return errno;
		}
		text.remove_prefix(size_t(written));
		offset += written;
	}
	return ::fsync(fd) == 0 ? 0 : errno;
}

// No temporary file or backup can be made beside the file: it is written
// where it stands, and the old text is kept in memory to undo a failure.
int
write_in_place(int fd, const std::string& path, std::string_view text)
{
	std::string old;
	if (const int error = read_whole_file(path, old))
		return error;
	const int error = overwrite(fd, text);
	if (error != 0)
		overwrite(fd, old);
	return error;
}

// Closes a descriptor when it goes.
class TDescriptor {
public:
	explicit TDescriptor(int fd)
		: fFd(fd)
	{
	}
	~TDescriptor()
	{
		if (fFd >= 0)
			::close(fFd);
	}
	TDescriptor(const TDescriptor&) = delete;
	TDescriptor& operator=(const TDescriptor&) = delete;

	int Fd() const { return fFd; }

private:
	int fFd;
};

void
sync_folder_of(const std::string& path)
{
	const std::string::size_type slash = path.rfind('/');
	const std::string folder = slash == std::string::npos ? "."
		: slash == 0                                      ? "/"
					 : path.substr(0, slash);
	const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd >= 0) {
		::fsync(fd);
		::close(fd);
	}
}

// replace_file; `folderRefused` tells whether the folder refused the
// temporary file.
int
replace_through_temporary(const std::string& path, std::string_view text,
	TFileMode fileMode, bool& folderRefused)
{
	folderRefused = false;
	struct stat old;
	const bool existed = ::stat(path.c_str(), &old) == 0;
	// An exact mode is never wider than asked, not even for a moment.
	const mode_t createMode = fileMode.exact ? (fileMode.mode & 0600) : 0666;

	TTemporaryFile temporary;
	if (const int error = temporary.Create(path, createMode)) {
		folderRefused = error == EACCES || error == EPERM;
		return error;
	}
	if (fileMode.exact) {
		if (::fchmod(temporary.Fd(), fileMode.mode) != 0)
			return errno;
	} else if (existed) {
		// Only a privileged editor can hand the file back to its owner.
		(void)!::fchown(temporary.Fd(), old.st_uid, old.st_gid);
		if (::fchmod(temporary.Fd(), old.st_mode & 07777) != 0)
			return errno;
	}
	if (const int error = write_all(temporary.Fd(), text))
		return error;
	if (::fsync(temporary.Fd()) != 0)
		return errno;
	if (const int error = temporary.Close())
		return error;
	if (::rename(temporary.Name().c_str(), path.c_str()) != 0)
		return errno;
	temporary.Keep();
	sync_folder_of(path);
	return 0;
}

// Opening for writing is the test, without changing anything yet; a named
// pipe without a reader does not hold the editor up.
int
open_for_writing(const std::string& path)
{
	return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

int
replace_file(const std::string& path, std::string_view text, TFileMode fileMode)
{
	bool folderRefused = false;
	return replace_through_temporary(path, text, fileMode, folderRefused);
}

int
check_writable(const std::string& path)
{
	const TDescriptor file(open_for_writing(path));
	return file.Fd() >= 0 || errno == ENOENT ? 0 : errno;
}

int
save_file(const std::string& path, std::string_view text)
{
	const TDescriptor file(open_for_writing(path));
	if (file.Fd() < 0 && errno != ENOENT)
		return errno;
	bool folderRefused = false;
	const int error = replace_through_temporary(path, text, {}, folderRefused);
	if (error == 0 || !folderRefused || file.Fd() < 0)
		return error;
	return write_in_place(file.Fd(), path, text);
}

int
read_whole_file(const std::string& path, std::string& text)
{
	const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return errno;
	text.clear();
	char buffer[8192];
	int error = 0;
	for (;;) {
		const ssize_t got = ::read(fd, buffer, sizeof buffer);
		if (got < 0) {
			if (errno == EINTR)
				continue;
			error = errno;
			break;
		}
		if (got == 0)
			break;
		text.append(buffer, static_cast<size_t>(got));
	}
	::close(fd);
	return error;
}

int
keep_backup_copy(const std::string& path)
{
	struct stat old;
	if (::stat(path.c_str(), &old) != 0)
		return errno;
	std::string text;
	if (const int error = read_whole_file(path, text))
		return error;
	return replace_file(path + ".bak", text,
		TFileMode{true, static_cast<mode_t>(old.st_mode & 07777)});
}
