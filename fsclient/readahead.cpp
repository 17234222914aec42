// Read-ahead across the small files of a folder. A program that reads the
// files of a folder one after another in listing order (tar, grep -r, cp -r)
// waits for each file's open and first read in turn. Once such a run is
// seen, the next few small files of the folder are opened and read on
// connections of their own before they are asked for, so that the server
// opens, reads and compresses them side by side and their answers wait on
// the connections when the files are opened.
//
// The run is followed under the volume lock, on the folder's cached listing;
// the fetched files live in the pool, under its lock. The worker sends their
// requests, receives their answers ahead of the reads, and reads away the
// answers that no file taken in time, so that every connection goes back
// to the pool in sync.
#include "tamsel.h"

#include <stdlib.h>
#include <string.h>

namespace {

constexpr uint32 kPageSize = 4096;
// Two files that happen to follow each other are not a run yet: the window
// opens with the third.
constexpr uint32 kRunBeforeWindow = 2;
// Idle connections the read-ahead leaves to the files opened outside its
// window; it logs in new ones rather than take these.
constexpr int32 kLeftIdle = 1;

enum run_step {
	kRunBroken,  // the file does not continue the run: the window closes
	kSameFile,  // the file opened last, once more: nothing changes
	kRunGoesOn,  // the run goes on, too short yet for a window
	kWindowMoves  // the window moves to the files after this one
};

// The files of the folder to fetch, nearest first.
struct window {
	const c_dir* dir;
	const c_entry* files[TAMSEL_READAHEAD_FILES];
	int32 count;
};

bool
is_folder(const c_entry* entry)
{
	return (entry->st.st_mode & BE_S_IFMT) == BE_S_IFDIR
		&& !is_dot_or_dotdot(entry->name, strlen(entry->name));
}

bool
worth_fetching(const c_entry* entry)
{
	return (entry->st.st_mode & BE_S_IFMT) == BE_S_IFREG
		&& entry->st.st_size > 0
		&& entry->st.st_size <= TAMSEL_READAHEAD_MAX_SIZE;
}

// Whole pages with room for one byte more than the file's listed size: an
// answer shorter than that tells where the file ends, also when the file
// fills its last page.
uint32
fetch_size(const c_entry* entry)
{
	const uint32 size = static_cast<uint32>(entry->st.st_size);
	return (size + kPageSize) / kPageSize * kPageSize;
}

// Whether entry comes after the entry of last in the listing, no further
// than the scan reaches.
bool
follows(c_dir* dir, vnode_id last, const c_entry* entry)
{
	const c_entry* at = c_find_entry_vnid(dir, last);
	for (int32 i = 0; at != nullptr && i < TAMSEL_READAHEAD_SCAN; i++) {
		at = at->prev;
		if (at == entry)
			return true;
	}
	return false;
}

// The small files after from, up to the next folder: a program goes into a
// folder before it reads on in this one.
void
plan_window(const c_dir* dir, const c_entry* from, window* next)
{
	next->dir = dir;
	next->count = 0;
	const c_entry* at = from;
	for (int32 i = 0;
		 i < TAMSEL_READAHEAD_SCAN && next->count < TAMSEL_READAHEAD_FILES;
		 i++) {
		at = at->prev;
		if (at == nullptr || is_folder(at))
			return;
		if (worth_fetching(at))
			next->files[next->count++] = at;
	}
}

// --- name order ---------------------------------------------------------------

int
compare_names(const void* a, const void* b)
{
	return strcmp((*static_cast<const c_entry* const*>(a))->name,
		(*static_cast<const c_entry* const*>(b))->name);
}

// Under the volume lock, or at the unmount.
void
forget_name_order(name_order* names)
{
	free(names->entries);
	if (names->dir != nullptr)
		c_release_dir(names->dir);
	*names = name_order{};
}

// The folder's entries sorted by name, built once for the listing; false
// without memory for them. The order holds a reference on the listing, so
// that its entries stay while a newer listing of the folder takes its
// place in the cache.
bool
sort_by_name(name_order* names, c_dir* dir)
{
	if (names->dir == dir && names->built_at == dir->next_rank)
		return true;
	forget_name_order(names);
	uint32 count = 0;
	for (const c_entry* at = dir->entries; at != nullptr; at = at->next)
		count++;
	if (count == 0)
		return false;
	names->entries = static_cast<const c_entry**>(
		malloc(count * sizeof(*names->entries)));
	if (names->entries == nullptr)
		return false;
	uint32 i = 0;
	for (const c_entry* at = dir->entries; at != nullptr; at = at->next)
		names->entries[i++] = at;
	qsort(names->entries, count, sizeof(*names->entries), compare_names);
	c_retain_dir(dir);
	names->dir = dir;
	names->built_at = dir->next_rank;
	names->count = count;
	return true;
}

// The place of entry in the name order, or the count when it is not there.
uint32
place_by_name(const name_order& names, const c_entry* entry)
{
	uint32 low = 0;
	uint32 high = names.count;
	while (low < high) {
		const uint32 middle = low + (high - low) / 2;
		if (strcmp(names.entries[middle]->name, entry->name) < 0)
			low = middle + 1;
		else
			high = middle;
	}
	for (uint32 i = low;
		 i < names.count && strcmp(names.entries[i]->name, entry->name) == 0;
		 i++) {
		if (names.entries[i] == entry)
			return i;
	}
	return names.count;
}

// Whether entry comes after last by name, no further than the scan reaches.
bool
follows_by_name(name_order* names, c_dir* dir, vnode_id last,
	const c_entry* entry)
{
	const c_entry* const before = c_find_entry_vnid(dir, last);
	if (before == nullptr || strcmp(before->name, entry->name) >= 0
		|| !sort_by_name(names, dir))
		return false;
	const uint32 from = place_by_name(*names, before);
	const uint32 to = place_by_name(*names, entry);
	return from < to && to < names->count && to - from <= TAMSEL_READAHEAD_SCAN;
}

// As plan_window, in name order.
void
plan_window_by_name(const name_order& names, const c_entry* from, window* next)
{
	next->dir = names.dir;
	next->count = 0;
	const uint32 start = place_by_name(names, from);
	for (uint32 i = start + 1;
		 i < names.count && i - start <= TAMSEL_READAHEAD_SCAN
		 && next->count < TAMSEL_READAHEAD_FILES;
		 i++) {
		const c_entry* const at = names.entries[i];
		if (is_folder(at))
			return;
		if (worth_fetching(at))
			next->files[next->count++] = at;
	}
}

// Under the volume lock: what the open of node means for the run, with the
// window to fetch when it moves. A run follows the listing or the names.
run_step
follow_run(vol_info* vol, const node_info* node, window* next)
{
	read_pattern& pattern = vol->pattern;
	c_dir* const dir = node->parent != 0
		? c_find_dir(&vol->dir_cache, node->parent)
		: nullptr;
	const c_entry* const entry = dir != nullptr
		? c_find_entry_vnid(dir, node->vnid)
		: nullptr;
	if (entry == nullptr) {
		pattern.folder = pattern.last = 0;
		pattern.run = 0;
		return kRunBroken;
	}
	if (pattern.folder == node->parent && pattern.last == node->vnid)
		return kSameFile;
	const bool sameFolder = pattern.folder == node->parent;
	const bool inListing = sameFolder && follows(dir, pattern.last, entry);
	// Where listings are fetched again, a file fetched ahead may be found
	// another version at its open; runs in name order, which fetch far
	// more often, are followed only where files stay as first listed.
	const bool inNames = sameFolder && vol->refresh_time < 0
		&& follows_by_name(&pattern.names, dir, pattern.last, entry);
	// Where both orders agree on this step, the run keeps the one it
	// followed so far.
	const bool byName = inListing && inNames ? pattern.by_name != 0 : inNames;
	const bool goesOn = inListing || inNames;
	pattern.run = goesOn ? pattern.run + 1 : 0;
	pattern.by_name = byName ? 1 : 0;
	pattern.folder = node->parent;
	pattern.last = node->vnid;
	if (!goesOn)
		return kRunBroken;
	if (pattern.run < kRunBeforeWindow)
		return kRunGoesOn;
	if (byName)
		plan_window_by_name(pattern.names, entry, next);
	else
		plan_window(dir, entry, next);
	return kWindowMoves;
}

// --- the table, under the pool lock -----------------------------------------

bool
is_child_path(const char* path, const char* dirPath, const char* name)
{
	const size_t dirLength = strcmp(dirPath, "/") == 0 ? 0 : strlen(dirPath);
	return strncmp(path, dirPath, dirLength) == 0 && path[dirLength] == '/'
		&& strcmp(path + dirLength + 1, name) == 0;
}

void
free_slot(fetched_file* slot)
{
	free(slot->path);
	free(slot->answer.bytes);
	memset(slot, 0, sizeof(*slot));
}

// A fetched file whose answers are in: its connection, in sync, goes back
// to the pool.
void
recycle(connection_pool* pool, fetched_file* slot)
{
	if (!pool_push_idle(pool, slot->ep, slot->bufs)) {
		close_connection(&slot->ep);
		release_buffers(&slot->bufs);
	}
	slot->ep = nullptr;
	memset(&slot->bufs, 0, sizeof(slot->bufs));
	free_slot(slot);
}

fetched_file*
find_order(connection_pool* pool, uint32 order)
{
	for (fetched_file& slot : pool->fetched) {
		if (slot.path != nullptr && slot.order == order)
			return &slot;
	}
	return nullptr;
}

fetched_file*
find_fetched(connection_pool* pool, const char* path)
{
	for (fetched_file& slot : pool->fetched) {
		if (slot.path != nullptr && strcmp(slot.path, path) == 0)
			return &slot;
	}
	return nullptr;
}

fetched_file*
find_fetched_child(connection_pool* pool, const char* dirPath, const char* name)
{
	for (fetched_file& slot : pool->fetched) {
		if (slot.path != nullptr && is_child_path(slot.path, dirPath, name))
			return &slot;
	}
	return nullptr;
}

fetched_file*
unused_slot(connection_pool* pool)
{
	for (fetched_file& slot : pool->fetched) {
		if (slot.path == nullptr)
			return &slot;
	}
	return nullptr;
}

bool
in_window(const window& next, const char* path)
{
	for (int32 i = 0; i < next.count; i++) {
		if (is_child_path(path, next.dir->path, next.files[i]->name))
			return true;
	}
	return false;
}

// A fetched file nobody will open: a request not sent yet is forgotten,
// answers that are in give their connection back, answers under way are
// left to the worker. True when the worker has work.
bool
release_prefetch(connection_pool* pool, fetched_file* slot)
{
	switch (slot->state) {
	case FETCH_WANTED:
		free_slot(slot);
		return false;
	case FETCH_RECEIVING:
		slot->unwanted = 1;
		return false;
	case FETCH_READY:
		recycle(pool, slot);
		return false;
	default:
		slot->state = FETCH_STALE;
		return true;
	}
}

bool
release_all_prefetches(connection_pool* pool)
{
	bool work = false;
	for (fetched_file& slot : pool->fetched) {
		if (slot.path != nullptr && !slot.awaited)
			work |= release_prefetch(pool, &slot);
	}
	return work;
}

// The fetched file's connection becomes the file's.
void
hand_over(connection_pool* pool, fetched_file* slot, file_cookie* file)
{
	file->ep = slot->ep;
	file->bufs = slot->bufs;
	if (slot->state == FETCH_READY) {
		take_fetched_answer(file, slot->answer, slot->asked);
		slot->answer.bytes = nullptr;
	} else {
		file->fetch_asked = slot->asked;
	}
	file->counted = 1;
	pool->in_use++;
	if (pool->taken != nullptr)
		ids_add(pool->taken, slot->vnid);
	slot->ep = nullptr;
	memset(&slot->bufs, 0, sizeof(slot->bufs));
	free_slot(slot);
}

// Gives the file what was fetched for it: the connection with the answers
// still pending, or with the answers received. Answers the worker is
// receiving are waited for: the order of that fetched file, or 0.
uint32
take_prefetched(connection_pool* pool, const char* path, file_cookie* file)
{
	fetched_file* const slot = find_fetched(pool, path);
	if (slot == nullptr || slot->state == FETCH_STALE)
		return 0;
	if (slot->omode != file->omode) {
		release_prefetch(pool, slot);
		return 0;
	}
	switch (slot->state) {
	case FETCH_PENDING:
	case FETCH_READY:
		hand_over(pool, slot, file);
		return 0;
	case FETCH_RECEIVING:
		slot->awaited = 1;
		return slot->order;
	default:
		release_prefetch(pool, slot);
		return 0;
	}
}

// Waits, until the request's deadline at most, for the worker to receive
// the answers of the fetched file of that order, and takes them.
void
await_receive(vol_info* vol, uint32 order, file_cookie* file)
{
	connection_pool* const pool = &vol->pool;
	const bigtime_t deadline = request_deadline(vol);
	if (!lock_pool(pool))
		return;
	for (;;) {
		fetched_file* const slot = find_order(pool, order);
		if (slot == nullptr || slot->state != FETCH_RECEIVING) {
			if (slot != nullptr && slot->state == FETCH_READY)
				hand_over(pool, slot, file);
			break;
		}
		if (system_time() >= deadline) {
			slot->awaited = 0;
			break;
		}
		pool->arrival_waiters++;
		unlock_pool(pool);
		acquire_sem_etc(pool->arrived, 1, B_ABSOLUTE_TIMEOUT, deadline);
		if (!lock_pool(pool))
			return;
	}
	unlock_pool(pool);
}

// Under the pool lock: the answers the worker was receiving are in (or
// failed); whoever waits for them checks.
void
announce_arrival(connection_pool* pool)
{
	if (pool->arrival_waiters > 0)
		release_sem_etc(pool->arrived, pool->arrival_waiters, 0);
	pool->arrival_waiters = 0;
}

// Releases what lies outside the new window and adds what is new in it.
// True when the worker has work.
bool
move_window(connection_pool* pool, const window& next, int omode,
	bool skipTaken)
{
	bool work = false;
	for (fetched_file& slot : pool->fetched) {
		if (slot.path != nullptr && slot.state != FETCH_STALE && !slot.awaited
			&& !in_window(next, slot.path))
			work |= release_prefetch(pool, &slot);
	}
	for (int32 i = 0; i < next.count; i++) {
		const c_entry* const entry = next.files[i];
		fetched_file* const known = find_fetched_child(pool, next.dir->path,
			entry->name);
		if (known != nullptr) {
			// Back in the window before the worker has read it away.
			if (known->state == FETCH_STALE) {
				known->state = FETCH_PENDING;
				known->since = system_time();
			}
			known->unwanted = 0;
			continue;
		}
		if (skipTaken && pool->taken != nullptr
			&& ids_has(pool->taken, entry->st.st_ino))
			continue;
		fetched_file* const slot = unused_slot(pool);
		if (slot == nullptr)
			break;
		slot->path = child_path(next.dir->path, entry->name);
		if (slot->path == nullptr)
			break;
		slot->vnid = entry->st.st_ino;
		slot->state = FETCH_WANTED;
		slot->omode = omode;
		slot->asked = fetch_size(entry);
		slot->order = ++pool->fetch_order;
		slot->since = system_time();
		work = true;
	}
	return work;
}

// --- the worker's part --------------------------------------------------------

// Takes out of the table a fetched file whose answers are to be read away:
// released, or not taken in time. Answers that are in and were not
// taken in time give their connection back; a request that could not be
// sent in that time is forgotten.
bool
take_unused(connection_pool* pool, fetched_file* taken)
{
	const bigtime_t oldest = system_time() - TAMSEL_READAHEAD_CLAIM_TIME;
	for (fetched_file& slot : pool->fetched) {
		if (slot.path == nullptr || slot.awaited)
			continue;
		const bool expired = slot.since < oldest;
		if (slot.state == FETCH_WANTED || slot.state == FETCH_READY) {
			if (expired)
				release_prefetch(pool, &slot);
			continue;
		}
		if (slot.state == FETCH_STALE
			|| (slot.state == FETCH_PENDING && expired)) {
			*taken = slot;
			memset(&slot, 0, sizeof(slot));
			return true;
		}
	}
	return false;
}

fetched_file*
nearest(connection_pool* pool, fetch_state state)
{
	fetched_file* found = nullptr;
	for (fetched_file& slot : pool->fetched) {
		if (slot.path != nullptr && slot.state == state
			&& (found == nullptr || slot.order < found->order))
			found = &slot;
	}
	return found;
}

int32
count_connected(const connection_pool* pool)
{
	int32 count = 0;
	for (const fetched_file& slot : pool->fetched)
		count += slot.ep != nullptr ? 1 : 0;
	return count;
}

void
close_pooled(pooled_connection* connection)
{
	close_connection(&connection->ep);
	release_buffers(&connection->bufs);
}

// Under the pool lock: the open and the read of the file's first bytes, in
// one write on the connection (whose socket buffer is empty, so the write
// does not wait). The frames are built in the worker's buffers.
void
send_fetch(fetched_file* slot, pooled_connection* connection,
	xfer_buffers* workerBufs)
{
	size_t recordLength = 0;
	status_t result = B_OK;
	uint8* const record = make_open_record(slot->path, slot->omode,
		&recordLength, &result);
	if (record != nullptr && recordLength <= kMaxPayload) {
		uint8 readRecord[kReadRecordSize];
		make_read_record(readRecord, 0, slot->asked);
		result = send_open_and_read(connection->ep, workerBufs->send, record,
			recordLength, readRecord);
	} else if (result == B_OK) {
		result = B_BAD_VALUE;
	}
	free(record);
	if (result != B_OK) {
		// The file reads the usual way when it is opened.
		close_pooled(connection);
		free_slot(slot);
		return;
	}
	slot->ep = connection->ep;
	slot->bufs = connection->bufs;
	slot->state = FETCH_PENDING;
	slot->since = system_time();
}

// Reads away the answers of a fetched file and gives its connection back.
void
drain_fetched(vol_info* vol, fetched_file* done, xfer_buffers* workerBufs,
	bigtime_t deadline)
{
	pooled_connection connection = {done->ep, done->bufs, 0};
	xfer_buffers* const bufs = connection.bufs.send != nullptr
		? &connection.bufs
		: workerBufs;
	bool kept = false;
	if (connection.ep != nullptr
		&& drain_open_and_read(vol, &connection.ep, bufs, done->asked, deadline)
		&& lock_pool(&vol->pool)) {
		kept = pool_push_idle(&vol->pool, connection.ep, connection.bufs);
		unlock_pool(&vol->pool);
	}
	if (!kept)
		close_pooled(&connection);
	free(done->path);
	free(done->answer.bytes);
}

// Receives the answers of a fetched file, outside the pool lock: the file's
// read then finds them decoded (the decompression, the largest part of the
// client's work on a file of text, is done beside the reader). Called with
// the pool locked; returns with it unlocked.
void
receive_ahead(vol_info* vol, fetched_file* slot, xfer_buffers* workerBufs)
{
	connection_pool* const pool = &vol->pool;
	slot->state = FETCH_RECEIVING;
	bone_endpoint* ep = slot->ep;
	xfer_buffers* const bufs = slot->bufs.send != nullptr ? &slot->bufs
														  : workerBufs;
	const uint32 asked = slot->asked;
	unlock_pool(pool);
	fetched_answer answer;
	bool lost = false;
	const status_t result = receive_open_and_read(vol, &ep, bufs,
		request_deadline(vol), asked, &answer, &lost);
	if (!lock_pool(pool)) {
		// The pool is gone; what is left is ended at the unmount.
		if (result == B_OK)
			free(answer.bytes);
		return;
	}
	slot->ep = ep;
	announce_arrival(pool);
	if (result == B_OK && ep != nullptr) {
		slot->answer = answer;
		slot->state = FETCH_READY;
		if (slot->unwanted && !slot->awaited)
			recycle(pool, slot);
	} else {
		// A file that waits for it opens the usual way.
		if (result == B_OK)
			free(answer.bytes);
		if (ep != nullptr)
			recycle(pool, slot);
		else
			free_slot(slot);
	}
	unlock_pool(pool);
}

void
forget_wanted(vol_info* vol)
{
	if (!lock_pool(&vol->pool))
		return;
	for (fetched_file& slot : vol->pool.fetched) {
		if (slot.path != nullptr && slot.state == FETCH_WANTED)
			free_slot(&slot);
	}
	unlock_pool(&vol->pool);
}

// Sends the nearest wanted file's requests on a new connection, logged in
// outside the pool lock. Called with the pool locked; returns with it
// unlocked.
void
fetch_on_new_connection(vol_info* vol, xfer_buffers* workerBufs)
{
	connection_pool* const pool = &vol->pool;
	unlock_pool(pool);
	pooled_connection connection = {};
	if (connect_with_buffers(vol, &connection.ep, workerBufs) != B_OK) {
		// The server cannot be reached now: the wanted files read the
		// usual way, rather than the worker trying again at once.
		forget_wanted(vol);
		return;
	}
	if (!lock_pool(pool)) {
		close_pooled(&connection);
		return;
	}
	// The wanted file may have been taken in the meantime: the nearest
	// one left gets the connection.
	fetched_file* const wanted = pool->closing ? nullptr
											   : nearest(pool, FETCH_WANTED);
	if (wanted != nullptr)
		send_fetch(wanted, &connection, workerBufs);
	else if (!pool_push_idle(pool, connection.ep, connection.bufs))
		close_pooled(&connection);
	unlock_pool(pool);
}

// One piece of the worker's work. Called with the pool locked; returns with
// it unlocked, and false when there was nothing to do.
bool
worker_turn(vol_info* vol, xfer_buffers* bufs)
{
	connection_pool* const pool = &vol->pool;
	fetched_file done = {};
	if (take_unused(pool, &done)) {
		unlock_pool(pool);
		drain_fetched(vol, &done, bufs, request_deadline(vol));
		return true;
	}
	fetched_file* const wanted = nearest(pool, FETCH_WANTED);
	if (wanted != nullptr) {
		// An idle connection, as long as one stays for the files opened
		// outside the window, or a new login within the pool's bound.
		pooled_connection connection;
		if (pool->idle_count > kLeftIdle && pool_pop_idle(pool, &connection)) {
			send_fetch(wanted, &connection, bufs);
			unlock_pool(pool);
			return true;
		}
		if (pool->idle_count + count_connected(pool) < TAMSEL_POOL_SIZE) {
			fetch_on_new_connection(vol, bufs);
			return true;
		}
	}
	fetched_file* const arriving = nearest(pool, FETCH_PENDING);
	if (arriving == nullptr) {
		unlock_pool(pool);
		return false;
	}
	receive_ahead(vol, arriving, bufs);
	return true;
}

}  // namespace

