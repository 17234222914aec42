// Stat data of one directory entry in the form of a listing record.
#ifndef TAMSEL_SERVER_RECORD_TIMES_H
#define TAMSEL_SERVER_RECORD_TIMES_H

#include <stdint.h>

#include "SupportDefs.h"

// Seconds since 1970 in the record's signed 32-bit fields: times beyond its
// range are pinned to its ends rather than wrapped.
constexpr int32
clamp_time(int64_t seconds)
{
	if (seconds > INT32_MAX)
		return INT32_MAX;
	if (seconds < INT32_MIN)
		return INT32_MIN;
	return static_cast<int32>(seconds);
}

#endif
