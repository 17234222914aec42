// Listing directories: a directory's listing is fetched from the server once
// per mount into the cache, and cursors hand its entries out one by one in
// the server's order.
#include "tamsel.h"

#include <DirEntryRecord.h>

#include <stdlib.h>
#include <string.h>

namespace {

// A name the kernel could not take: empty, or holding "/" or NUL.
bool
usable_name(const char* name, uint32 length)
{
	return length > 0 && memchr(name, '/', length) == nullptr
		&& memchr(name, '\0', length) == nullptr;
}

// The node id of a listed name. "." and ".." are never looked up in the
// cache, so they keep the server's numbers and hold no id. A name listed
// twice keeps the id of its first listing.
status_t
id_of_entry(vol_info* vol, c_dir* dir, const char* name, uint32 length,
	int64 inode, vnode_id* id)
{
	if (is_dot_or_dotdot(name, length)) {
		*id = inode;
		return B_OK;
	}
	// Names of real folders are short; a longer one is copied to the heap.
	char shortCopy[256];
	char* const copy = length < sizeof(shortCopy)
		? shortCopy
		: static_cast<char*>(malloc(length + 1));
	if (copy == nullptr)
		return B_NO_MEMORY;
	memcpy(copy, name, length);
	copy[length] = '\0';
	const c_entry* const same = c_find_entry_name(dir, copy);
	if (copy != shortCopy)
		free(copy);
	if (same != nullptr) {
		*id = same->st.st_ino;
		return B_OK;
	}
	return ids_claim(vol->ids, inode, id);
}

// Gives back the ids of a directory's entries and takes it out of the cache.
void
drop_listing(vol_info* vol, vnode_id vnid)
{
	c_dir* const dir = c_find_dir(vol->dir_cache, vnid);
	if (dir == nullptr)
		return;
	for (const c_entry* entry = dir->entries; entry != nullptr;
		 entry = entry->next) {
		if (!is_dot_or_dotdot(entry->name, strlen(entry->name)))
			ids_release(vol->ids, entry->st.st_ino);
	}
	c_remove_dir(&vol->dir_cache, vnid);
}

// Adds the listing records of one reply payload to the cached directory and
// counts them in *entries.
status_t
add_records(vol_info* vol, c_dir* dir, const uint8* data, uint32 length,
	uint32* entries)
{
	TDirEntryReader reader(data, length);
	dir_entry_record record;
	for (;;) {
		const status_t next = reader.Next(&record);
		if (next == B_ENTRY_NOT_FOUND)
			return B_OK;
		if (next != B_OK)
			return B_IO_ERROR;
		if (++*entries > TAMSEL_MAX_LISTING_ENTRIES) {
			dprintf(TAMSEL_PREFIX "   LISTING TOO LONG.\n");
			return B_IO_ERROR;
		}

		const int64 inode = record.inode;
		const char* const name = record.name.data();
		const uint32 nameLength = static_cast<uint32>(record.name.size());
		if (inode == 0 || !usable_name(name, nameLength)) {
			dprintf(TAMSEL_PREFIX "   BAD ENTRY DROPPED. INODE %lld, NAME OF "
								  "%u BYTES.\n",
				static_cast<long long>(inode), nameLength);
			continue;
		}

		be_stat st;
		memset(&st, 0, sizeof(st));
		const status_t result = id_of_entry(vol, dir, name, nameLength, inode,
			&st.st_ino);
		if (result != B_OK)
			return result;
		st.st_mode = record.mode;
		st.st_size = record.size;
		st.st_atime = record.access_time;
		st.st_mtime = record.modification_time;
		st.st_ctime = record.change_time;
		st.st_crtime = record.creation_time;

		if (c_add_entry(dir, name, static_cast<uint16>(nameLength), &st)
			== nullptr) {
			if (!is_dot_or_dotdot(name, nameLength)
				&& c_find_entry_vnid(dir, st.st_ino) == nullptr)
				ids_release(vol->ids, st.st_ino);
			return B_NO_MEMORY;
		}
	}
}

// Counts one reply of a listing against the listing's limits.
bool
within_listing_limits(const reply_info& reply, uint32* replies, uint64* bytes)
{
	*bytes += reply.length;
	if (++*replies <= TAMSEL_MAX_LISTING_REPLIES
		&& *bytes <= TAMSEL_MAX_LISTING_BYTES)
		return true;
	dprintf(TAMSEL_PREFIX "   LISTING TOO LONG.\n");
	return false;
}

// One listing request on the main connection and its replies, into the
// cache. On failure the directory is not in the cache, and *lost tells
// whether the connection failed under the request.
status_t
request_listing(vol_info* vol, const node_info* node, bool* lost)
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
	if (result != B_OK) {
		if (result != B_BAD_VALUE) {
			// A request may be partly out: this connection is lost.
			close_connection(&vol->main_ep);
			*lost = true;
			result = B_IO_ERROR;
		}
		return result;
	}

