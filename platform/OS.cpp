/*
 * Runs threads that start suspended, each described by a ThreadRecord found by id in one shared
 * table. spawn_thread enters the record and creates a detached Linux thread, which waits in
 * thread_entry until resume_thread or wait_for_thread moves the state from kSuspended to kRunning.
 * When the thread's function returns, its result goes into the record, waiters are woken and the
 * id joins the queue of finished threads. Where both locks are held, the table's is taken before
 * the record's. The two time functions at the end stand apart from this.
 */
#include "OS.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

namespace {

// Linux keeps 15 bytes of a thread name plus the NUL.
constexpr size_t kLinuxThreadNameLength = 15;
// Threads that ended without anyone waiting for them stay known for a while,
// so that a late wait_for_thread still gets the return value; beyond this
// many the oldest are forgotten.
constexpr size_t kMaxFinishedThreads = 1024;

enum class ThreadState {
	kSuspended,
	kRunning,
	kFinished
};

// lock guards state and returnValue, and changed is notified after each change of state. id, func
// and data are set before the thread exists and only read after that. Shared ownership lets a
// running thread or a waiter keep the record after the table has dropped it.
struct ThreadRecord {
	thread_id id = 0;
	thread_func func = nullptr;
	void* data = nullptr;
	std::string name;
	int32 priority = B_NORMAL_PRIORITY;

	std::mutex lock;
	std::condition_variable changed;
	ThreadState state = ThreadState::kSuspended;
	status_t returnValue = B_OK;
};

struct ThreadTable {
	std::mutex lock;
	std::unordered_map<thread_id, std::shared_ptr<ThreadRecord>> threads;
	// Oldest first. An id may stay here after a waiter has erased its record; erasing it again
	// does nothing.
	std::deque<thread_id> finished;
};

ThreadTable&
thread_table()
{
	// never destroyed: threads may still end while the process exits
	static ThreadTable* const table = new ThreadTable;
	return *table;
}

// Spawned threads and those that find_thread numbers draw from this one sequence. It starts at 1
// because 0 in tCurrentThread means no id yet.
std::atomic<int32> sNextThreadID{1};
thread_local thread_id tCurrentThread = 0;

std::shared_ptr<ThreadRecord>
find_thread_record(thread_id id)
{
	ThreadTable& table = thread_table();
	const std::lock_guard<std::mutex> guard(table.lock);
	const auto found = table.threads.find(id);
	return found == table.threads.end() ? nullptr : found->second;
}

void
forget_thread(thread_id id)
{
	ThreadTable& table = thread_table();
	const std::lock_guard<std::mutex> guard(table.lock);
	table.threads.erase(id);
}

void
note_finished(thread_id id)
{
	ThreadTable& table = thread_table();
	const std::lock_guard<std::mutex> guard(table.lock);
	table.finished.push_back(id);
	// When the queue reaches 1025 ids, the first is dropped along with any record it still has.
	while (table.finished.size() > kMaxFinishedThreads) {
		table.threads.erase(table.finished.front());
		table.finished.pop_front();
	}
}

void
set_linux_thread_name(pthread_t thread, const std::string& name)
{
	const std::string shortName = name.substr(0, kLinuxThreadNameLength);
	pthread_setname_np(thread, shortName.c_str());
}

void*
thread_entry(void* argument)
{
	std::unique_ptr<std::shared_ptr<ThreadRecord>> holder(
		static_cast<std::shared_ptr<ThreadRecord>*>(argument));
	// This copy keeps the record alive to the end of the function, whatever happens to the table
	// entry.
	const std::shared_ptr<ThreadRecord> record = *holder;
	holder.reset();
	tCurrentThread = record->id;
	// Named from inside: naming another thread costs a write to /proc.
	set_linux_thread_name(pthread_self(), record->name);

	{
		std::unique_lock<std::mutex> guard(record->lock);
		// The test of state also covers a start that came before this thread got here.
		record->changed.wait(guard,
			[&] { return record->state != ThreadState::kSuspended; });
	}

	const status_t result = record->func(record->data);

	{
		const std::lock_guard<std::mutex> guard(record->lock);
		// Value and state change under one lock, so whoever sees kFinished also sees the value.
		record->returnValue = result;
		record->state = ThreadState::kFinished;
	}
	record->changed.notify_all();
	// Called with record->lock released: find_thread takes the table lock first, and the opposite
	// order here could deadlock.
	note_finished(record->id);
	return nullptr;
}

// Starts a suspended thread; false when it was not suspended.
bool
start_record(ThreadRecord& record)
{
	{
		const std::lock_guard<std::mutex> guard(record.lock);
		if (record.state != ThreadState::kSuspended)
			return false;
		record.state = ThreadState::kRunning;
	}
	record.changed.notify_all();
	return true;
}

}  // namespace

