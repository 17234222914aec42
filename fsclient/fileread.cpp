// Reading files: every open file gets a connection of its own at its first
// read, from the volume's pool or newly logged in, and opens the file on the
// server together with that first read, in one write; every later read is one
// read request. Writing is refused.
#include "tamsel.h"

#include <FileRecords.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr size_t kSemNameSize = 64;

// The open record: open mode, path length and the path. Null when the node
// has no path that a record can carry or memory runs out; *result tells
// which.
uint8*
make_open_record(const node_info* node, int omode, size_t* length,
	status_t* result)
{
	if (node->name == nullptr) {
		*result = B_BAD_VALUE;
		return nullptr;
	}
	open_record fields;
	fields.open_mode = static_cast<uint32>(omode);
	fields.path = node->name;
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

// What a refused open means for the reader: the server answers with the low
// bits of its errno.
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

// The open record, copied while the node's path cannot change.
status_t
copy_open_record(vol_info* vol, const node_info* node, int omode,
	uint8** record, size_t* recordLength)
{
	if (!lock_volume(vol))
		return B_TIMED_OUT;
	status_t result = B_OK;
	*record = make_open_record(node, omode, recordLength, &result);
	unlock_volume(vol);
	return result;
}

// A connection for the file: a pooled one, or a new one logged in with the
// file's own buffers.
status_t
connect_file(vol_info* vol, file_cookie* file)
{
	if (pool_take(vol, file)) {
		if (allocate_buffers(&file->bufs) == B_OK)
			return B_OK;
		close_connection(&file->ep);
		return B_NO_MEMORY;
	}
	if (allocate_buffers(&file->bufs) != B_OK)
		return B_NO_MEMORY;
	return connect_with_buffers(vol, &file->ep, &file->bufs);
}

// The server answers a count in pieces of 64 KiB, and one empty reply more
// when the file ends at a piece boundary.
uint64
most_replies_for(uint32 asked)
{
	return (static_cast<uint64>(asked) + kMaxPayload - 1) / kMaxPayload + 1;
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

// The replies of one read request, copied into buf. *count receives the
// bytes stored, also when a later reply fails; *lost tells whether the
// connection failed under the request. An answer that brings more bytes or
// replies than were asked for is out of step: the connection is closed.
status_t
receive_read_answer(vol_info* vol, file_cookie* file, uint32 asked, uint8* buf,
	size_t* count, bool* lost)
{
	const bigtime_t deadline = request_deadline(vol);
	const uint64 mostReplies = most_replies_for(asked);
	uint64 replies = 0;
	reply_info reply;
	for (;;) {
		const status_t result = recv_reply_until(vol, file->ep, &reply,
			&file->bufs, deadline);
		if (result != B_OK) {
			*lost = reply.lost != 0;
			end_failed_exchange(&file->ep, &reply);
			return result;
		}
		if (reply.code != kReplyOk) {
			end_failed_exchange(&file->ep, &reply);
			return B_IO_ERROR;
		}
		const size_t room = asked - *count;
		const size_t copied = reply.length < room ? reply.length : room;
		if (copied > 0)
			memcpy(buf + *count, reply.data, copied);
		*count += copied;
		if (++replies > mostReplies || reply.length > room) {
			dprintf(TAMSEL_PREFIX "   READ ANSWER TOO LONG.\n");
			close_connection(&file->ep);
			return B_IO_ERROR;
		}
		if (reply.more == 0)
			return B_OK;
	}
}

// One read request on the file's open connection and its replies.
status_t
read_from_server(vol_info* vol, file_cookie* file, int64 pos, uint8* buf,
	size_t wanted, size_t* count, bool* lost)
{
	const uint32 asked = asked_for(wanted);
	uint8 request[kReadRecordSize];
	make_read_record(request, pos, asked);
	if (send_cmd(file->ep, kCommandFread, sizeof(request), request, &file->bufs)
		!= B_OK) {
		close_connection(&file->ep);
		*lost = true;
		return B_IO_ERROR;
	}
	return receive_read_answer(vol, file, asked, buf, count, lost);
}

// The open request and the first read request, in one write when both fit
// the send buffer.
status_t
send_open_and_read(file_cookie* file, const uint8* record, size_t recordLength,
	const uint8* readRecord)
{
	uint8* const frames = file->bufs.send;
	const size_t room = kFrameHeaderSize + kMaxPayload;
	const size_t readFrame = kFrameHeaderSize + kReadRecordSize;
	const size_t openFrame = kFrameHeaderSize + recordLength;
	if (openFrame + readFrame <= room) {
		size_t length = put_request_frame(frames, room, kCommandFopen,
			recordLength, record);
		length += put_request_frame(frames + length, room - length,
			kCommandFread, kReadRecordSize, readRecord);
		return send_frames(file->ep, frames, length);
	}
	status_t result = send_frames(file->ep, frames,
		put_request_frame(frames, room, kCommandFopen, recordLength, record));
	if (result == B_OK) {
		result = send_frames(file->ep, frames,
			put_request_frame(frames, room, kCommandFread, kReadRecordSize,
				readRecord));
	}
	return result;
}

// The answer to a read that went out behind an open the server refused:
// one reply (status 22). Anything else leaves the connection out of step.
void
drop_refused_read_answer(vol_info* vol, file_cookie* file)
{
	reply_info reply;
	const status_t result = recv_reply(vol, file->ep, &reply, &file->bufs);
	if (result != B_OK)
		end_failed_exchange(&file->ep, &reply);
	else if (reply.more != 0)
		close_connection(&file->ep);
}

// Opens the file on the server and reads from it, both in one exchange. The
// open's answer is kept for later reads; the connection is closed when an
// answer may still be under way. *lost tells whether the connection failed
// under the requests.
status_t
open_and_read(vol_info* vol, const node_info* node, file_cookie* file,
	int64 pos, uint8* buf, size_t wanted, size_t* count, bool* lost)
{
	uint8* record = nullptr;
	size_t recordLength = 0;
	status_t result = copy_open_record(vol, node, file->omode, &record,
		&recordLength);
	if (result != B_OK)
		return result;
	if (recordLength > kMaxPayload) {
		free(record);
		file->open_status = B_BAD_VALUE;
		return B_BAD_VALUE;
	}
	result = connect_file(vol, file);
	if (result != B_OK) {
		free(record);
		return result;
	}

	const uint32 asked = asked_for(wanted);
	uint8 readRecord[kReadRecordSize];
	make_read_record(readRecord, pos, asked);
	result = send_open_and_read(file, record, recordLength, readRecord);
	free(record);
	if (result != B_OK) {
		close_connection(&file->ep);
		*lost = true;
		return B_IO_ERROR;
	}

	reply_info reply;
	result = recv_reply(vol, file->ep, &reply, &file->bufs);
	if (result != B_OK) {
		*lost = reply.lost != 0;
		end_failed_exchange(&file->ep, &reply);
		return result;
	}
	if (reply.more != 0) {
		// An open is answered by one reply; anything else is out of step.
		close_connection(&file->ep);
		return B_IO_ERROR;
	}
	file->open_status = open_reply_status(reply.code);
	if (file->open_status != B_OK) {
		drop_refused_read_answer(vol, file);
		return file->open_status;
	}
	return receive_read_answer(vol, file, asked, buf, count, lost);
}

// One read on the file's connection, opening the file on the server first
// when the connection is new. *lost as above.
status_t
read_once(vol_info* vol, const node_info* node, file_cookie* file, int64 pos,
	uint8* buf, size_t wanted, size_t* count, bool* lost)
{
	*count = 0;
	*lost = false;
	// A refused open is the answer to every later read of the file.
	if (file->open_status != B_OK)
		return file->open_status;
	if (file->ep == nullptr)
		return open_and_read(vol, node, file, pos, buf, wanted, count, lost);
	return read_from_server(vol, file, pos, buf, wanted, count, lost);
}

}  // namespace

int
fs_open(void* ns, void* node, int omode, void** cookie)
{
	const node_info* const record = static_cast<const node_info*>(node);
	if (ns == nullptr || record == nullptr || cookie == nullptr)
		return B_BAD_VALUE;
	if (record->vnid == 1) {
		*cookie = nullptr;
		return B_OK;
	}

	char name[kSemNameSize];
	snprintf(name, sizeof(name), "tamsel_fileio_sem_%lld",
		static_cast<long long>(record->vnid));
	file_cookie* const file = static_cast<file_cookie*>(
		calloc(1, sizeof(file_cookie)));
	if (file == nullptr)
		return B_NO_MEMORY;
	file->omode = omode;
	file->sem = create_sem(1, name);
	*cookie = file;
	return B_OK;
}

int
fs_read(void* ns, void* node, void* cookie, int64 pos, void* buf, size_t* len)
{
	vol_info* const vol = static_cast<vol_info*>(ns);
	file_cookie* const file = static_cast<file_cookie*>(cookie);
	if (file == nullptr || vol == nullptr || node == nullptr || len == nullptr
		|| (buf == nullptr && *len > 0))
		return B_BAD_VALUE;
	if (acquire_sem(file->sem) != B_OK)
		return B_TIMED_OUT;

	const node_info* const record = static_cast<const node_info*>(node);
	uint8* const bytes = static_cast<uint8*>(buf);
	size_t count = 0;
	bool lost = false;
	status_t result = read_once(vol, record, file, pos, bytes, *len, &count,
		&lost);
	if (result != B_OK && lost) {
		// A connection that died under the request (a server restart, say)
		// is replaced once: a new login, the file opened again and the same
		// read sent again. The pooled connections died with it.
		close_connection(&file->ep);
		pool_drop_idle(vol);
		result = read_once(vol, record, file, pos, bytes, *len, &count, &lost);
	}

	release_sem(file->sem);
	*len = count;
	return result;
}

int
fs_write(void*, void*, void* cookie, int64, const void*, size_t*)
{
	return cookie != nullptr ? B_IO_ERROR : B_BAD_VALUE;
}

int
fs_close(void*, void*, void*)
{
	return B_OK;
}

int
fs_free_cookie(void* ns, void*, void* cookie)
{
	file_cookie* const file = static_cast<file_cookie*>(cookie);
	if (file == nullptr)
		return B_OK;
	vol_info* const vol = static_cast<vol_info*>(ns);
	if (vol != nullptr)
		pool_give_back(vol, file);
	close_connection(&file->ep);
	release_buffers(&file->bufs);
	if (file->sem >= 0)
		delete_sem(file->sem);
	free(file);
	return B_OK;
}
