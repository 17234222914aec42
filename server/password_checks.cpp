#include "password_checks.h"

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

TCheckQueue&
process_queue()
{
	static TCheckQueue queue(static_cast<int>(std::clamp<long>(
		sysconf(_SC_NPROCESSORS_ONLN), 1, 1024)), kWaitingPerSlot);
	return queue;
}

}	// namespace

TCheckQueue::TCheckQueue(int slots, int waitingPerSlot)
	:
	fSlots(slots),
	fMaxWaiting(slots * waitingPerSlot)
{
}

check_result
TCheckQueue::Run(const std::function<bool()>& check)
{
	if (!Enter())
		return check_result::queue_full;
	const bool matches = check();
	Leave();
	return matches ? check_result::match : check_result::no_match;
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
	return fWaiting;
}

bool
TCheckQueue::Enter()
{
	std::unique_lock<std::mutex> hold(fLock);
	if (fRunning >= fSlots && fWaiting >= fMaxWaiting)
		return false;
	fWaiting++;
	fFree.wait(hold, [this] { return fRunning < fSlots; });
	fWaiting--;
	fRunning++;
	return true;
}

void
TCheckQueue::Leave()
{
	{
		const std::lock_guard<std::mutex> hold(fLock);
		fRunning--;
	}
	fFree.notify_one();
}

check_result
bounded_check_password(std::string_view stored, std::string_view offered)
{
	if (!is_stored_password(stored)) {
		return check_password(stored, offered)
			? check_result::match : check_result::no_match;
	}
	return process_queue().Run([&] {
		return check_password(stored, offered);
	});
}

check_result
check_unknown_user_password(std::string_view offered)
{
	const check_result result = bounded_check_password(kUnknownUserForm,
		offered);
	return result == check_result::queue_full ? result
		: check_result::no_match;
}
