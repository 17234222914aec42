// Opening a file of the share and sending ranges of it in pieces of up to
// 64 KiB.
#include "client.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "FileRecords.h"
#include "WireText.h"
#include "log.h"

void
TClient::cmd_fopen(unsigned long length, char* data)
{
	close_open_file();

	open_record record;
	if (decode_open_record(reinterpret_cast<const uint8*>(data), length,
			&record)
		!= B_OK) {
		send_status(kReplyInvalid);
		return;
	}

	const std::string netpath(
		wire_text(record.path.data(), record.path.size()));
	BString realpath;
	if (netpath_to_realpath(netpath.c_str(), &realpath) != kPathInside) {
		send_status(kReplyNoEntry);
		return;
	}

	LOG.Line("fopen ", realpath.String());
	// A named pipe or a device node in the share must not hold the
	// connection in open() forever; reads block again once it is open.
	const int fd = open(realpath.String(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	if (fd >= 0)
		fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	if (fd < 0) {
		const int error = errno;
		send_status(reply_status_for_errno(error));
		LOG.Line("fopen failed. ", strerror(error));
		return;
	}
	if (!descriptor_inside_share(fd)) {
		close(fd);
		send_status(kReplyNoEntry);
		return;
	}
	fOpenFile = fdopen(fd, "rb");
	if (fOpenFile == nullptr) {
		const int error = errno;
		close(fd);
		send_status(reply_status_for_errno(error));
		LOG.Line("fopen failed. ", strerror(error));
		return;
	}
	send_status(kReplyOk);
}

void
TClient::cmd_fread(unsigned long length, char* data)
{
	read_record request;
	if (fOpenFile == nullptr
		|| decode_read_record(reinterpret_cast<const uint8*>(data), length,
			   &request)
			!= B_OK
		|| request.position < 0
		|| fseeko(fOpenFile, static_cast<off_t>(request.position), SEEK_SET)
			!= 0) {
		send_status(kReplyInvalid);
		return;
	}
	clearerr(fOpenFile);

	const uint64 count = request.count;
	LOG.Line("fread ", request.position, " ", count, " ",
		static_cast<const void*>(fOpenFile));

	const std::unique_ptr<uint8[]> piece(new uint8[kMaxPayload]);
	uint64 total = 0;
	size_t latest = 0;
	while (true) {
		const size_t wanted = static_cast<size_t>(
			std::min<uint64>(count - total, kMaxPayload));
		size_t gathered = 0;
		while (gathered < wanted) {
			LOG.Line("read ", wanted, " ", gathered);
			latest = fread(piece.get() + gathered, 1, wanted - gathered,
				fOpenFile);
			if (latest < wanted - gathered && ferror(fOpenFile)) {
				const int error = errno;
				LOG.Line("error ", strerror(error));
				send_status(reply_status_for_errno(error));
				return;
			}
			LOG.Line("read len = ", latest);
			if (latest == 0)
				break;
			gathered += latest;
		}
		total += gathered;
		const bool more = latest > 0 && total < count;
		// Only a series gains from compressing the next piece while the last
		// one is written; a read answered in one reply is written here.
		if (more)
			start_sender();

		// A reader that has gone gets nothing more of the file.
		if (send_reply(kReplyOk, 1, gathered, more ? kReplyMore : kReplyLast,
				piece.get())
			!= B_OK) {
			return;
		}
		LOG.Line(more ? 1 : 0, " ", total, " ", count);
		if (!more)
			return;
	}
}
