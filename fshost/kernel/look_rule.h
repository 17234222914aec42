// When a thread that expects data within microseconds (an answer after a
// send, the next request after a reply) looks for it without sleeping first:
// waking a sleeping thread costs more than that on a busy machine.
#ifndef TAMSEL_FSHOST_LOOK_RULE_H
#define TAMSEL_FSHOST_LOOK_RULE_H

#include <chrono>

#include <unistd.h>

#include <SupportDefs.h>

namespace fshost {

// How long a look lasts before the thread sleeps.
constexpr auto kLookTime = std::chrono::microseconds(50);
// After a look that found nothing, only every so many turns look.
constexpr uint32 kLookRetryInterval = 8;

// Of one looking thread at a time.
class TLookRule {
public:
	// With one processor a look would keep the sender from running; a peer
	// that answers slower than the look would only cost processor time.
	bool Worthwhile()
	{
		static const bool severalProcessors = sysconf(_SC_NPROCESSORS_ONLN) > 1;
		if (!severalProcessors)
			return false;
		return fLastFound || ++fSkipped % kLookRetryInterval == 0;
	}

	void Found(bool found) { fLastFound = found; }

private:
	bool fLastFound = true;
	uint32 fSkipped = 0;
};

}  // namespace fshost

#endif
