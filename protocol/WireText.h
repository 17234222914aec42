// Texts on the wire (login text, paths, names) are byte strings without a
// terminator; their length comes from a length field or the frame length.
#ifndef TAMSEL_PROTOCOL_WIRETEXT_H
#define TAMSEL_PROTOCOL_WIRETEXT_H

#include <string.h>

#include <string_view>

#include "SupportDefs.h"

// The text of a payload: its first `length` bytes, or fewer when a NUL byte
// comes earlier.
inline std::string_view
wire_text(const void* data, size_t length)
{
	if (data == nullptr || length == 0)
		return {};
	const char* text = static_cast<const char*>(data);
	const void* nul = memchr(text, '\0', length);
	if (nul != nullptr)
		length = static_cast<size_t>(static_cast<const char*>(nul) - text);
	return std::string_view(text, length);
}

#endif
