// Payloads of the file commands.
//
// Open record (fopen), 8 + L bytes, L >= 1:
//   offset 0  open mode asked for by the client's caller, 32-bit (ignored by
//             the server, which always opens for reading)
//   offset 4  L, length of the path, 32-bit
//   offset 8  the path, L bytes
//
// Read record (fread), exactly 12 bytes:
//   offset 0  position in the file, signed 64-bit
//   offset 8  number of bytes wanted, 32-bit
//
// All integers are little-endian.
#ifndef TAMSEL_PROTOCOL_FILERECORDS_H
#define TAMSEL_PROTOCOL_FILERECORDS_H

#include <string_view>

#include "WireConstants.h"

struct open_record {
	uint32 open_mode = 0;
	std::string_view path;  // points into the decoded payload
};

struct read_record {
	int64 position = 0;
	uint32 count = 0;
};

constexpr size_t
open_record_size(size_t pathLength)
{
	return kOpenRecordSize + pathLength;
}

// Writes the open record for `record` into `out` and its size into
// *written. B_BAD_VALUE when the path is empty, the record would exceed
// kMaxPayload, or it does not fit in `capacity`.
status_t encode_open_record(const open_record& record, uint8* out,
	size_t capacity, size_t* written);

// Reads an open record. B_BAD_VALUE when the payload is kOpenRecordSize bytes
// or shorter, or its length is not 8 + L. The path is taken as given (the
// caller cuts it at a NUL byte if it wants to, see wire_text).
status_t decode_open_record(const uint8* data, size_t length,
	open_record* record);

// Writes the kReadRecordSize bytes of `record` into `out`.
void encode_read_record(const read_record& record, uint8* out);

// Reads a read record. B_BAD_VALUE unless the payload is exactly
// kReadRecordSize bytes.
status_t decode_read_record(const uint8* data, size_t length,
	read_record* record);

#endif