void
readahead_open(vol_info* vol, const node_info* node, file_cookie* file)
{
	if (vol == nullptr || !lock_volume(vol))
		return;
	if (node->name == nullptr) {
		unlock_volume(vol);
		return;
	}
	window next = {};
	const run_step step = follow_run(vol, node, &next);
	connection_pool* const pool = &vol->pool;
	bool work = false;
	uint32 awaited = 0;
	if (lock_pool(pool)) {
		awaited = take_prefetched(pool, node->name, file);
		if (step == kWindowMoves)
			work = move_window(pool, next, file->omode, vol->refresh_time < 0);
		else if (step == kRunBroken)
			work = release_all_prefetches(pool);
		if (work)
			pool_start_worker(vol);
		unlock_pool(pool);
	}
	unlock_volume(vol);
	if (work)
		release_sem(pool->wake);
	if (awaited != 0)
		await_receive(vol, awaited, file);
}

bool
readahead_work(vol_info* vol, xfer_buffers* bufs)
{
	connection_pool* const pool = &vol->pool;
	// Bounded, so that the worker's other work comes round.
	for (int32 turn = 0; turn < 4 * TAMSEL_READAHEAD_FILES; turn++) {
		if (!lock_pool(pool))
			return false;
		if (pool->closing) {
			unlock_pool(pool);
			return false;
		}
		if (!worker_turn(vol, bufs))
			return false;
	}
	return true;
}

