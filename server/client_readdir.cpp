// The directory listing: whole entry records packed into blocks of at most
// 65535 bytes, one reply per block.
#include "client.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "DirEntryRecord.h"
#include "WireText.h"
#include "listing_batch.h"

namespace {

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
	TListingBatch batch;
	while (batch.Read(dir.get())) {
		batch.Describe(fd, share.st_dev, atRoot);
		for (size_t i = 0; i < batch.Count(); i++) {
			const dir_entry_record* const record = batch.Record(i);
			if (record == nullptr)
				continue;
			if (!block.Fits(record->name.size())) {
				if (send_reply(kReplyOk, 1, block.Size(), kReplyMore,
						block.Data())
					!= B_OK) {
					return;
				}
				block.MakeEmpty();
			}
			block.Append(*record);
		}
	}
	send_reply(kReplyOk, 1, block.Size(), kReplyLast, block.Data());
}
