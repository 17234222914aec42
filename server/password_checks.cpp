#include "password_checks.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "StoredPassword.h"

namespace {

// Made with the same function and limits as every stored form that
// tamseld --hash-password writes, for a random password nobody knows.
constexpr std::string_view kUnknownUserForm =
	"$argon2id$v=19$m=65536,t=2,p=1$xNJnueOdZKdUBk8YypIgxw"
	"$YWg6VBAciIPllwWs1yPCts7RimCiFT/1d0besVsvhZA";

// A login waits at most a few check times for its turn.
constexpr int kWaitingPerSlot = 4;
// One check per core, but never more than 8 at once: 512 MiB of check
// memory at most, whatever the machine, leaves room for the connections.
constexpr long kMaxSlots = 8;

}  // namespace

TCheckQueue&
password_check_queue()
{
	static TCheckQueue queue(static_cast<int>(
								 std::clamp<long>(sysconf(_SC_NPROCESSORS_ONLN),
									 1, kMaxSlots)),
		kWaitingPerSlot);
	return queue;
}

// Nice 10 weighs about a tenth of a normal thread: served connections keep
// their share of the cores while every worker is busy.
constexpr int kWorkerNice = 10;

struct TCheckQueue::job {
	const std::function<bool()>* check;
	bool answer = false;
	bool done = false;
};

TCheckQueue::TCheckQueue(int slots, int waitingPerSlot)
	: fSlots(slots),
	  fMaxWaiting(slots * waitingPerSlot)
{
}

TCheckQueue::~TCheckQueue()
{
	{
		const std::lock_guard<std::mutex> hold(fLock);
		fQuit = true;
	}
	fQueued.notify_all();
	for (std::thread& worker : fWorkers)
		worker.join();
}

check_result
TCheckQueue::Run(const std::function<bool()>& check)
{
	job waiting{&check};
	std::unique_lock<std::mutex> hold(fLock);
	if (static_cast<int>(fJobs.size()) >= fMaxWaiting)
		return check_result::queue_full;
	// The workers inherit the caller's signal mask (SIGINT blocked).
	while (static_cast<int>(fWorkers.size()) < fSlots)
		fWorkers.emplace_back([this] { work(); });
	fJobs.push_back(&waiting);
	fQueued.notify_one();
	fDone.wait(hold, [&] { return waiting.done; });
	return waiting.answer ? check_result::match : check_result::no_match;
}

int
TCheckQueue::Running()
{
	const std::lock_guard<std::mutex> hold(fLock);
	return fRunning;
}

int
TCheckQueue::Waiting()
{
	const std::lock_guard<std::mutex> hold(fLock);
	return static_cast<int>(fJobs.size());
}

int
TCheckQueue::Completed()
{
	const std::lock_guard<std::mutex> hold(fLock);
	return fCompleted;
}

void
TCheckQueue::work()
{
	pthread_setname_np(pthread_self(), "password check");
	setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWorkerNice);
	std::unique_lock<std::mutex> hold(fLock);
	while (true) {
		fQueued.wait(hold, [this] { return fQuit || !fJobs.empty(); });
		if (fJobs.empty())
			return;
		job* const next = fJobs.front();
		fJobs.pop_front();
		fRunning++;
		hold.unlock();
		const bool answer = (*next->check)();
		hold.lock();
		fRunning--;
		fCompleted++;
		next->answer = answer;
		next->done = true;
		fDone.notify_all();
	}
}

check_result
bounded_check_password(std::string_view stored, std::string_view offered)
{
	if (!is_stored_password(stored)) {
		return check_password(stored, offered) ? check_result::match
											   : check_result::no_match;
	}
	return password_check_queue().Run(
		[&] { return check_password(stored, offered); });
}

check_result
check_unknown_user_password(std::string_view offered)
{
	const check_result result = bounded_check_password(kUnknownUserForm,
		offered);
	return result == check_result::queue_full ? result : check_result::no_match;
}
