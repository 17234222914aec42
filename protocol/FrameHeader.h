// The 12-byte header in front of every frame.
//
//   offset 0  magic (kRequestMagic or kReplyMagic)
//   offset 1  command code (request) or status (reply)
//   offset 2  2 reserved bytes
//   offset 4  payload length as sent, 32-bit little-endian
//   offset 8  compression type
//   offset 9  continuation flag (reply), reserved (request)
//   offset 10 2 reserved bytes
//
// Reserved bytes are written as 0 and ignored when read.
#ifndef TAMSEL_PROTOCOL_FRAMEHEADER_H
#define TAMSEL_PROTOCOL_FRAMEHEADER_H

#include "WireConstants.h"

struct frame_header {
	uint8 magic = 0;
	uint8 code = 0;  // command code or reply status
	uint32 length = 0;  // payload bytes as they travel
	uint8 compression = kCompressionNone;
	uint8 more = kReplyLast;  // replies only; write 0 in requests
};

// Writes the header into out[0..kFrameHeaderSize), reserved bytes as 0.
void encode_frame_header(const frame_header& header, uint8* out);

// Reads a header from in[0..kFrameHeaderSize). Never fails: the checks are
// check_frame_header's, so that each peer can react to each fault its own way.
frame_header decode_frame_header(const uint8* in);

// B_OK when the header has the expected magic and a length of at most
// kMaxPayload; B_BAD_VALUE otherwise. The compression type is checked when
// the payload is unpacked (unpack_payload), after it has been read.
status_t check_frame_header(const frame_header& header, uint8 expectedMagic);

#endif
