#include "status_errno.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace fshost {

int
status_to_errno(status_t status)
{
	switch (status) {
	case B_OK:
		return 0;
	case B_ENTRY_NOT_FOUND:
		return ENOENT;
	case B_PERMISSION_DENIED:
		return EACCES;
	case B_TIMED_OUT:
		return ETIMEDOUT;
	case B_BAD_VALUE:
		return EINVAL;
	case B_NO_MEMORY:
		return ENOMEM;
	case BE_ENOSYS:
		return ENOSYS;
	case BE_ECONNREFUSED:
		return ECONNREFUSED;
	case BE_EHOSTUNREACH:
		return EHOSTUNREACH;
	case BE_ENETUNREACH:
		return ENETUNREACH;
	case B_NO_MORE_FDS:
		return EMFILE;
	case BE_ENFILE:
		return ENFILE;
	case B_INTERRUPTED:
		return EINTR;
	case B_IS_A_DIRECTORY:
		return EISDIR;
	case B_IO_ERROR:
	case B_ERROR:
	default:
		return EIO;
	}
}

void
convert_stat(const be_stat& from, vnode_id id, struct stat* to)
{
	std::memset(to, 0, sizeof(*to));
	to->st_ino = static_cast<ino_t>(id);
	to->st_mode = from.st_mode;
	to->st_nlink = from.st_nlink > 0 ? from.st_nlink : 1;
	to->st_uid = from.st_uid;
	to->st_gid = from.st_gid;
	to->st_size = from.st_size > 0 ? from.st_size : 0;
	to->st_blksize = from.st_blksize;
	// Counted in 512-byte units but rounded up to whole 4 KiB blocks, as a
	// local disk allocates them, so that du through the mount matches du on
	// the server. The size comes from the server and may be as large as the
	// type holds, so it is not rounded up by addition.
	const off_t diskBlocks = to->st_size / 4096
		+ (to->st_size % 4096 != 0 ? 1 : 0);
	to->st_blocks = diskBlocks * (4096 / 512);
	to->st_atime = from.st_atime;
	to->st_mtime = from.st_mtime;
	to->st_ctime = from.st_ctime;
}

void
convert_fs_info(const be_fs_info& from, struct statvfs* to)
{
	std::memset(to, 0, sizeof(*to));
	to->f_bsize = static_cast<unsigned long>(from.block_size);
	to->f_frsize = static_cast<unsigned long>(from.block_size);
	to->f_blocks = static_cast<fsblkcnt_t>(from.total_blocks);
	to->f_bfree = static_cast<fsblkcnt_t>(from.free_blocks);
	to->f_bavail = static_cast<fsblkcnt_t>(from.free_blocks);
	to->f_namemax = NAME_MAX;
	if ((from.flags & B_FS_IS_READONLY) != 0)
		to->f_flag |= ST_RDONLY;
}

}  // namespace fshost
