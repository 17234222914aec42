// The text of a status code for log lines.
#ifndef TAMSEL_SERVER_STATUS_TEXT_H
#define TAMSEL_SERVER_STATUS_TEXT_H

#include <errno.h>
#include <string.h>

#include "SupportDefs.h"

inline const char*
status_text(status_t status)
{
	switch (status) {
	case B_IO_ERROR:
		return strerror(EIO);
	case B_BAD_VALUE:
		return strerror(EINVAL);
	case B_NO_MEMORY:
		return strerror(ENOMEM);
	default:
		return "General system error";
	}
}

#endif
