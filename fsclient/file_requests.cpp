// The requests of file reading on one connection and their answers: an open
// and the first read written together, and the replies that answer them.
// Used by the reads of an open file and by the read-ahead, which sends the
// same requests before the file is opened.
#include "tamsel.h"

#include <FileRecords.h>

#include <stdlib.h>
#include <string.h>

namespace {

// The server answers a count in pieces of 64 KiB, and one empty reply more
// when the file ends at a piece boundary.
uint64
most_replies_for(uint32 asked)
{
	return (static_cast<uint64>(asked) + kMaxPayload - 1) / kMaxPayload + 1;
}

}  // namespace

uint8*
make_open_record(const char* path, int omode, size_t* length, status_t* result)
{
	if (path == nullptr) {
		*result = B_BAD_VALUE;
		return nullptr;
	}
	open_record fields;
	fields.open_mode = static_cast<uint32>(omode);
	fields.path = path;
	const size_t size = open_record_size(fields.path.size());
	uint8* const record = static_cast<uint8*>(malloc(size));
	if (record == nullptr) {
		*result = B_NO_MEMORY;
		return nullptr;
	}
	*result = encode_open_record(fields, record, size, length);
	if (*result != B_OK) {
		free(record);
		return nullptr;
	}
	return record;
}

status_t
open_reply_status(uint8 code)
{
	switch (code) {
	case kReplyOk:
		return B_OK;
	case kReplyNoEntry:
		return B_ENTRY_NOT_FOUND;
	case kReplyAccessDenied:
		return B_PERMISSION_DENIED;
	case kReplyIsDirectory:
		return B_IS_A_DIRECTORY;
	default:
		return B_IO_ERROR;
	}
}

uint32
asked_for(size_t wanted)
{
	return static_cast<uint32>(wanted > 0xffffffffu ? 0xffffffffu : wanted);
}

void
make_read_record(uint8* record, int64 pos, uint32 asked)
{
	encode_read_record({pos, asked}, record);
}

status_t
send_open_and_read(bone_endpoint* ep, uint8* frames, const uint8* record,
	size_t recordLength, const uint8* readRecord)
{
	const size_t room = kFrameHeaderSize + kMaxPayload;
	const size_t readFrame = kFrameHeaderSize + kReadRecordSize;
	const size_t openFrame = kFrameHeaderSize + recordLength;
	if (openFrame + readFrame <= room) {
		size_t length = put_request_frame(frames, room, kCommandFopen,
			recordLength, record);
		length += put_request_frame(frames + length, room - length,
			kCommandFread, kReadRecordSize, readRecord);
		return send_frames(ep, frames, length);
	}
	status_t result = send_frames(ep, frames,
		put_request_frame(frames, room, kCommandFopen, recordLength, record));
	if (result == B_OK) {
		result = send_frames(ep, frames,
			put_request_frame(frames, room, kCommandFread, kReadRecordSize,
				readRecord));
	}
	return result;
}

status_t
receive_open_reply(vol_info* vol, bone_endpoint** slot, xfer_buffers* bufs,
	bigtime_t deadline, status_t* openStatus, bool* lost)
{
	reply_info reply;
	const status_t result = recv_reply_until(vol, *slot, &reply, bufs,
		deadline);
	if (result != B_OK) {
		*lost = reply.lost != 0;
		end_failed_exchange(slot, &reply);
		return result;
	}
	if (reply.more != 0) {
		// An open is answered by one reply; anything else is out of step.
		close_connection(slot);
		return B_IO_ERROR;
	}
	*openStatus = open_reply_status(reply.code);
	return B_OK;
}

void
drop_refused_read_answer(vol_info* vol, bone_endpoint** slot,
	xfer_buffers* bufs, bigtime_t deadline)
{
	reply_info reply;
	const status_t result = recv_reply_until(vol, *slot, &reply, bufs,
		deadline);
	if (result != B_OK)
		end_failed_exchange(slot, &reply);
	else if (reply.more != 0)
		close_connection(slot);
}

status_t
receive_read_answer(vol_info* vol, bone_endpoint** slot, xfer_buffers* bufs,
	bigtime_t deadline, uint32 asked, uint8* buf, size_t* count, bool* lost)
{
	const uint64 mostReplies = most_replies_for(asked);
	uint64 replies = 0;
	reply_info reply;
	for (;;) {
		const status_t result = recv_reply_until(vol, *slot, &reply, bufs,
			deadline);
		if (result != B_OK) {
			*lost = reply.lost != 0;
			end_failed_exchange(slot, &reply);
			return result;
		}
		if (reply.code != kReplyOk) {
			end_failed_exchange(slot, &reply);
			return B_IO_ERROR;
		}
		const size_t room = asked - *count;
		const size_t copied = reply.length < room ? reply.length : room;
		if (copied > 0 && buf != nullptr)
			memcpy(buf + *count, reply.data, copied);
		*count += copied;
		if (++replies > mostReplies || reply.length > room) {
			dprintf(TAMSEL_PREFIX "   READ ANSWER TOO LONG.\n");
			close_connection(slot);
			return B_IO_ERROR;
		}
		if (reply.more == 0)
			return B_OK;
	}
}

bool
drain_open_and_read(vol_info* vol, bone_endpoint** slot, xfer_buffers* bufs,
	uint32 asked, bigtime_t deadline)
{
	status_t openStatus = B_OK;
	bool lost = false;
	if (receive_open_reply(vol, slot, bufs, deadline, &openStatus, &lost)
		!= B_OK)
		return false;
	if (openStatus != B_OK) {
		drop_refused_read_answer(vol, slot, bufs, deadline);
		return *slot != nullptr;
	}
	size_t count = 0;
	const status_t result = receive_read_answer(vol, slot, bufs, deadline,
		asked, nullptr, &count, &lost);
	// A refused read (status 22) is answered by one reply and leaves the
	// connection in sync; end_failed_exchange has closed it otherwise.
	return result == B_OK || *slot != nullptr;
}

status_t
receive_open_and_read(vol_info* vol, bone_endpoint** slot, xfer_buffers* bufs,
	bigtime_t deadline, uint32 asked, fetched_answer* answer, bool* lost)
{
	answer->bytes = nullptr;
	answer->length = 0;
	status_t result = receive_open_reply(vol, slot, bufs, deadline,
		&answer->open_status, lost);
	if (result != B_OK)
		return result;
	if (answer->open_status != B_OK) {
		drop_refused_read_answer(vol, slot, bufs, deadline);
		return B_OK;
	}
	// Without memory for them the bytes are read away; the file is open on
	// the connection, and its reads ask the server.
	answer->bytes = static_cast<uint8*>(malloc(asked));
	size_t count = 0;
	result = receive_read_answer(vol, slot, bufs, deadline, asked,
		answer->bytes, &count, lost);
	if (result != B_OK || answer->bytes == nullptr) {
		free(answer->bytes);
		answer->bytes = nullptr;
		return result;
	}
	answer->length = static_cast<uint32>(count);
	return B_OK;
}
