// The volume's pool of logged-in file connections. A file that is done with
// its connection gives it back; the next file takes it and only opens its
// path on it, without a new connection, greeting and login. The server drops
// the previous file at the next open, so a pooled connection carries nothing
// of the file before.
#include "tamsel.h"

#include <stdlib.h>
#include <string.h>

namespace {

// How often the worker checks for connections idle for too long.
constexpr bigtime_t kKeeperPeriod = 500000;

struct closing_list {
	pooled_connection entries[TAMSEL_POOL_SIZE];
	int32 count = 0;
};

void
close_entries(closing_list* list)
{
	for (int32 i = 0; i < list->count; i++) {
		close_connection(&list->entries[i].ep);
		release_buffers(&list->entries[i].bufs);
	}
	list->count = 0;
}

// Moves the idle connections that match into *list; under the pool lock.
template <typename Predicate>
void
take_idle_if(connection_pool* pool, closing_list* list, Predicate match)
{
	int32 kept = 0;
	for (int32 i = 0; i < pool->idle_count; i++) {
		if (match(pool->idle[i]))
			list->entries[list->count++] = pool->idle[i];
		else
			pool->idle[kept++] = pool->idle[i];
	}
	pool->idle_count = kept;
}

// A spare made ahead of need, logged in with the worker's own buffers; it
// goes into the pool without buffers of its own.
void
make_spare(vol_info* vol, xfer_buffers* bufs)
{
	bone_endpoint* ep = nullptr;
	if (connect_with_buffers(vol, &ep, bufs) != B_OK)
		return;
	connection_pool* const pool = &vol->pool;
	bool kept = false;
	if (lock_pool(pool)) {
		kept = pool_push_idle(pool, ep, xfer_buffers{});
		unlock_pool(pool);
	}
	if (!kept)
		close_connection(&ep);
}

// How long the worker may sleep: until it is woken, when it has nothing to
// watch (pool_push_idle wakes it for the next idle connection).
bigtime_t
worker_rest(connection_pool* pool)
{
	if (!lock_pool(pool))
		return kKeeperPeriod;
	bool watching = pool->idle_count > 0;
	for (const fetched_file& slot : pool->fetched)
		watching |= slot.path != nullptr;
	pool->worker_resting = watching ? 0 : 1;
	unlock_pool(pool);
	return watching ? kKeeperPeriod : B_INFINITE_TIMEOUT;
}

int32
worker_loop(void* data)
{
	vol_info* const vol = static_cast<vol_info*>(data);
	connection_pool* const pool = &vol->pool;
	xfer_buffers bufs = {};
	const bool haveBuffers = allocate_buffers(&bufs) == B_OK;
	bigtime_t rest = kKeeperPeriod;
	for (;;) {
		const status_t woken = acquire_sem_etc(pool->wake, 1,
			B_RELATIVE_TIMEOUT, rest);
		if (woken != B_OK && woken != B_TIMED_OUT && woken != B_WOULD_BLOCK)
			break;
		closing_list expired;
		bool spare = false;
		if (!lock_pool(pool))
			break;
		if (pool->closing) {
			unlock_pool(pool);
			break;
		}
		const bigtime_t oldest = system_time() - TAMSEL_POOL_IDLE_TIME;
		take_idle_if(pool, &expired, [oldest](const pooled_connection& entry) {
			return entry.idle_since < oldest;
		});
		spare = pool->spare_wanted && pool->idle_count == 0;
		pool->spare_wanted = 0;
		unlock_pool(pool);
		close_entries(&expired);
		if (spare && haveBuffers)
			make_spare(vol, &bufs);
		const bool busy = haveBuffers && readahead_work(vol, &bufs);
		rest = busy ? 0 : worker_rest(pool);
	}
	release_buffers(&bufs);
	return 0;
}

}  // namespace

// The worker starts with the first file rather than at the mount: a mount
// that goes on in the background does so in a new process, which has only
// the thread that made it.
void
pool_start_worker(vol_info* vol)
{
	connection_pool* const pool = &vol->pool;
	if (pool->worker != 0 || pool->closing)
		return;
	pool->worker = spawn_thread(worker_loop, "tamsel pool", B_NORMAL_PRIORITY,
		vol);
	if (pool->worker < 0) {
		dprintf(TAMSEL_PREFIX
			"   NO POOL WORKER: spawn_thread failed, 0x%08x.\n",
			static_cast<unsigned>(pool->worker));
		return;
	}
	const status_t resumed = resume_thread(pool->worker);
	if (resumed != B_OK) {
		// The thread stays suspended until the unmount waits for it: it
		// starts then, sees the pool closing and ends.
		dprintf(TAMSEL_PREFIX
			"   NO POOL WORKER: resume_thread failed, 0x%08x.\n",
			static_cast<unsigned>(resumed));
	}
}

bool
pool_pop_idle(connection_pool* pool, pooled_connection* entry)
{
	if (pool->idle_count == 0)
		return false;
	*entry = pool->idle[--pool->idle_count];
	return true;
}

