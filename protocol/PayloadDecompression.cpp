/*
 * Expands one LZO1X payload into the caller's buffer and turns every decompressor failure into
 * B_BAD_VALUE.
 */
#include "PayloadDecompression.h"

#include <lzo/lzo1x.h>

status_t
decompress_payload(const void* in, size_t inLength, void* out,
	size_t outCapacity, size_t* outLength)
{
	if (in == nullptr || out == nullptr || outLength == nullptr
		|| inLength > kMaxPayload) {
		return B_BAD_VALUE;
	}

	// Goes in as the room available in the output and comes back as the number of bytes produced.
	lzo_uint decompressed = outCapacity < kMaxPayload ? outCapacity
													  : kMaxPayload;
	const int result = lzo1x_decompress_safe(static_cast<const lzo_bytep>(in),
		inLength, static_cast<lzo_bytep>(out), &decompressed, nullptr);
	if (result != LZO_E_OK)
		return B_BAD_VALUE;

	*outLength = decompressed;
	return B_OK;
}
