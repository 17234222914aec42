/*
 * Sizes the connection limit from the process's descriptor limit and counts the places taken in
 * one atomic shared by all threads.
 */
#include "connection_limits.h"

#include <algorithm>
#include <atomic>

#include "options.h"

namespace {

std::atomic<int32_t> connections{0};

}  // namespace

rlim_t
raise_descriptor_limit()
{
	rlimit limit{};
	if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
		return 1024;
	if (limit.rlim_cur < limit.rlim_max) {
		rlimit raised = limit;
		raised.rlim_cur = limit.rlim_max;
		if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
			limit = raised;
	}
	return limit.rlim_cur;
}

int32_t
default_max_connections(rlim_t descriptors)
{
	const rlim_t quarter = descriptors / 4;
	// Clamped before the cast, since an unlimited descriptor count would not fit in int32_t; 3
	// descriptors give 0, raised to 1.
	return static_cast<int32_t>(
		std::clamp<rlim_t>(quarter, 1, kDefaultMaxConnectionsCap));
}

bool
admit_connection(int32_t max)
{
	int32_t now = connections.load();
	// A failed exchange reloads now, so the limit is tested again before each retry.
	do {
		if (now >= max)
			return false;
	} while (!connections.compare_exchange_weak(now, now + 1));
	return true;
}

void
leave_connection()
{
	connections.fetch_sub(1);
}
