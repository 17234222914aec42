// Reading files: every open file gets a connection of its own at its first
// read, from the volume's pool or newly logged in, and opens the file on the
// server together with that first read, in one write; every later read is one
// read request. A file fetched ahead comes with a connection that has done
// both already and owes their answers. Writing is refused.
#include "tamsel.h"


#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr size_t kSemNameSize = 64;
// A read whose connection failed is sent again at once, then after pauses
// that double up to a second, as long as the request's deadline allows.
constexpr bigtime_t kFirstRetryPause = 50000;
constexpr bigtime_t kLongestRetryPause = 1000000;

// A connection that could not be made or broke: the server may be back on
// the next attempt.
bool
connection_failure(status_t result)
{
	return result == BE_ECONNREFUSED || result == BE_EHOSTUNREACH
		|| result == BE_ENETUNREACH || result == B_IO_ERROR;
}

// False when the pause would end past the deadline.
bool
pause_before_retry(bigtime_t deadline, int attempt)
{
	if (attempt == 0)
		return system_time() < deadline;
	bigtime_t pause = kFirstRetryPause << (attempt < 5 ? attempt - 1 : 5);
	if (pause > kLongestRetryPause)
		pause = kLongestRetryPause;
	if (system_time() + pause >= deadline)
		return false;
	snooze(pause);
	return true;
}

// The open record, copied while the node's path cannot change.
status_t
copy_open_record(vol_info* vol, const node_info* node, int omode,
	uint8** record, size_t* recordLength)
{
	const status_t locked = acquire_sem(vol->lock);
	if (locked != B_OK)
		return locked;
	status_t result = B_OK;
	*record = make_open_record(node->name, omode, recordLength, &result);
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

// One read request on the file's open connection and its replies.
status_t
read_from_server(vol_info* vol, file_cookie* file, int64 pos, uint8* buf,
	size_t wanted, size_t* count, bool* lost)
{
	// A connection fetched ahead may have come without buffers.
	if (allocate_buffers(&file->bufs) != B_OK)
		return B_NO_MEMORY;
	const uint32 asked = asked_for(wanted);
	uint8 request[kReadRecordSize];
	make_read_record(request, pos, asked);
	if (send_cmd(file->ep, kCommandFread, sizeof(request), request, &file->bufs)
		!= B_OK) {
		close_connection(&file->ep);
		*lost = true;
		return B_IO_ERROR;
	}
	return receive_read_answer(vol, &file->ep, &file->bufs,
		request_deadline(vol), asked, buf, count, lost);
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
		*lost = connection_failure(result);
		return result;
	}

	const uint32 asked = asked_for(wanted);
	uint8 readRecord[kReadRecordSize];
	make_read_record(readRecord, pos, asked);
	result = send_open_and_read(file->ep, file->bufs.send, record, recordLength,
		readRecord);
	free(record);
	if (result != B_OK) {
		close_connection(&file->ep);
		*lost = true;
		return B_IO_ERROR;
	}

	const bigtime_t deadline = request_deadline(vol);
	result = receive_open_reply(vol, &file->ep, &file->bufs, deadline,
		&file->open_status, lost);
	if (result != B_OK)
		return result;
	if (file->open_status != B_OK) {
		drop_refused_read_answer(vol, &file->ep, &file->bufs, deadline);
		return file->open_status;
	}
	return receive_read_answer(vol, &file->ep, &file->bufs, deadline, asked,
		buf, count, lost);
}

// The answers the read-ahead's requests brought for the file: the open's,
// then the bytes of the file's start, which stay in the cookie for this read
// and the later ones.
status_t
receive_fetched(vol_info* vol, file_cookie* file, bool* lost)
{
	const uint32 asked = file->fetch_asked;
	file->fetch_asked = 0;
	if (allocate_buffers(&file->bufs) != B_OK) {
		close_connection(&file->ep);
		return B_NO_MEMORY;
	}
	fetched_answer answer;
	const status_t result = receive_open_and_read(vol, &file->ep, &file->bufs,
		request_deadline(vol), asked, &answer, lost);
	if (result != B_OK)
		return result;
	take_fetched_answer(file, answer, asked);
	return file->open_status;
}

// A read of a file whose start was fetched ahead: what lies in the fetched
// bytes is copied from them, the rest (unless the file ends there) is asked
// of the server.
status_t
read_after_fetch(vol_info* vol, const node_info* node, file_cookie* file,
	int64 pos, uint8* buf, size_t wanted, size_t* count, bool* lost)
{
	size_t stored = 0;
	if (pos >= 0 && static_cast<uint64>(pos) < file->fetched_length) {
		const size_t there = file->fetched_length - static_cast<size_t>(pos);
		stored = wanted < there ? wanted : there;
		memcpy(buf, file->fetched + pos, stored);
	}
	*count = stored;
	if (pos >= 0 && (stored == wanted || file->fetched_all))
		return B_OK;
	size_t more = 0;
	const status_t result = file->ep == nullptr
		? open_and_read(vol, node, file, pos + static_cast<int64>(stored),
			buf + stored, wanted - stored, &more, lost)
		: read_from_server(vol, file, pos + static_cast<int64>(stored),
			buf + stored, wanted - stored, &more, lost);
	*count += more;
	return result;
}

