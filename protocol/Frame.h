// Building a whole frame (header and payload in one buffer, ready for one
// write) and unpacking a received payload.
#ifndef TAMSEL_PROTOCOL_FRAME_H
#define TAMSEL_PROTOCOL_FRAME_H

#include "FrameHeader.h"

// Size of a send area that can hold any frame, compressed or not.
constexpr size_t kFrameAreaSize = kFrameHeaderSize + kPayloadAreaSize;

// Builds one frame in `frame`: the header with `magic`, `code` (command or
// status) and `more`, followed by the payload.
//  - A `length` of 0 or a null `data` gives an empty payload (length 0,
//    compression type 0).
//  - With `compress`, the payload is LZO1X-1 compressed when that makes it
//    strictly smaller and `capacity` leaves room for the compressor's worst
//    case; otherwise it is copied raw with compression type 0.
//  - `work` is the caller's compression work memory or null (see
//    compress_if_smaller).
//  - The payload may already have been built at frame + kFrameHeaderSize;
//    it then goes out raw.
// Returns B_OK with the frame's total size (header included) in
// *frameLength, or B_BAD_VALUE when `length` exceeds kMaxPayload or the raw
// frame does not fit in `capacity`; nothing is written then.
status_t build_frame(uint8 magic, uint8 code, uint8 more, const void* data,
	size_t length, bool compress, uint8* frame, size_t capacity,
	size_t* frameLength, void* work = nullptr);

// A request as the client sends it: uncompressed, continuation byte 0.
inline status_t build_request(uint8 command, const void* data, size_t length,
	uint8* frame, size_t capacity, size_t* frameLength)
{
	return build_frame(kRequestMagic, command, 0, data, length, false, frame,
		capacity, frameLength);
}

// A reply as the server sends it.
inline status_t build_reply(uint8 status, uint8 more, const void* data,
	size_t length, bool compress, uint8* frame, size_t capacity,
	size_t* frameLength, void* work = nullptr)
{
	return build_frame(kReplyMagic, status, more, data, length, compress,
		frame, capacity, frameLength, work);
}

// Turns a payload as received into the payload as sent:
//  - compression type 0: *data is `received` and *dataLength is `length`;
//  - type 1: decompressed into `area` (at most min(areaCapacity,
//    kMaxPayload) bytes), *data is `area`;
//  - any other type, or input that does not decompress: B_BAD_VALUE.
// Peers that treat an unknown type differently from damaged data test
// is_known_compression() first.
status_t unpack_payload(uint8 compression, const uint8* received,
	size_t length, uint8* area, size_t areaCapacity, const uint8** data,
	size_t* dataLength);

constexpr bool is_known_compression(uint8 compression)
{
	return compression == kCompressionNone
		|| compression == kCompressionLzo1x1;
}

#endif
