// Little-endian access to wire bytes. Frames and payloads are always read and
// written byte by byte, never by casting a struct over a buffer.
#ifndef TAMSEL_PROTOCOL_WIREBYTEORDER_H
#define TAMSEL_PROTOCOL_WIREBYTEORDER_H

#include "SupportDefs.h"

inline void
put_le16(uint8* out, uint16 value)
{
	out[0] = static_cast<uint8>(value);
	out[1] = static_cast<uint8>(value >> 8);
}

inline void
put_le32(uint8* out, uint32 value)
{
	for (int i = 0; i < 4; i++)
		out[i] = static_cast<uint8>(value >> (8 * i));
}

inline void
put_le64(uint8* out, uint64 value)
{
	for (int i = 0; i < 8; i++)
		out[i] = static_cast<uint8>(value >> (8 * i));
}

inline uint16
get_le16(const uint8* in)
{
	return static_cast<uint16>(in[0] | (in[1] << 8));
}

inline uint32
get_le32(const uint8* in)
{
	uint32 value = 0;
	for (int i = 3; i >= 0; i--)
		value = (value << 8) | in[i];
	return value;
}

inline uint64
get_le64(const uint8* in)
{
	uint64 value = 0;
	for (int i = 7; i >= 0; i--)
		value = (value << 8) | in[i];
	return value;
}

#endif