extern "C" thread_id
spawn_thread(thread_func func, const char* name, int32 priority, void* data)
{
	if (func == nullptr)
		return B_BAD_VALUE;

	std::shared_ptr<ThreadRecord> record;
	std::shared_ptr<ThreadRecord>* handOver = nullptr;
	try {
		record = std::make_shared<ThreadRecord>();
		record->id = sNextThreadID.fetch_add(1);
		record->func = func;
		record->data = data;
		record->name = name != nullptr
			? std::string(name, strnlen(name, B_OS_NAME_LENGTH - 1))
			: std::string("unnamed thread");
		record->priority = priority;
		// pthread_create passes one raw pointer, so the reference travels in a heap object.
		// thread_entry frees it once the thread runs; on failure it is freed here.
		handOver = new std::shared_ptr<ThreadRecord>(record);
		ThreadTable& table = thread_table();
		const std::lock_guard<std::mutex> guard(table.lock);
		table.threads.emplace(record->id, record);
	} catch (const std::bad_alloc&) {
		delete handOver;
		return B_NO_MEMORY;
	}

	pthread_attr_t attributes;
	pthread_attr_init(&attributes);
	pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
	pthread_t thread;
	const int error = pthread_create(&thread, &attributes, thread_entry,
		handOver);
	pthread_attr_destroy(&attributes);
	if (error != 0) {
		delete handOver;
		forget_thread(record->id);
		return B_NO_MORE_THREADS;
	}
	return record->id;
}

extern "C" status_t
resume_thread(thread_id thread)
{
	const std::shared_ptr<ThreadRecord> record = find_thread_record(thread);
	if (record == nullptr)
		return B_BAD_THREAD_ID;
	return start_record(*record) ? B_OK : B_BAD_THREAD_STATE;
}

extern "C" status_t
wait_for_thread(thread_id thread, status_t* returnValue)
{
	if (thread == tCurrentThread)
		return B_BAD_THREAD_ID;
	const std::shared_ptr<ThreadRecord> record = find_thread_record(thread);
	if (record == nullptr)
		return B_BAD_THREAD_ID;
	// A false result needs no handling: the thread is then already running or finished.
	start_record(*record);
	status_t result;
	{
		std::unique_lock<std::mutex> guard(record->lock);
		record->changed.wait(guard,
			[&] { return record->state == ThreadState::kFinished; });
		result = record->returnValue;
	}
	// The id is forgotten after a successful wait, so later calls give B_BAD_THREAD_ID; waiters
	// already holding the record still get the result.
	forget_thread(thread);
	if (returnValue != nullptr)
		*returnValue = result;
	return B_OK;
}

extern "C" thread_id
find_thread(const char* name)
{
	if (name == nullptr) {
		// Such an id is not entered in the table, so the calls that look up a record answer
		// B_BAD_THREAD_ID for it.
		if (tCurrentThread == 0)
			tCurrentThread = sNextThreadID.fetch_add(1);
		return tCurrentThread;
	}
	ThreadTable& table = thread_table();
	const std::lock_guard<std::mutex> guard(table.lock);
	for (const auto& [id, record] : table.threads) {
		const std::lock_guard<std::mutex> recordGuard(record->lock);
		if (record->state != ThreadState::kFinished && record->name == name)
			return id;
	}
	return B_BAD_THREAD_ID;
}

extern "C" status_t
rename_thread(thread_id thread, const char* newName)
{
	if (newName == nullptr)
		return B_BAD_VALUE;
	const std::shared_ptr<ThreadRecord> record = find_thread_record(thread);
	if (record == nullptr)
		return B_BAD_THREAD_ID;
	const std::lock_guard<std::mutex> guard(record->lock);
	record->name.assign(newName, strnlen(newName, B_OS_NAME_LENGTH - 1));
	if (thread == tCurrentThread)
		set_linux_thread_name(pthread_self(), record->name);
	return B_OK;
}

extern "C" status_t
set_thread_priority(thread_id thread, int32 newPriority)
{
	const std::shared_ptr<ThreadRecord> record = find_thread_record(thread);
	if (record == nullptr)
		return B_BAD_THREAD_ID;
	const std::lock_guard<std::mutex> guard(record->lock);
	const int32 old = record->priority;
	record->priority = newPriority;
	return old;
}

extern "C" status_t
snooze(bigtime_t microseconds)
{
	if (microseconds <= 0)
		return B_OK;
	struct timespec remaining;
	remaining.tv_sec = static_cast<time_t>(microseconds / 1000000);
	// 2500000 microseconds become 2 s and 500000000 ns. After a signal nanosleep leaves the
	// unslept time in remaining, so the loop sleeps only the rest.
	remaining.tv_nsec = static_cast<long>((microseconds % 1000000) * 1000);
	while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
	}
	return B_OK;
}

extern "C" bigtime_t
system_time(void)
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<bigtime_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}
