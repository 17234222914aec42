// Safe LZO1X decompression of a received payload, for both peers. A payload
// is compressed as a whole, with no inner framing; the receiver learns the
// uncompressed length from the decompressor.
#ifndef TAMSEL_PROTOCOL_PAYLOADDECOMPRESSION_H
#define TAMSEL_PROTOCOL_PAYLOADDECOMPRESSION_H

#include "WireConstants.h"

// Decompresses `inLength` bytes of LZO1X data from `in` into `out` with the
// safe decompressor, writing at most min(outCapacity, kMaxPayload) bytes.
// B_OK with the decompressed size in *outLength; B_BAD_VALUE for damaged
// input, input that ends early or has bytes left over, output beyond the
// limit, or an input longer than kMaxPayload.
// The program has initialised the LZO library before (lzo_init, or
// init_compression in the server).
status_t decompress_payload(const void* in, size_t inLength, void* out,
	size_t outCapacity, size_t* outLength);

#endif
