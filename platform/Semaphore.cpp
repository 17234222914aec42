// Counting semaphores, each over a mutex and a condition variable of its own.
#include "OS.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

namespace {

// lock guards count and deleted. Callers hold the object through a shared_ptr, so one still
// waiting keeps it alive after delete_sem has taken it out of the table.
struct Semaphore {
	std::string name;
	std::mutex lock;
	std::condition_variable changed;
	int32 count = 0;
	bool deleted = false;
};

// The table is split into shards by id, each under its own mutex, so that
// the semaphores of different users (a volume's lock, its pool's, every
// file's) do not meet on one mutex every time they are taken.
constexpr size_t kShards = 64;

struct SemaphoreShard {
	std::mutex lock;
	std::unordered_map<sem_id, std::shared_ptr<Semaphore>> sems;
};

struct SemaphoreTable {
	std::array<SemaphoreShard, kShards> shards;

	SemaphoreShard& ShardOf(sem_id id)
	{
		return shards[static_cast<uint32>(id) % kShards];
	}
};

SemaphoreTable&
sem_table()
{
	// never destroyed: other static objects may still use semaphores at exit
	static SemaphoreTable* const table = new SemaphoreTable;
	return *table;
}

std::atomic<int32> sNextSemID{1};

std::shared_ptr<Semaphore>
find_sem(sem_id id)
{
	SemaphoreShard& shard = sem_table().ShardOf(id);
	const std::lock_guard<std::mutex> guard(shard.lock);
	const auto found = shard.sems.find(id);
	return found == shard.sems.end() ? nullptr : found->second;
}

// Waits until count units are there, the deadline passes or the semaphore is
// deleted. Without a deadline the wait is unbounded.
status_t
wait_for_units(Semaphore& sem, int32 count, bool bounded, bigtime_t deadline)
{
	std::unique_lock<std::mutex> guard(sem.lock);
	// Deletion counts as ready too, so that waiters wake up and can report it.
	const auto ready = [&] { return sem.deleted || sem.count >= count; };
	if (!bounded) {
		sem.changed.wait(guard, ready);
	} else {
		while (!ready()) {
			// Worked out again on each pass, since a wakeup may bring too few units. With a
			// deadline of 5000, a pass at 3000 waits at most 2000 microseconds and one at 4200 at
			// most 800.
			const bigtime_t left = deadline - system_time();
			if (left <= 0)
				break;
			sem.changed.wait_for(guard, std::chrono::microseconds(left));
		}
	}
	// Tested before the count, so that this wait takes no units from a deleted semaphore even if
	// enough are left.
	if (sem.deleted)
		return B_BAD_SEM_ID;
	if (sem.count < count)
		return B_TIMED_OUT;
	// All or nothing: a request for 3 with 2 there takes none and leaves the 2 to others.
	sem.count -= count;
	return B_OK;
}

}  // namespace

extern "C" sem_id
create_sem(int32 count, const char* name)
{
	if (count < 0)
		return B_BAD_VALUE;
	try {
		auto sem = std::make_shared<Semaphore>();
		sem->count = count;
		sem->name = name != nullptr ? name : "unnamed semaphore";
		const sem_id id = sNextSemID.fetch_add(1);
		SemaphoreShard& shard = sem_table().ShardOf(id);
		const std::lock_guard<std::mutex> guard(shard.lock);
		shard.sems.emplace(id, std::move(sem));
		return id;
	} catch (const std::bad_alloc&) {
		return B_NO_MORE_SEMS;
	}
}

extern "C" status_t
delete_sem(sem_id id)
{
	std::shared_ptr<Semaphore> sem;
	{
		SemaphoreShard& shard = sem_table().ShardOf(id);
		const std::lock_guard<std::mutex> guard(shard.lock);
		const auto found = shard.sems.find(id);
		if (found == shard.sems.end())
			return B_BAD_SEM_ID;
		sem = std::move(found->second);
		shard.sems.erase(found);
	}
	{
		const std::lock_guard<std::mutex> guard(sem->lock);
		sem->deleted = true;
	}
	sem->changed.notify_all();
	return B_OK;
}

extern "C" status_t
acquire_sem(sem_id id)
{
	return acquire_sem_etc(id, 1, 0, 0);
}

extern "C" status_t
acquire_sem_etc(sem_id id, int32 count, uint32 flags, bigtime_t timeout)
{
	if (count <= 0)
		return B_BAD_VALUE;
	const std::shared_ptr<Semaphore> sem = find_sem(id);
	if (sem == nullptr)
		return B_BAD_SEM_ID;

	if ((flags & B_RELATIVE_TIMEOUT) != 0) {
		if (timeout <= 0) {
			const std::lock_guard<std::mutex> guard(sem->lock);
			if (sem->count < count)
				return B_WOULD_BLOCK;
			sem->count -= count;
			return B_OK;
		}
		const bigtime_t now = system_time();
		// Compared this way round because now + timeout could overflow. A timeout that reaches
		// past the largest time, B_INFINITE_TIMEOUT included, falls through to the unbounded wait.
		if (timeout < B_INFINITE_TIMEOUT - now)
			return wait_for_units(*sem, count, true, now + timeout);
	} else if ((flags & B_ABSOLUTE_TIMEOUT) != 0
		&& timeout != B_INFINITE_TIMEOUT) {
		// A deadline already past still takes units that are there; otherwise it gives B_TIMED_OUT
		// without sleeping.
		return wait_for_units(*sem, count, true, timeout);
	}
	return wait_for_units(*sem, count, false, 0);
}

extern "C" status_t
release_sem(sem_id id)
{
	return release_sem_etc(id, 1, 0);
}

extern "C" status_t
release_sem_etc(sem_id id, int32 count, uint32 /*flags*/)
{
	if (count <= 0)
		return B_BAD_VALUE;
	const std::shared_ptr<Semaphore> sem = find_sem(id);
	if (sem == nullptr)
		return B_BAD_SEM_ID;
	{
		const std::lock_guard<std::mutex> guard(sem->lock);
		sem->count += count;
	}
	// Waiters may want different counts: waking just one that needs 3 when 1 is free would leave
	// another that needs 1 asleep.
	sem->changed.notify_all();
	return B_OK;
}

extern "C" status_t
get_sem_count(sem_id id, int32* threadCount)
{
	if (threadCount == nullptr)
		return B_BAD_VALUE;
	const std::shared_ptr<Semaphore> sem = find_sem(id);
	if (sem == nullptr)
		return B_BAD_SEM_ID;
	const std::lock_guard<std::mutex> guard(sem->lock);
	*threadCount = sem->count;
	return B_OK;
}
