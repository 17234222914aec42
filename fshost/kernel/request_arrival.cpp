/*
 * Keeps a per-thread arrival time that the outermost request object sets and clears; nested ones
 * leave it alone, and zero means none.
 */
#include "request_arrival.h"

#include <OS.h>
#include <kernel_host.h>

namespace {

thread_local bigtime_t tArrival = 0;

}  // namespace

namespace fshost {

TRequestArrival::TRequestArrival()
	: fOuter(tArrival == 0)
{
	if (fOuter)
		tArrival = system_time();
}

TRequestArrival::~TRequestArrival()
{
	if (fOuter)
		tArrival = 0;
}

}  // namespace fshost

extern "C" bigtime_t
request_arrival_time(void)
{
	return tArrival;
}