// A fetch ahead of the open may have found another version of the file than
// the listing its open saw: an answer that ended the file elsewhere than the
// listed size is not the file as it was opened.
bool
fetch_matches_listing(vol_info* vol, const node_info* node,
	const file_cookie* file)
{
	if (!file->fetched_all)
		return true;
	if (!lock_volume(vol))
		return false;
	const bool same = node->st.st_size == file->fetched_length;
	unlock_volume(vol);
	return same;
}

// The file reads the usual way instead: its connection, opened on the
// version fetched, goes, and the next read opens the file anew.
void
drop_fetch(file_cookie* file)
{
	free(file->fetched);
	file->fetched = nullptr;
	file->fetched_length = 0;
	file->fetched_all = 0;
	close_connection(&file->ep);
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
	if (file->fetch_asked != 0) {
		const status_t result = receive_fetched(vol, file, lost);
		if (result != B_OK)
			return result;
	}
	if (file->fetched != nullptr && !fetch_matches_listing(vol, node, file))
		drop_fetch(file);
	if (file->fetched != nullptr)
		return read_after_fetch(vol, node, file, pos, buf, wanted, count, lost);
	if (file->ep == nullptr)
		return open_and_read(vol, node, file, pos, buf, wanted, count, lost);
	return read_from_server(vol, file, pos, buf, wanted, count, lost);
}

// What a read tells of the file's size, which may have changed on the server
// since its listing: an answer shorter than asked ends at the end of the
// file, and a full one may reach past the size known. The folder's listing
// is then fetched again at its next use.
void
learn_size(vol_info* vol, node_info* node, int64 pos, size_t wanted,
	size_t count)
{
	if (pos < 0 || wanted == 0 || !lock_volume(vol))
		return;
	const int64 known = node->st.st_size;
	const int64 end = pos + static_cast<int64>(count);
	int64 size = known;
	if (count == wanted)
		size = end > known ? end : known;
	else if (count > 0)
		size = end;
	else if (pos < known)
		size = pos;
	if (size != known) {
		node->st.st_size = size;
		node->st_time = system_time();
		refresh_listing_soon(vol, node->parent);
	}
	unlock_volume(vol);
}

}  // namespace

void
take_fetched_answer(file_cookie* file, const fetched_answer& answer,
	uint32 asked)
{
	file->open_status = answer.open_status;
	file->fetched = answer.bytes;
	file->fetched_length = answer.length;
	file->fetched_all = answer.bytes != nullptr && answer.length < asked;
}

int
fs_open(void* ns, void* node, int omode, void** cookie)
{
	vol_info* const vol = static_cast<vol_info*>(ns);
	node_info* const record = static_cast<node_info*>(node);
	if (vol == nullptr || record == nullptr || cookie == nullptr)
		return B_BAD_VALUE;
	if (record->vnid == 1) {
		*cookie = nullptr;
		return B_OK;
	}
	// Close-to-open: what is opened is the file as its folder lists it now.
	if (vol->refresh_time >= 0) {
		if (!lock_volume(vol))
			return B_BAD_SEM_ID;
		const status_t current = revalidate_node(vol, record);
		unlock_volume(vol);
		if (current != B_OK)
			return current;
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
	if (file->sem < 0) {
		const status_t result = file->sem;
		free(file);
		return result;
	}
	readahead_open(vol, record, file);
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
	const status_t locked = acquire_sem(file->sem);
	if (locked != B_OK)
		return locked;

	const bigtime_t deadline = request_deadline(vol);
	node_info* const record = static_cast<node_info*>(node);
	uint8* const bytes = static_cast<uint8*>(buf);
	size_t count = 0;
	bool lost = false;
	status_t result = read_once(vol, record, file, pos, bytes, *len, &count,
		&lost);
	// A connection that died under the request (a server restart, say) is
	// replaced: a new login, the file opened again and the same read sent
	// again, until the server answers or the request's deadline comes. The
	// pooled connections died with it. While the server seems away, one
	// attempt at once tells whether it is back.
	for (int attempt = 0;
		 result != B_OK && lost && (attempt == 0 || !server_seems_away(vol));
		 attempt++) {
		close_connection(&file->ep);
		pool_drop_idle(vol);
		if (!pause_before_retry(deadline, attempt))
			break;
		result = read_once(vol, record, file, pos, bytes, *len, &count, &lost);
	}
	// Whatever kept the server away, for the reader the read failed.
	if (lost && result != B_OK) {
		note_server_away(vol, true);
		result = B_IO_ERROR;
	}

	release_sem(file->sem);
	if (result == B_OK)
		learn_size(vol, record, pos, *len, count);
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
	if (vol != nullptr && file->fetch_asked != 0 && file->ep != nullptr) {
		// Claimed but never read: the answers are read away before the
		// connection serves another file.
		if (allocate_buffers(&file->bufs) != B_OK
			|| !drain_open_and_read(vol, &file->ep, &file->bufs,
				file->fetch_asked, request_deadline(vol)))
			close_connection(&file->ep);
	}
	if (vol != nullptr)
		pool_give_back(vol, file);
	free(file->fetched);
	close_connection(&file->ep);
	release_buffers(&file->bufs);
	if (file->sem >= 0)
		delete_sem(file->sem);
	free(file);
	return B_OK;
}
