/*
 * Builds a frame with a compressed payload where that saves bytes, and falls back to
 * build_raw_frame otherwise. Invalid arguments take the fallback too, so its checks decide the
 * error returned. The compressor writes straight behind the header space, and the header follows
 * once the length is known.
 */
#include "ReplyFrame.h"

#include <stdint.h>

#include "PayloadCompression.h"

namespace {

// The ranges are half-open, so 0 to 10 and 10 to 20 do not overlap.
bool
overlaps(const void* a, size_t aLength, const void* b, size_t bLength)
{
	const uintptr_t aStart = reinterpret_cast<uintptr_t>(a);
	const uintptr_t bStart = reinterpret_cast<uintptr_t>(b);
	return aStart < bStart + bLength && bStart < aStart + aLength;
}

}  // namespace

status_t
build_frame(uint8 magic, uint8 code, uint8 more, const void* data,
	size_t length, bool compress, uint8* frame, size_t capacity,
	size_t* frameLength, void* work)
{
	if (!compress || data == nullptr || length == 0 || length > kMaxPayload
		|| frame == nullptr || frameLength == nullptr
		|| capacity < kFrameHeaderSize + length) {
		return build_raw_frame(magic, code, more, data, length, frame, capacity,
			frameLength);
	}

	// A payload that already sits in the frame buffer can only be moved, not
	// compressed over itself.
	uint8* const payload = frame + kFrameHeaderSize;
	const size_t room = capacity - kFrameHeaderSize;
	size_t compressed = 0;
	// All the room is tested, not just length bytes, because compressor output can outgrow its
	// input. The source thus survives a failed attempt, and the raw copy overwrites what that
	// attempt left.
	if (overlaps(data, length, payload, room)
		|| !compress_if_smaller(data, length, payload, room, &compressed,
			work)) {
		return build_raw_frame(magic, code, more, data, length, frame, capacity,
			frameLength);
	}

	*frameLength = put_frame_header(magic, code, more, kCompressionLzo1x1,
		compressed, frame);
	return B_OK;
}
