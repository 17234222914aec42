// Listing directories: a directory's listing is fetched from the server once
// per mount into the cache, and cursors hand its entries out one by one in
// the server's order.
#include "tamsel.h"

#include <WireByteOrder.h>
#include <WireConstants.h>

#include <stdlib.h>
#include <string.h>

namespace {

// Adds the listing records of one reply payload to the cached directory.
status_t add_records(c_dir* dir, const uint8* data, uint32 length)
{
	size_t offset = 0;
	while (offset < length) {
		if (length - offset < kDirEntryRecordSize)
			return B_IO_ERROR;
		const uint8* const record = data + offset;
		const uint32 nameLength = get_le32(record + 36);
		if (nameLength > length - offset - kDirEntryRecordSize)
			return B_IO_ERROR;

		be_stat st;
		memset(&st, 0, sizeof(st));
		st.st_ino = vnid_for_inode(static_cast<int64>(get_le64(record)));
		st.st_mode = get_le32(record + 8);
		st.st_size = static_cast<int64>(get_le64(record + 12));
		st.st_atime = static_cast<int32>(get_le32(record + 20));
		st.st_mtime = static_cast<int32>(get_le32(record + 24));
		st.st_ctime = static_cast<int32>(get_le32(record + 28));
		st.st_crtime = static_cast<int32>(get_le32(record + 32));

		const char* const name
			= reinterpret_cast<const char*>(record + kDirEntryRecordSize);
		if (c_add_entry(dir, name, static_cast<uint16>(nameLength), &st)
				== nullptr)
			return B_NO_MEMORY;
		offset += kDirEntryRecordSize + nameLength;
	}
	return B_OK;
}

// One listing request on the main connection and its replies, added to dir.
// *lost tells whether the connection failed under it.
status_t request_listing(vol_info* vol, const node_info* node, c_dir* dir,
	bool* lost)
{
	*lost = false;
	if (vol->main_ep == nullptr) {
		const status_t result = connect_to_server(vol, &vol->main_ep);
		if (result != B_OK)
			return result;
	}

	const size_t pathLength = strlen(node->name);
	status_t result = send_cmd(vol->main_ep, kCommandReaddir, pathLength,
		node->name, &vol->bufs);
	if (result == B_BAD_VALUE)
		return result;
	if (result != B_OK) {
		// A request may be partly out: this connection is lost.
		close_connection(&vol->main_ep);
		*lost = true;
		return B_IO_ERROR;
	}

	reply_info reply;
	for (;;) {
		result = recv_reply(vol, vol->main_ep, &reply, &vol->bufs);
		if (result != B_OK) {
			*lost = reply.lost != 0;
			break;
		}
		if (reply.code != kReplyOk) {
			result = B_IO_ERROR;
			break;
		}
		result = add_records(dir, reply.data, reply.length);
		if (result != B_OK || reply.more == 0)
			break;
	}
	if (result != B_OK)
		end_failed_exchange(&vol->main_ep, &reply);
	return result;
}

// Fetches the listing of node into the cache over the main connection. Runs
// under the volume lock. A connection that turns out dead is replaced once
// and the listing asked for again. On failure the directory is not in the
// cache.
status_t fetch_listing(vol_info* vol, const node_info* node)
{
	status_t result = B_NO_MEMORY;
	bool lost = true;
	for (int attempt = 0; attempt < 2 && lost; attempt++) {
		// What a lost answer added is dropped with its directory.
		c_remove_dir(&vol->dir_cache, node->vnid);
		c_dir* const dir = c_add_dir(&vol->dir_cache, node->name, node->vnid);
		if (dir == nullptr)
			return B_NO_MEMORY;
		result = request_listing(vol, node, dir, &lost);
		if (result == B_OK)
			return B_OK;
	}
	c_remove_dir(&vol->dir_cache, node->vnid);
	return result;
}

c_entry* first_in_listing(const c_dir* dir)
{
	c_entry* entry = dir->entries;
	while (entry != nullptr && entry->next != nullptr)
		entry = entry->next;
	return entry;
}

}	// namespace

int fs_opendir(void* ns, void* node, void** cookie)
{
	vol_info* const vol = static_cast<vol_info*>(ns);
	const node_info* const dirNode = static_cast<const node_info*>(node);
	if (vol == nullptr || dirNode == nullptr || cookie == nullptr)
		return B_BAD_VALUE;

	dir_cookie* const cursor
		= static_cast<dir_cookie*>(calloc(1, sizeof(dir_cookie)));
	if (cursor == nullptr)
		return B_NO_MEMORY;
	if (!lock_volume(vol)) {
		free(cursor);
		return B_TIMED_OUT;
	}
	if (dirNode->name == nullptr) {
		unlock_volume(vol);
		free(cursor);
		return B_BAD_VALUE;
	}

	c_dir* dir = c_find_dir(vol->dir_cache, dirNode->vnid);
	if (dir == nullptr) {
		const status_t result = fetch_listing(vol, dirNode);
		if (result != B_OK) {
			unlock_volume(vol);
			free(cursor);
			return result;
		}
		dir = c_find_dir(vol->dir_cache, dirNode->vnid);
	}

	cursor->dir = dir;
	cursor->first = first_in_listing(dir);
	cursor->pos = cursor->first;
	unlock_volume(vol);
	*cookie = cursor;
	return B_OK;
}

int fs_readdir(void* ns, void* node, void* cookie, int32* num, be_dirent* buf,
	size_t bufsize)
{
	const vol_info* const vol = static_cast<const vol_info*>(ns);
	dir_cookie* const cursor = static_cast<dir_cookie*>(cookie);
	if (vol == nullptr || node == nullptr || cursor == nullptr || num == nullptr
		|| buf == nullptr)
		return B_BAD_VALUE;

	const c_entry* const entry = cursor->pos;
	if (entry == nullptr) {
		*num = 0;
		return B_OK;
	}

	const size_t nameLength = strlen(entry->name);
	const size_t recordLength = nameLength + BE_DIRENT_NAME_OFFSET + 1;
	// An entry that does not fit is not cut: the cursor stays on it.
	if (bufsize < recordLength)
		return B_BAD_VALUE;

	buf->d_dev = vol->nsid;
	buf->d_ino = entry->st.st_ino;
	buf->d_reclen = static_cast<uint16>(recordLength);
	memcpy(reinterpret_cast<char*>(buf) + BE_DIRENT_NAME_OFFSET, entry->name,
		nameLength + 1);
	*num = 1;
	cursor->pos = entry->prev;
	return B_OK;
}

int fs_rewinddir(void* ns, void* node, void* cookie)
{
	dir_cookie* const cursor = static_cast<dir_cookie*>(cookie);
	if (ns == nullptr || node == nullptr || cursor == nullptr)
		return B_BAD_VALUE;
	cursor->pos = cursor->first;
	return B_OK;
}

int fs_closedir(void* ns, void* node, void* cookie)
{
	return ns != nullptr && node != nullptr && cookie != nullptr ? B_OK
		: B_BAD_VALUE;
}

int fs_free_dircookie(void* ns, void* node, void* cookie)
{
	if (ns == nullptr || node == nullptr || cookie == nullptr)
		return B_BAD_VALUE;
	free(cookie);
	return B_OK;
}
