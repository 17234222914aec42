// The busy-poll policy: when a thread that expects data within microseconds
// (an answer after a send, the next request after a reply) polls for it
// without sleeping first. Waking a sleeping thread costs more than that on a
// busy machine; the figures are in bench/RESULTS-mount.md (random 4 KiB
// reads: the endpoint's busy-poll after a request took the p50 from about
// 108 to 77 µs; the session loop's, 14,531-15,821 reads a second against
// 10,591-12,951 with libfuse's loop, which sleeps at once).
#ifndef TAMSEL_FSHOST_BUSY_POLL_H
#define TAMSEL_FSHOST_BUSY_POLL_H

#include <chrono>

#include <unistd.h>

#include <SupportDefs.h>

namespace fshost {

// How long a busy-poll lasts before the thread sleeps.
constexpr auto kBusyPollTime = std::chrono::microseconds(50);
// After a busy-poll that found nothing, only every so many turns poll.
constexpr uint32 kBusyPollRetryInterval = 8;

// Of one polling thread at a time.
class TBusyPollPolicy {
public:
	// With one processor a busy-poll would keep the sender from running; a
	// peer that answers slower than the poll would only cost processor time.
	bool Worthwhile()
	{
		static const bool severalProcessors = sysconf(_SC_NPROCESSORS_ONLN) > 1;
		if (!severalProcessors)
			return false;
		return fLastFound || ++fSkipped % kBusyPollRetryInterval == 0;
	}

	void Found(bool found) { fLastFound = found; }

private:
	bool fLastFound = true;
	uint32 fSkipped = 0;
};

}  // namespace fshost

#endif
