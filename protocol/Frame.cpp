/*
 * Assembles uncompressed frames in the caller's buffer and resolves a received payload to its real
 * content. build_raw_frame places the payload first and then has put_frame_header fill in the
 * space before it. unpack_payload either points back at the input or decompresses into the
 * caller's area.
 */
#include "Frame.h"

#include <string.h>

status_t
build_raw_frame(uint8 magic, uint8 code, uint8 more, const void* data,
	size_t length, uint8* frame, size_t capacity, size_t* frameLength)
{
	if (length > kMaxPayload || frame == nullptr || frameLength == nullptr)
		return B_BAD_VALUE;
	if (data == nullptr)
		length = 0;
	if (capacity < kFrameHeaderSize + length)
		return B_BAD_VALUE;

	uint8* const payload = frame + kFrameHeaderSize;
	// The source may overlap the frame, hence memmove; moving it before the header is written
	// keeps source bytes in the header's place from being overwritten first.
	if (length > 0 && data != payload)
		memmove(payload, data, length);

	*frameLength = put_frame_header(magic, code, more, kCompressionNone, length,
		frame);
	return B_OK;
}

size_t
put_frame_header(uint8 magic, uint8 code, uint8 more, uint8 compression,
	size_t payloadLength, uint8* frame)
{
	frame_header header;
	header.magic = magic;
	header.code = code;
	header.more = more;
	header.compression = compression;
	header.length = static_cast<uint32>(payloadLength);
	encode_frame_header(header, frame);
	return kFrameHeaderSize + payloadLength;
}

status_t
unpack_payload(uint8 compression, const uint8* received, size_t length,
	uint8* area, size_t areaCapacity, const uint8** data, size_t* dataLength)
{
	if (data == nullptr || dataLength == nullptr || length > kMaxPayload)
		return B_BAD_VALUE;

	switch (compression) {
	// Nothing is copied, so the result lives only as long as the received buffer, and area stays
	// unused.
	case kCompressionNone:
		*data = received;
		*dataLength = length;
		return B_OK;
	case kCompressionLzo1x1: {
		size_t decompressed = 0;
		const status_t status = decompress_payload(received, length, area,
			areaCapacity, &decompressed);
		if (status != B_OK)
			return status;
		*data = area;
		*dataLength = decompressed;
		return B_OK;
	}
	default:
		return B_BAD_VALUE;
	}
}
