// The directory listing: whole entry records packed into blocks of at most
// 65535 bytes, one reply per block.
#include "client.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "DirEntryRecord.h"
#include "WireText.h"
#include "inode_fold.h"
#include "record_times.h"

namespace {

// The stat data of `statName` in the directory without following a link,
// as the record of `entry`; false when it cannot be read or the entry is a
// symbolic link, which listings leave out.
bool
entry_record(int dirFd, const char* statName, const dirent* entry,
	dev_t shareDevice, dir_entry_record* record)
{
	struct statx data {};
	const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
	if (statx(dirFd, statName, AT_SYMLINK_NOFOLLOW, mask, &data) != 0)
		return false;
	if (S_ISLNK(data.stx_mode))
		return false;

	// The number of the node that the stat data describes: for a mount
	// point the walk gives the covered folder's, stat the mounted one's.
	record->inode = listed_inode(shareDevice,
		makedev(data.stx_dev_major, data.stx_dev_minor), data.stx_ino);
	record->mode = data.stx_mode;
	record->size = static_cast<int64>(data.stx_size);
	record->access_time = clamp_time(data.stx_atime.tv_sec);
	record->modification_time = clamp_time(data.stx_mtime.tv_sec);
	record->change_time = clamp_time(data.stx_ctime.tv_sec);
	// File systems that keep no birth time get the modification time.
	record->creation_time = (data.stx_mask & STATX_BTIME) != 0
		? clamp_time(data.stx_btime.tv_sec)
		: record->modification_time;
	record->name = entry->d_name;
	return true;
}

struct dir_closer {
	void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

void
TClient::cmd_readdir(unsigned long length, char* data)
{
	const std::string netpath(wire_text(data, length));
	BString realpath;
	if (netpath_to_realpath(netpath.c_str(), &realpath) != kPathInside) {
		send_status(kReplyNoEntry);
		return;
	}

	const int fd = open(realpath.String(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0) {
		send_status(kReplyNoEntry);
		return;
	}
	if (!descriptor_inside_share(fd)) {
		close(fd);
		send_status(kReplyNoEntry);
		return;
	}
	const std::unique_ptr<DIR, dir_closer> dir(fdopendir(fd));
	if (dir == nullptr) {
		close(fd);
		send_status(kReplyNoEntry);
		return;
	}

	struct stat share {};
	if (stat(fShareFolder.String(), &share) != 0) {
		send_status(kReplyNoEntry);
		return;
	}
	// At the share root ".." describes the root itself, as in a chroot:
	// the folder above is no business of the peer's.
	const bool atRoot = realpath == fShareFolder;

	const std::unique_ptr<uint8[]> buffer(new uint8[kMaxPayload]);
	TListingBlock block(buffer.get(), kMaxPayload);
	while (const dirent* entry = readdir(dir.get())) {
		const char* statName = atRoot && strcmp(entry->d_name, "..") == 0
			? "."
			: entry->d_name;
		dir_entry_record record;
		if (!entry_record(fd, statName, entry, share.st_dev, &record))
			continue;
		if (!block.Fits(record.name.size())) {
			if (send_reply(kReplyOk, 1, block.Size(), kReplyMore, block.Data())
				!= B_OK) {
				return;
			}
			block.MakeEmpty();
		}
		block.Append(record);
	}
	send_reply(kReplyOk, 1, block.Size(), kReplyLast, block.Data());
}
