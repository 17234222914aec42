// Listing directories: a directory's listing is fetched from the server into
// the cache, and once the volume has a refresh time, fetched again at its
// first use after that time has passed. Cursors hand the entries of the
// listing they started with out one by one, in the server's order.
//
// A fetch runs without the volume lock: the folder is marked in the cache as
// being fetched, the threads that need that folder wait for the fetch, and
// everything else goes on. The main connection and the volume's buffers have
// a lock of their own, the listing lock.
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
// twice keeps the id of its first listing; a name that was in the listing
// before as the same file (its inode and creation time, as a file system
// hands a freed inode number to a new file) keeps the id it had there. Any
// other name claims an id (*claimed).
status_t
id_of_entry(vol_info* vol, c_dir* dir, const c_dir* before, const char* name,
	uint32 length, const dir_entry_record& record, vnode_id* id, bool* claimed)
{
	const int64 inode = record.inode;
	*claimed = false;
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
	const c_entry* same = c_find_entry_name(dir, copy);
	if (same == nullptr && before != nullptr) {
		same = c_find_entry_name(const_cast<c_dir*>(before), copy);
		if (same != nullptr
			&& (same->inode != inode
				|| same->st.st_crtime != record.creation_time))
			same = nullptr;
	}
	if (copy != shortCopy)
		free(copy);
	if (same != nullptr) {
		*id = same->st.st_ino;
		return B_OK;
	}
	*claimed = true;
	return ids_claim(vol->ids, inode, id);
}

// Gives back the ids that a listing which never reached the cache claimed,
// and empties it.
void
give_back_claims(vol_info* vol, c_dir* dir)
{
	for (const c_entry* entry = dir->entries; entry != nullptr;
		 entry = entry->next) {
		if (entry->claimed)
			ids_release(vol->ids, entry->st.st_ino);
	}
	c_make_empty_entry(dir);
}

// Adds the listing records of one reply payload to the new listing and
// counts them in *entries. Under the volume lock, which guards the ids and
// the listing before.
status_t
add_records(vol_info* vol, c_dir* dir, const c_dir* before, const uint8* data,
	uint32 length, uint32* entries)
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
		bool claimed = false;
		const status_t result = id_of_entry(vol, dir, before, name, nameLength,
			record, &st.st_ino, &claimed);
		if (result != B_OK)
			return result;
		st.st_mode = record.mode;
		st.st_size = record.size;
		st.st_atime = record.access_time;
		st.st_mtime = record.modification_time;
		st.st_ctime = record.change_time;
		st.st_crtime = record.creation_time;

		c_entry* const entry = c_add_entry(dir, name,
			static_cast<uint16>(nameLength), &st);
		if (entry == nullptr) {
			if (claimed)
				ids_release(vol->ids, st.st_ino);
			return B_NO_MEMORY;
		}
		entry->inode = inode;
		entry->claimed |= claimed ? 1 : 0;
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

// One listing request on the main connection and its replies, into dir,
// which no other thread sees yet. Under the listing lock; the volume lock is
// taken for each reply's records. On failure dir is left empty, and *lost
// tells whether the connection failed under the request.
status_t
request_listing(vol_info* vol, c_dir* dir, const c_dir* before, bool* lost)
{
	*lost = false;
	if (vol->main_ep == nullptr) {
		const status_t result = connect_to_server(vol, &vol->main_ep);
		if (result != B_OK)
			return result;
	}

	const size_t pathLength = strlen(dir->path);
	status_t result = send_cmd(vol->main_ep, kCommandReaddir, pathLength,
		dir->path, &vol->bufs);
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
	reply_info reply;
	reply.more = 1;
	uint32 replies = 0;
	uint32 entries = 0;
	uint64 bytes = 0;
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
		if (!lock_volume(vol)) {
			result = B_BAD_SEM_ID;
			break;
		}
		result = add_records(vol, dir, before, reply.data, reply.length,
			&entries);
		unlock_volume(vol);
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
		if (lock_volume(vol)) {
			give_back_claims(vol, dir);
			unlock_volume(vol);
		}
	}
	return result;
}

// The latest a thread waits for the listing lock or for another thread's
// fetch: longer than any fetch may take.
bigtime_t
fetch_wait_deadline(const vol_info* vol)
{
	return timeouts_from_now(vol, TAMSEL_FETCH_WAIT_TIMEOUTS);
}

// Fetches the listing into dir over the main connection, under the listing
// lock. A connection that turns out dead is replaced once and the listing
// asked for again.
status_t
fetch_listing(vol_info* vol, c_dir* dir, const c_dir* before)
{
	const status_t locked = acquire_sem_etc(vol->listing_lock, 1,
		B_ABSOLUTE_TIMEOUT, fetch_wait_deadline(vol));
	if (locked != B_OK)
		return locked;
	bool lost = false;
	status_t result = request_listing(vol, dir, before, &lost);
	if (result != B_OK && lost)
		result = request_listing(vol, dir, before, &lost);
	release_sem(vol->listing_lock);
	return result;
}

