#include "Frame.h"

#include <stdint.h>
#include <string.h>

#include "PayloadCompression.h"

namespace {

bool overlaps(const void* a, size_t aLength, const void* b, size_t bLength)
{
	const uintptr_t aStart = reinterpret_cast<uintptr_t>(a);
	const uintptr_t bStart = reinterpret_cast<uintptr_t>(b);
	return aStart < bStart + bLength && bStart < aStart + aLength;
}

}	// namespace

status_t build_frame(uint8 magic, uint8 code, uint8 more, const void* data,
	size_t length, bool compress, uint8* frame, size_t capacity,
	size_t* frameLength, void* work)
{
	if (length > kMaxPayload || frame == nullptr || frameLength == nullptr)
		return B_BAD_VALUE;
	if (data == nullptr)
		length = 0;
	if (capacity < kFrameHeaderSize + length)
		return B_BAD_VALUE;

	frame_header header;
	header.magic = magic;
	header.code = code;
	header.more = more;

	uint8* payload = frame + kFrameHeaderSize;
	size_t sent = length;
	if (length > 0) {
		// A payload that already sits in the frame buffer can only be moved,
		// not compressed over itself.
		const size_t room = capacity - kFrameHeaderSize;
		size_t compressed = 0;
		if (compress && !overlaps(data, length, payload, room)
			&& compress_if_smaller(data, length, payload, room, &compressed,
				work)) {
			header.compression = kCompressionLzo1x1;
			sent = compressed;
		} else if (data != payload)
			memmove(payload, data, length);
	}

	header.length = static_cast<uint32>(sent);
	encode_frame_header(header, frame);
	*frameLength = kFrameHeaderSize + sent;
	return B_OK;
}

status_t unpack_payload(uint8 compression, const uint8* received,
	size_t length, uint8* area, size_t areaCapacity, const uint8** data,
	size_t* dataLength)
{
	if (data == nullptr || dataLength == nullptr || length > kMaxPayload)
		return B_BAD_VALUE;

	switch (compression) {
		case kCompressionNone:
			*data = received;
			*dataLength = length;
			return B_OK;
		case kCompressionLzo1x1:
		{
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
