// Building a whole uncompressed frame (header and payload in one buffer,
// ready for one write) and unpacking a received payload. Plain functions over
// the caller's buffers, for both peers.
#ifndef TAMSEL_PROTOCOL_FRAME_H
#define TAMSEL_PROTOCOL_FRAME_H

#include "FrameHeader.h"
#include "PayloadDecompression.h"

// Size of a send area that can hold any frame, compressed or not.
constexpr size_t kFrameAreaSize = kFrameHeaderSize + kPayloadAreaSize;

// Builds one uncompressed frame in `frame`: the header with `magic`, `code`
// (command or status) and `more`, followed by the payload (compression type
// 0). A `length` of 0 or a null `data` gives an empty payload. The payload
// may already have been built at frame + kFrameHeaderSize.
// Returns B_OK with the frame's total size (header included) in
// *frameLength, or B_BAD_VALUE when `length` exceeds kMaxPayload or the
// frame does not fit in `capacity`; nothing is written then.
status_t build_raw_frame(uint8 magic, uint8 code, uint8 more, const void* data,
	size_t length, uint8* frame, size_t capacity, size_t* frameLength);

// Writes the header in front of a payload of `payloadLength` bytes (as sent)
// that is already in place at frame + kFrameHeaderSize, and returns the
// frame's total size.
size_t put_frame_header(uint8 magic, uint8 code, uint8 more, uint8 compression,
	size_t payloadLength, uint8* frame);

// A request as the client sends it: uncompressed, continuation byte 0.
inline status_t
build_request(uint8 command, const void* data, size_t length, uint8* frame,
	size_t capacity, size_t* frameLength)
{
	return build_raw_frame(kRequestMagic, command, 0, data, length, frame,
		capacity, frameLength);
}

// Turns a payload as received into the payload as sent:
//  - compression type 0: *data is `received` and *dataLength is `length`;
//  - type 1: decompressed into `area` (at most min(areaCapacity,
//    kMaxPayload) bytes), *data is `area`;
//  - any other type, or input that does not decompress: B_BAD_VALUE.
// Peers that treat an unknown type differently from damaged data test
// is_known_compression() first.
status_t unpack_payload(uint8 compression, const uint8* received, size_t length,
	uint8* area, size_t areaCapacity, const uint8** data, size_t* dataLength);

constexpr bool
is_known_compression(uint8 compression)
{
	return compression == kCompressionNone || compression == kCompressionLzo1x1;
}

#endif
