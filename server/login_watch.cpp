#include "login_watch.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

TLoginWatch* gLoginWatch = nullptr;

namespace {

// How long a connection of an address beyond its bound must have waited
// before it is cut off for a newer one of the same address.
constexpr TLoginWatch::clock::duration kMinPendingAge = std::chrono::seconds(1);

}  // namespace

TLoginWatch::TLoginWatch(clock::duration grace, int32_t bound,
	int32_t perSource)
	: fGrace(grace),
	  fBound(bound),
	  fPerSource(perSource)
{
	// The watch is made before the listener blocks its signals; started
	// with every signal blocked, it can never take a SIGINT or SIGTERM meant
	// to end the listener's wait.
	sigset_t everything;
	sigset_t previous;
	sigfillset(&everything);
	pthread_sigmask(SIG_BLOCK, &everything, &previous);
	fThread = std::thread([this] {
		pthread_setname_np(pthread_self(), "login watch");
		watch_loop();
	});
	pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

TLoginWatch::~TLoginWatch()
{
	{
		const std::lock_guard<std::mutex> hold(fLock);
		fQuit = true;
	}
	fChanged.notify_all();
	fThread.join();
}

login_admission
TLoginWatch::Enter(int fd, uint32_t source, const std::string& peer)
{
	login_admission admission;
	{
		const std::lock_guard<std::mutex> hold(fLock);
		const clock::time_point now = clock::now();
		const auto count = fLiveBySource.find(source);
		entry* longest = nullptr;
		if (count != fLiveBySource.end() && count->second >= fPerSource) {
			// A burst of connections that log in at once (a mount opening
			// many files) is let beyond the bound; connections that sit in
			// their login are not.
			longest = oldest(true, source);
			if (longest != nullptr
				&& now - (longest->deadline - fGrace) < kMinPendingAge)
				longest = nullptr;
			admission.cut_for_address = longest != nullptr;
		}
		if (longest == nullptr && fLive >= fBound)
			longest = oldest(false, source);
		if (longest != nullptr) {
			admission.cut_peer = longest->peer;
			shutdown(longest->fd, SHUT_RDWR);
			count_out(*longest);
		}
		admission.ticket = fNextTicket++;
		fEntries.emplace(admission.ticket,
			entry{fd, now + fGrace, false, source, peer});
		fLive++;
		fLiveBySource[source]++;
	}
	fChanged.notify_all();
	return admission;
}

void
TLoginWatch::Leave(uint64_t ticket)
{
	const std::lock_guard<std::mutex> hold(fLock);
	const auto found = fEntries.find(ticket);
	if (found == fEntries.end())
		return;
	if (!found->second.cut)
		count_out(found->second);
	fEntries.erase(found);
}

TLoginWatch::entry*
TLoginWatch::oldest(bool bySource, uint32_t source)
{
	for (auto& [ticket, waiting] : fEntries) {
		if (!waiting.cut && (!bySource || waiting.source == source))
			return &waiting;
	}
	return nullptr;
}

void
TLoginWatch::count_out(entry& waiting)
{
	waiting.cut = true;
	fLive--;
	const auto count = fLiveBySource.find(waiting.source);
	if (count != fLiveBySource.end() && --count->second <= 0)
		fLiveBySource.erase(count);
}

int32_t
TLoginWatch::Pending()
{
	const std::lock_guard<std::mutex> hold(fLock);
	return static_cast<int32_t>(fEntries.size());
}

// Under fLock. Shutting the socket down, rather than closing it, ends the
// connection thread's wait for input while the descriptor stays its own. A
// cut connection still counts until it has noticed and left.
TLoginWatch::clock::time_point
TLoginWatch::cut_expired(clock::time_point now)
{
	for (auto& [ticket, waiting] : fEntries) {
		if (waiting.cut)
			continue;
		// Every entry has the same grace, so later tickets are due later.
		if (waiting.deadline > now)
			return waiting.deadline;
		shutdown(waiting.fd, SHUT_RDWR);
		count_out(waiting);
	}
	return clock::time_point::max();
}

void
TLoginWatch::watch_loop()
{
	std::unique_lock<std::mutex> hold(fLock);
	while (!fQuit) {
		const clock::time_point next = cut_expired(clock::now());
		if (next == clock::time_point::max())
			fChanged.wait(hold);
		else
			fChanged.wait_until(hold, next);
	}
}

void
TLoginTicket::Release()
{
	if (fTicket != 0 && gLoginWatch != nullptr)
		gLoginWatch->Leave(fTicket);
	fTicket = 0;
}