void
readahead_shut_down(vol_info* vol)
{
	forget_name_order(&vol->pattern.names);
	connection_pool* const pool = &vol->pool;
	fetched_file left[TAMSEL_READAHEAD_FILES];
	int32 count = 0;
	if (pool->lock > 0 && lock_pool(pool)) {
		for (fetched_file& slot : pool->fetched) {
			if (slot.path != nullptr)
				left[count++] = slot;
			memset(&slot, 0, sizeof(slot));
		}
		unlock_pool(pool);
	}
	// Answers still pending are read away, so that the server ends each
	// connection as an ordinary one; one deadline for all of them.
	xfer_buffers bufs = {};
	const bool haveBuffers = allocate_buffers(&bufs) == B_OK;
	const bigtime_t deadline = request_deadline(vol);
	for (int32 i = 0; i < count; i++) {
		pooled_connection connection = {left[i].ep, left[i].bufs, 0};
		const bool pending = left[i].state == FETCH_PENDING
			|| left[i].state == FETCH_STALE;
		if (connection.ep != nullptr && pending && haveBuffers)
			drain_open_and_read(vol, &connection.ep, &bufs, left[i].asked,
				deadline);
		close_pooled(&connection);
		free(left[i].path);
		free(left[i].answer.bytes);
	}
	release_buffers(&bufs);
}
