// Reading files: every open file gets a connection of its own at its first
// read, logs in, opens the file on the server and then sends one read
// request per read. Writing is refused.
#include "tamsel.h"

#include <FileRecords.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr size_t kSemNameSize = 64;

void release_buffers(xfer_buffers* bufs)
{
	free(bufs->decompress);
	free(bufs->receive);
	free(bufs->send);
	memset(bufs, 0, sizeof(*bufs));
}

status_t allocate_buffers(xfer_buffers* bufs)
{
	if (bufs->decompress != nullptr)
		return B_OK;
	bufs->decompress = static_cast<uint8*>(malloc(kMaxPayload));
	bufs->receive = static_cast<uint8*>(malloc(kMaxPayload));
	bufs->send = static_cast<uint8*>(
		malloc(kFrameHeaderSize + kMaxPayload));
	if (bufs->decompress == nullptr || bufs->receive == nullptr
		|| bufs->send == nullptr) {
		release_buffers(bufs);
		return B_NO_MEMORY;
	}
	return B_OK;
}

// The open record: open mode, path length and the path. Null when the node
// has no path that a record can carry or memory runs out; *result tells
// which.
uint8* make_open_record(const node_info* node, int omode, size_t* length,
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
status_t open_reply_status(uint8 code)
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

// Connects the file, logs in (both under the volume lock, with the volume's
// buffers) and takes a copy of the open record while the node's path cannot
// change.
status_t connect_file(vol_info* vol, const node_info* node, file_cookie* file,
	uint8** record, size_t* recordLength)
{
	if (!lock_volume(vol))
		return B_TIMED_OUT;
	status_t result = B_OK;
	*record = make_open_record(node, file->omode, recordLength, &result);
	if (result == B_OK)
		result = connect_to_server(vol, &file->ep);
	unlock_volume(vol);
	if (result != B_OK) {
		free(*record);
		*record = nullptr;
	}
	return result;
}

// Opens the file on the server over a fresh connection. The connection stays
// when the server answered, whatever its status, and the answer is kept for
// later reads; it is closed when the answer may still be under way. *lost
// tells whether the connection failed under the request.
status_t open_on_server(vol_info* vol, const node_info* node,
	file_cookie* file, bool* lost)
{
	*lost = false;
	uint8* record = nullptr;
	size_t recordLength = 0;
	status_t result = connect_file(vol, node, file, &record, &recordLength);
	if (result != B_OK)
		return result;

	if (allocate_buffers(&file->bufs) != B_OK) {
		free(record);
		close_connection(&file->ep);
		return B_NO_MEMORY;
	}

	result = send_cmd(file->ep, kCommandFopen, recordLength, record,
		&file->bufs);
	free(record);
	if (result == B_BAD_VALUE) {
		file->open_status = result;
		return result;
	}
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
	return file->open_status;
}

// The server answers a count in pieces of 64 KiB, and one empty reply more
// when the file ends at a piece boundary.
uint64 most_replies_for(uint32 asked)
{
	return (static_cast<uint64>(asked) + kMaxPayload - 1)
		/ kMaxPayload + 1;
}

// One read request and its replies, copied into buf. *count receives the
// bytes stored, also when a later reply fails; *lost tells whether the
// connection failed under the request. An answer that brings more bytes or
// replies than were asked for is out of step: the connection is closed.
status_t read_from_server(vol_info* vol, file_cookie* file, int64 pos,
	uint8* buf, size_t wanted, size_t* count, bool* lost)
{
	*count = 0;
	*lost = false;
	const uint32 asked
		= static_cast<uint32>(wanted > 0xffffffffu ? 0xffffffffu : wanted);
	uint8 request[kReadRecordSize];
	encode_read_record({pos, asked}, request);
	if (send_cmd(file->ep, kCommandFread, sizeof(request), request,
			&file->bufs) != B_OK) {
		close_connection(&file->ep);
		*lost = true;
		return B_IO_ERROR;
	}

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

// One read on the file's connection, opening the file on the server first
// when the connection is new. *lost as above.
status_t read_once(vol_info* vol, const node_info* node, file_cookie* file,
	int64 pos, uint8* buf, size_t wanted, size_t* count, bool* lost)
{
	*count = 0;
	*lost = false;
	if (file->ep == nullptr) {
		const status_t result = open_on_server(vol, node, file, lost);
		if (result != B_OK)
			return result;
	} else if (file->open_status != B_OK)
		return file->open_status;
	return read_from_server(vol, file, pos, buf, wanted, count, lost);
}

}	// namespace

int fs_open(void* ns, void* node, int omode, void** cookie)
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
	file_cookie* const file
		= static_cast<file_cookie*>(calloc(1, sizeof(file_cookie)));
	if (file == nullptr)
		return B_NO_MEMORY;
	file->omode = omode;
	file->sem = create_sem(1, name);
	*cookie = file;
	return B_OK;
}

int fs_read(void* ns, void* node, void* cookie, int64 pos, void* buf,
	size_t* len)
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
		// read sent again.
		close_connection(&file->ep);
		result = read_once(vol, record, file, pos, bytes, *len, &count, &lost);
	}

	release_sem(file->sem);
	*len = count;
	return result;
}

int fs_write(void*, void*, void* cookie, int64, const void*, size_t*)
{
	return cookie != nullptr ? B_IO_ERROR : B_BAD_VALUE;
}

int fs_close(void*, void*, void*)
{
	return B_OK;
}

int fs_free_cookie(void*, void*, void* cookie)
{
	file_cookie* const file = static_cast<file_cookie*>(cookie);
	if (file == nullptr)
		return B_OK;
	close_connection(&file->ep);
	release_buffers(&file->bufs);
	if (file->sem >= 0)
		delete_sem(file->sem);
	free(file);
	return B_OK;
}
