#include "thread_reuse.h"

#include <pthread.h>

#include <new>

#include "OS.h"

namespace {

// Room for a crowd's worth of short connections; an idle server gives its
// threads back after the wait.
constexpr int32_t kMaxWaitingThreads = 256;
constexpr std::chrono::milliseconds kThreadWait{10000};

struct start {
	TThreadReuse* reuse;
	std::string name;
	TThreadReuse::work run;
};

}  // namespace

TThreadReuse::TThreadReuse(int32_t maxWaiting, std::chrono::milliseconds wait)
	: fMaxWaiting(maxWaiting),
	  fWait(wait)
{
}

TThreadReuse&
TThreadReuse::Shared()
{
	static TThreadReuse* const shared = new TThreadReuse(kMaxWaitingThreads,
		kThreadWait);
	return *shared;
}

thread_start
TThreadReuse::Run(const std::string& name, work run)
{
	{
		const std::lock_guard<std::mutex> hold(fLock);
		// Every queued task has a waiting thread of its own.
		if (fWaiting > static_cast<int32_t>(fQueue.size())) {
			fQueue.push_back({name, std::move(run)});
			fArrived.notify_one();
			return thread_start::started;
		}
	}
	auto* first = new (std::nothrow) start{this, name, std::move(run)};
	if (first == nullptr)
		return thread_start::spawn_failed;
	const thread_id thread = spawn_thread(_thread, name.c_str(),
		B_NORMAL_PRIORITY, first);
	if (thread < 0) {
		delete first;
		return thread_start::spawn_failed;
	}
	if (resume_thread(thread) != B_OK) {
		// A thread that was spawned but never resumed never runs.
		delete first;
		return thread_start::resume_failed;
	}
	return thread_start::started;
}

int32_t
TThreadReuse::_thread(void* data)
{
	std::unique_ptr<start> first(static_cast<start*>(data));
	first->reuse->serve({std::move(first->name), std::move(first->run)});
	return 0;
}

void
TThreadReuse::serve(task first)
{
	task current = std::move(first);
	do {
		pthread_setname_np(pthread_self(), current.name.substr(0, 15).c_str());
		current.run();
		// What the task held goes before the wait.
		current.run = nullptr;
	} while (next(&current));
}

bool
TThreadReuse::next(task* into)
{
	std::unique_lock<std::mutex> hold(fLock);
	if (fWaiting >= fMaxWaiting)
		return false;
	fWaiting++;
	const bool arrived = fArrived.wait_for(hold, fWait,
		[this] { return !fQueue.empty(); });
	fWaiting--;
	if (!arrived)
		return false;
	*into = std::move(fQueue.front());
	fQueue.pop_front();
	return true;
}
