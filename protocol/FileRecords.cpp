/*
 * Encodes and decodes the payloads of the open and read commands at fixed little-endian offsets.
 * The decoders check the payload's length before they read a field, and leave the record untouched
 * on failure. A decoded path is a view, valid only as long as the payload buffer.
 */
#include "FileRecords.h"

#include <string.h>

#include "WireByteOrder.h"

status_t
encode_open_record(const open_record& record, uint8* out, size_t capacity,
	size_t* written)
{
	const size_t size = open_record_size(record.path.size());
	if (record.path.empty() || size > kMaxPayload || size > capacity
		|| out == nullptr || written == nullptr) {
		return B_BAD_VALUE;
	}

	put_le32(out, record.open_mode);
	put_le32(out + 4, static_cast<uint32>(record.path.size()));
	memcpy(out + kOpenRecordSize, record.path.data(), record.path.size());
	*written = size;
	return B_OK;
}

status_t
decode_open_record(const uint8* data, size_t length, open_record* record)
{
	// A payload of just the fixed 8 bytes is refused too, so a decoded path is never empty.
	if (data == nullptr || length <= kOpenRecordSize)
		return B_BAD_VALUE;

	const uint32 pathLength = get_le32(data + 4);
	// Equality refuses trailing bytes as well as a cut path: 12 bytes need a length field of 4.
	if (length - kOpenRecordSize != pathLength)
		return B_BAD_VALUE;

	record->open_mode = get_le32(data);
	record->path = std::string_view(reinterpret_cast<const char*>(
										data + kOpenRecordSize),
		pathLength);
	return B_OK;
}

// No capacity is passed, so the caller must provide kReadRecordSize writable bytes.
void
encode_read_record(const read_record& record, uint8* out)
{
	put_le64(out, static_cast<uint64>(record.position));
	put_le32(out + 8, record.count);
}

status_t
decode_read_record(const uint8* data, size_t length, read_record* record)
{
	if (data == nullptr || length != kReadRecordSize)
		return B_BAD_VALUE;

	record->position = static_cast<int64>(get_le64(data));
	record->count = get_le32(data + 8);
	return B_OK;
}
