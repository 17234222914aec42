// LZO1X-1 compression of payloads, as the server sends them, and the one-time
// initialisation of the LZO library. A payload is compressed as a whole, with
// no inner framing.
#ifndef TAMSEL_PROTOCOL_PAYLOADCOMPRESSION_H
#define TAMSEL_PROTOCOL_PAYLOADCOMPRESSION_H

#include <memory>

#include "PayloadDecompression.h"

// Initialises the LZO library once per program (thread-safe). B_OK when the
// library is usable, B_ERROR when its self-check failed; every later call
// returns the same answer. The compression helpers below call it themselves,
// so calling it at start-up only serves to report a broken library early;
// decompress_payload does not, so it must have been called before.
status_t init_compression();

// Bytes of work memory LZO1X-1 needs for one compression with the linked
// library (it grows with the pointer size).
size_t compress_work_size();

// Work memory for compress_if_smaller that a connection can keep for its
// whole life instead of having it allocated per call.
class TCompressWork {
public:
	TCompressWork();

	// B_OK, or B_NO_MEMORY when the memory could not be allocated.
	status_t InitCheck() const;
	void* Memory() { return fMemory.get(); }

private:
	std::unique_ptr<unsigned char[]> fMemory;
};

// Compresses `length` bytes of `data` into `out` with LZO1X-1 and returns
// true, with the compressed size in *outLength, only when that size is
// strictly smaller than `length`. Returns false when compression would not
// shrink the data, when the compressor fails, when `outCapacity` is below
// lzo1x_1_worst_case(length), or when no work memory is available; the
// contents of `out` are then undefined and the caller sends the raw bytes.
// `work` is compress_work_size() bytes owned by the caller (for example a
// TCompressWork), or null to have work memory allocated for this one call.
bool compress_if_smaller(const void* data, size_t length, void* out,
	size_t outCapacity, size_t* outLength, void* work = nullptr);

#endif