	const bigtime_t deadline = request_deadline(vol);
	c_dir* const dir = c_add_dir(&vol->dir_cache, node->name, node->vnid);
	reply_info reply;
	reply.more = 1;
	uint32 replies = 0;
	uint32 entries = 0;
	uint64 bytes = 0;
	if (dir == nullptr)
		result = B_NO_MEMORY;
	while (result == B_OK) {
		result = recv_reply_until(vol, vol->main_ep, &reply, &vol->bufs,
			deadline);
		if (result != B_OK) {
			*lost = reply.lost != 0;
			break;
		}
		if (reply.code != kReplyOk) {
			result = B_IO_ERROR;
			break;
		}
		if (!within_listing_limits(reply, &replies, &bytes)) {
			result = B_IO_ERROR;
			break;
		}
		result = add_records(vol, dir, reply.data, reply.length, &entries);
		if (result != B_OK || reply.more == 0)
			break;
	}

	if (result != B_OK) {
		// A listing cut short by its limits may still be coming.
		if (entries > TAMSEL_MAX_LISTING_ENTRIES
			|| replies > TAMSEL_MAX_LISTING_REPLIES
			|| bytes > TAMSEL_MAX_LISTING_BYTES)
			close_connection(&vol->main_ep);
		else
			end_failed_exchange(&vol->main_ep, &reply);
		drop_listing(vol, node->vnid);
	}
	return result;
}

// Fetches the listing of node into the cache over the main connection. Runs
// under the volume lock. A connection that turns out dead is replaced once
// and the listing asked for again. On failure the directory is not in the
// cache.
status_t
fetch_listing(vol_info* vol, const node_info* node)
{
	bool lost = false;
	const status_t result = request_listing(vol, node, &lost);
	if (result == B_OK || !lost)
		return result;
	return request_listing(vol, node, &lost);
}

c_entry*
first_in_listing(const c_dir* dir)
{
	c_entry* entry = dir->entries;
	while (entry != nullptr && entry->next != nullptr)
		entry = entry->next;
	return entry;
}

}  // namespace

int
fs_opendir(void* ns, void* node, void** cookie)
{
	vol_info* const vol = static_cast<vol_info*>(ns);
	const node_info* const dirNode = static_cast<const node_info*>(node);
	if (vol == nullptr || dirNode == nullptr || cookie == nullptr)
		return B_BAD_VALUE;

	dir_cookie* const cursor = static_cast<dir_cookie*>(
		calloc(1, sizeof(dir_cookie)));
	if (cursor == nullptr)
		return B_NO_MEMORY;
	if (!lock_volume(vol)) {
		free(cursor);
		return B_BAD_SEM_ID;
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

int
fs_readdir(void* ns, void* node, void* cookie, int32* num, be_dirent* buf,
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

int
fs_rewinddir(void* ns, void* node, void* cookie)
{
	dir_cookie* const cursor = static_cast<dir_cookie*>(cookie);
	if (ns == nullptr || node == nullptr || cursor == nullptr)
		return B_BAD_VALUE;
	cursor->pos = cursor->first;
	return B_OK;
}

int
fs_closedir(void* ns, void* node, void* cookie)
{
	return ns != nullptr && node != nullptr && cookie != nullptr ? B_OK
																 : B_BAD_VALUE;
}

int
fs_free_dircookie(void* ns, void* node, void* cookie)
{
	if (ns == nullptr || node == nullptr || cookie == nullptr)
		return B_BAD_VALUE;
	free(cookie);
	return B_OK;
}