// Under the volume lock, which is let go while the fetch runs: fetches the
// listing of vnid and puts it into the cache in place of the one before. On
// failure the cache keeps what it had.
status_t
fetch_into_cache(vol_info* vol, vnode_id vnid, const char* path)
{
	c_dir* current = c_find_dir(&vol->dir_cache, vnid);
	if (current == nullptr) {
		// The mark of a first fetch.
		current = c_add_dir(&vol->dir_cache, path, vnid);
		if (current == nullptr)
			return B_NO_MEMORY;
		current->complete = 0;
	}
	c_dir* const fresh = c_new_dir(path, vnid);
	const sem_id done = fresh != nullptr ? create_sem(0, TAMSEL_FETCH_SEM_NAME)
										 : B_NO_MEMORY;
	if (done < 0) {
		c_release_dir(fresh);
		if (!current->complete)
			c_remove_dir(&vol->dir_cache, vnid);
		return done;
	}
	current->fetch_done = done;
	c_retain_dir(current);
	const c_dir* const before = current->complete ? current : nullptr;
	const bigtime_t sent = system_time();
	unlock_volume(vol);

	status_t result = fetch_listing(vol, fresh, before);

	// Should the lock be gone, the volume is going and nobody waits.
	const bool locked = lock_volume(vol);
	current->fetch_done = -1;
	delete_sem(done);
	if (!locked)
		return B_BAD_SEM_ID;
	c_dir* old = nullptr;
	if (result == B_OK) {
		fresh->fetched_at = sent;
		fresh->tried_at = sent;
		if (!c_replace_dir(&vol->dir_cache, fresh, &old))
			result = B_NO_MEMORY;
	}
	if (result == B_OK) {
		// The cache's reference on the listing before.
		c_release_dir(old);
	} else {
		give_back_claims(vol, fresh);
		c_release_dir(fresh);
		if (!current->complete) {
			c_remove_dir(&vol->dir_cache, vnid);
		} else {
			// The old listing is served on, and asked for again only once
			// the refresh time has passed anew.
			current->tried_at = system_time();
			dprintf(TAMSEL_PREFIX "   LISTING OF %s NOT REFRESHED (0x%08x); "
								  "THE OLD ONE STAYS.\n",
				current->path, static_cast<unsigned>(result));
		}
	}
	c_release_dir(current);
	return result;
}

bool
is_stale(const vol_info* vol, const c_dir* dir)
{
	return vol->refresh_time >= 0
		&& system_time() - dir->tried_at >= vol->refresh_time;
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

status_t
current_listing(vol_info* vol, vnode_id vnid, const char* path, c_dir** listing)
{
	// Once this thread lets the lock go, path may change with its node: a
	// copy is used from then on.
	char* copy = nullptr;
	bool waited = false;
	const bigtime_t deadline = fetch_wait_deadline(vol);
	// A listing being fetched again is waited for one time-out at most;
	// then the one before serves, as it does when the fetch fails.
	const bigtime_t refreshDeadline = timeouts_from_now(vol, 1);
	status_t result = B_OK;
	for (;;) {
		c_dir* const dir = c_find_dir(&vol->dir_cache, vnid);
		if (copy == nullptr
			&& (dir == nullptr || dir->fetch_done >= 0 || waited
				|| is_stale(vol, dir))) {
			copy = strdup(path);
			if (copy == nullptr) {
				result = B_NO_MEMORY;
				break;
			}
		}
		if (dir != nullptr && dir->fetch_done >= 0) {
			// Another thread fetches it: its listing is this one's too.
			const bigtime_t until = dir->complete && refreshDeadline < deadline
				? refreshDeadline
				: deadline;
			if (system_time() >= until) {
				result = dir->complete ? B_OK : B_TIMED_OUT;
				*listing = dir;
				break;
			}
			const sem_id done = dir->fetch_done;
			unlock_volume(vol);
			acquire_sem_etc(done, 1, B_ABSOLUTE_TIMEOUT, until);
			if (!lock_volume(vol)) {
				result = B_BAD_SEM_ID;
				break;
			}
			waited = true;
			continue;
		}
		if (dir != nullptr && dir->complete
			&& (waited || !is_stale(vol, dir))) {
			*listing = dir;
			break;
		}
		if (waited && dir == nullptr) {
			// The first fetch waited for has failed.
			result = B_IO_ERROR;
			break;
		}
		result = fetch_into_cache(vol, vnid, copy);
		if (result != B_OK) {
			c_dir* const kept = c_find_dir(&vol->dir_cache, vnid);
			if (kept != nullptr && kept->complete) {
				*listing = kept;
				result = B_OK;
			}
			break;
		}
		waited = true;
	}
	free(copy);
	return result;
}

void
refresh_listing_soon(vol_info* vol, vnode_id vnid)
{
	c_dir* const dir = c_find_dir(&vol->dir_cache, vnid);
	if (dir != nullptr && vol->refresh_time >= 0)
		dir->tried_at = 0;
}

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
	c_dir* dir = nullptr;
	const status_t result = dirNode->name != nullptr
		? current_listing(vol, dirNode->vnid, dirNode->name, &dir)
		: B_BAD_VALUE;
	if (result != B_OK) {
		unlock_volume(vol);
		free(cursor);
		return result;
	}

	// The cursor keeps its listing, also when a newer one takes its place.
	c_retain_dir(dir);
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
	vol_info* const vol = static_cast<vol_info*>(ns);
	dir_cookie* const cursor = static_cast<dir_cookie*>(cookie);
	if (lock_volume(vol)) {
		c_release_dir(cursor->dir);
		unlock_volume(vol);
	}
	free(cursor);
	return B_OK;
}
