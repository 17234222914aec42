/*
 * Translates frame headers to and from their fixed byte layout; checking the magic and length is a
 * separate step after decoding.
 */
#include "FrameHeader.h"

#include <string.h>

#include "WireByteOrder.h"

void
encode_frame_header(const frame_header& header, uint8* out)
{
	// Clears bytes 2, 3, 10 and 11, which none of the lines below set.
	memset(out, 0, kFrameHeaderSize);
	out[0] = header.magic;
	out[1] = header.code;
	put_le32(out + 4, header.length);
	out[8] = header.compression;
	out[9] = header.more;
}

frame_header
decode_frame_header(const uint8* in)
{
	frame_header header;
	header.magic = in[0];
	header.code = in[1];
	header.length = get_le32(in + 4);
	header.compression = in[8];
	header.more = in[9];
	return header;
}

status_t
check_frame_header(const frame_header& header, uint8 expectedMagic)
{
	if (header.magic != expectedMagic || header.length > kMaxPayload)
		return B_BAD_VALUE;
	return B_OK;
}
