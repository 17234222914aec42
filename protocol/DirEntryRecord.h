// Directory entry records, the content of listing replies: 40 fixed bytes
// and the name, records back to back with no gap or alignment.
//
//   offset 0   inode number, signed 64-bit
//   offset 8   mode (file type and permission bits as in st_mode), 32-bit
//   offset 12  size in bytes, signed 64-bit
//   offset 20  last access, seconds since 1970 UTC, signed 32-bit
//   offset 24  last modification, same form
//   offset 28  last status change, same form
//   offset 32  creation, same form
//   offset 36  n, length of the name, 32-bit
//   offset 40  the name, n bytes, no terminator
//
// All integers are little-endian. A listing reply holds a whole number of
// records, at most kMaxListingBlock bytes in all; a record never spans two
// replies.
#ifndef TAMSEL_PROTOCOL_DIRENTRYRECORD_H
#define TAMSEL_PROTOCOL_DIRENTRYRECORD_H

#include <string_view>

#include "WireConstants.h"

struct dir_entry_record {
	int64 inode = 0;
	uint32 mode = 0;
	int64 size = 0;
	int32 access_time = 0;
	int32 modification_time = 0;
	int32 change_time = 0;
	int32 creation_time = 0;
	std::string_view name;  // decoded: points into the payload
};

constexpr size_t
dir_entry_record_size(size_t nameLength)
{
	return kDirEntryRecordSize + nameLength;
}

// Writes `record` into `out` and its size into *written. B_BAD_VALUE when it
// does not fit in `capacity`.
status_t encode_dir_entry(const dir_entry_record& record, uint8* out,
	size_t capacity, size_t* written);

// Reads the record at the start of data[0..length). B_OK with the record's
// size in *consumed; B_BAD_VALUE when its fixed part or its name reaches past
// `length`.
status_t decode_dir_entry(const uint8* data, size_t length,
	dir_entry_record* record, size_t* consumed);

// Packs whole records into one listing block over a caller's buffer. The
// block holds at most min(capacity, kMaxListingBlock) bytes: a record that
// would bring it to exactly that size still goes in, one more byte does not.
//
//	TListingBlock block(buffer, sizeof(buffer));
//	for each entry:
//		if (!block.Fits(name.size())) { send(block, more = 1); block.MakeEmpty(); }
//		block.Append(record);
//	send(block, more = 0);
class TListingBlock {
public:
	TListingBlock(uint8* buffer, size_t capacity);

	// Whether a record with a name of `nameLength` bytes fits behind the
	// records already in the block.
	bool Fits(size_t nameLength) const;

	// Appends the record, or returns B_BAD_VALUE and leaves the block as it
	// was when it does not fit (a record longer than the whole block never
	// fits, not even into an empty one).
	status_t Append(const dir_entry_record& record);

	const uint8* Data() const { return fBuffer; }
	size_t Size() const { return fSize; }
	bool IsEmpty() const { return fSize == 0; }
	void MakeEmpty() { fSize = 0; }

private:
	uint8* fBuffer;
	size_t fLimit;
	size_t fSize = 0;
};

// Walks the records of one (decompressed) listing payload in order.
class TDirEntryReader {
public:
	TDirEntryReader(const uint8* data, size_t length);

	// B_OK with the next record; B_ENTRY_NOT_FOUND once every record has been
	// read; B_BAD_VALUE when the rest of the payload is a truncated record
	// (and for every call after that).
	status_t Next(dir_entry_record* record);

	bool AtEnd() const { return fOffset >= fLength; }

private:
	const uint8* fData;
	size_t fLength;
	size_t fOffset = 0;
	bool fBroken = false;
};

#endif