bool
pool_push_idle(connection_pool* pool, bone_endpoint* ep,
	const xfer_buffers& bufs)
{
	if (pool->closing || pool->idle_count >= TAMSEL_POOL_SIZE)
		return false;
	pooled_connection& entry = pool->idle[pool->idle_count++];
	entry.ep = ep;
	entry.bufs = bufs;
	entry.idle_since = system_time();
	if (pool->worker_resting) {
		pool->worker_resting = 0;
		release_sem(pool->wake);
	}
	return true;
}

void
release_buffers(xfer_buffers* bufs)
{
	free(bufs->decompress);
	free(bufs->receive);
	free(bufs->send);
	memset(bufs, 0, sizeof(*bufs));
}

status_t
allocate_buffers(xfer_buffers* bufs)
{
	if (bufs->decompress != nullptr)
		return B_OK;
	bufs->decompress = static_cast<uint8*>(malloc(kMaxPayload));
	bufs->receive = static_cast<uint8*>(malloc(kMaxPayload));
	bufs->send = static_cast<uint8*>(malloc(kFrameHeaderSize + kMaxPayload));
	if (bufs->decompress == nullptr || bufs->receive == nullptr
		|| bufs->send == nullptr) {
		release_buffers(bufs);
		return B_NO_MEMORY;
	}
	return B_OK;
}

status_t
pool_init(vol_info* vol)
{
	connection_pool* const pool = &vol->pool;
	pool->lock = create_sem(1, TAMSEL_POOL_SEM_NAME);
	if (pool->lock < 0)
		return pool->lock;
	pool->wake = create_sem(0, TAMSEL_POOL_WAKE_SEM_NAME);
	if (pool->wake < 0)
		return pool->wake;
	pool->arrived = create_sem(0, TAMSEL_POOL_ARRIVED_SEM_NAME);
	if (pool->arrived < 0)
		return pool->arrived;
	// Without memory for it the read-ahead forgets what it fetched.
	pool->taken = ids_create();
	return B_OK;
}

void
pool_shut_down(vol_info* vol)
{
	connection_pool* const pool = &vol->pool;
	thread_id worker = 0;
	if (pool->lock > 0 && lock_pool(pool)) {
		// From here no worker starts.
		pool->closing = 1;
		worker = pool->worker;
		unlock_pool(pool);
	}
	if (worker > 0) {
		release_sem(pool->wake);
		status_t ignored;
		wait_for_thread(worker, &ignored);
	}
	readahead_shut_down(vol);
	closing_list all;
	if (pool->lock > 0 && lock_pool(pool)) {
		take_idle_if(pool, &all, [](const pooled_connection&) { return true; });
		unlock_pool(pool);
	}
	close_entries(&all);
	ids_delete(pool->taken);
	pool->taken = nullptr;
	if (pool->arrived > 0)
		delete_sem(pool->arrived);
	if (pool->wake > 0)
		delete_sem(pool->wake);
	if (pool->lock > 0)
		delete_sem(pool->lock);
	pool->arrived = 0;
	pool->wake = 0;
	pool->lock = 0;
}

bool
pool_take(vol_info* vol, file_cookie* file)
{
	connection_pool* const pool = &vol->pool;
	if (!lock_pool(pool))
		return false;
	pool_start_worker(vol);
	const bool othersInUse = pool->in_use > (file->counted ? 1 : 0);
	if (!file->counted) {
		file->counted = 1;
		pool->in_use++;
	}
	// The most recent one: the least likely to have been dropped.
	pooled_connection entry;
	const bool taken = pool_pop_idle(pool, &entry);
	if (taken) {
		file->ep = entry.ep;
		if (entry.bufs.send != nullptr) {
			release_buffers(&file->bufs);
			file->bufs = entry.bufs;
		}
	}
	// Files in use side by side: the next one should not wait for a login.
	const bool wantSpare = othersInUse && pool->idle_count == 0;
	if (wantSpare)
		pool->spare_wanted = 1;
	unlock_pool(pool);
	if (wantSpare)
		release_sem(pool->wake);
	return taken;
}

void
pool_give_back(vol_info* vol, file_cookie* file)
{
	connection_pool* const pool = &vol->pool;
	bool kept = false;
	if (lock_pool(pool)) {
		if (file->counted) {
			file->counted = 0;
			pool->in_use--;
		}
		if (file->ep != nullptr && pool_push_idle(pool, file->ep, file->bufs)) {
			file->ep = nullptr;
			memset(&file->bufs, 0, sizeof(file->bufs));
			kept = true;
		}
		unlock_pool(pool);
	}
	if (!kept) {
		close_connection(&file->ep);
		release_buffers(&file->bufs);
	}
}

void
pool_drop_idle(vol_info* vol)
{
	connection_pool* const pool = &vol->pool;
	closing_list all;
	if (!lock_pool(pool))
		return;
	take_idle_if(pool, &all, [](const pooled_connection&) { return true; });
	unlock_pool(pool);
	close_entries(&all);
}
