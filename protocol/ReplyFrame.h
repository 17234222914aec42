// Building a frame whose payload may go out LZO1X-1 compressed, as the
// server sends its replies.
#ifndef TAMSEL_PROTOCOL_REPLYFRAME_H
#define TAMSEL_PROTOCOL_REPLYFRAME_H

#include "Frame.h"

// As build_raw_frame, and with `compress` the payload is LZO1X-1 compressed
// when that makes it strictly smaller and `capacity` leaves room for the
// compressor's worst case; otherwise it is copied raw. A payload that already
// sits at frame + kFrameHeaderSize goes out raw. `work` is the caller's
// compression work memory or null (see compress_if_smaller).
status_t build_frame(uint8 magic, uint8 code, uint8 more, const void* data,
	size_t length, bool compress, uint8* frame, size_t capacity,
	size_t* frameLength, void* work = nullptr);

// A reply as the server sends it.
inline status_t
build_reply(uint8 status, uint8 more, const void* data, size_t length,
	bool compress, uint8* frame, size_t capacity, size_t* frameLength,
	void* work = nullptr)
{
	return build_frame(kReplyMagic, status, more, data, length, compress, frame,
		capacity, frameLength, work);
}

#endif
