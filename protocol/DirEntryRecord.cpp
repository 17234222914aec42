/*
 * Converts directory entries between dir_entry_record and their wire bytes, and packs or walks
 * runs of them. TListingBlock appends through encode_dir_entry and TDirEntryReader advances
 * through decode_dir_entry; each moves its position by the size the codec reports, so records lie
 * back to back. Neither class owns its buffer, and a decoded name is a view into the payload,
 * which must outlive it.
 */
#include "DirEntryRecord.h"

#include <string.h>

#include "WireByteOrder.h"

status_t
encode_dir_entry(const dir_entry_record& record, uint8* out, size_t capacity,
	size_t* written)
{
	const size_t nameLength = record.name.size();
	// The fixed size is tested before it is subtracted, so the subtraction cannot wrap. With a
	// capacity of 50, a name of 10 bytes fits exactly and one of 11 is refused before a byte is
	// written.
	if (out == nullptr || written == nullptr || nameLength > UINT32_MAX
		|| capacity < kDirEntryRecordSize
		|| nameLength > capacity - kDirEntryRecordSize) {
		return B_BAD_VALUE;
	}

	put_le64(out, static_cast<uint64>(record.inode));
	put_le32(out + 8, record.mode);
	put_le64(out + 12, static_cast<uint64>(record.size));
	put_le32(out + 20, static_cast<uint32>(record.access_time));
	put_le32(out + 24, static_cast<uint32>(record.modification_time));
	put_le32(out + 28, static_cast<uint32>(record.change_time));
	put_le32(out + 32, static_cast<uint32>(record.creation_time));
	put_le32(out + 36, static_cast<uint32>(nameLength));
	if (nameLength > 0)
		memcpy(out + kDirEntryRecordSize, record.name.data(), nameLength);
	*written = kDirEntryRecordSize + nameLength;
	return B_OK;
}

status_t
decode_dir_entry(const uint8* data, size_t length, dir_entry_record* record,
	size_t* consumed)
{
	if (data == nullptr || length < kDirEntryRecordSize)
		return B_BAD_VALUE;

	const uint32 nameLength = get_le32(data + 36);
	// The name length comes from the payload, so it is held against the bytes really left before a
	// view is made from it. Exactly 40 bytes with a length of 0 is valid and gives an empty name.
	if (nameLength > length - kDirEntryRecordSize)
		return B_BAD_VALUE;

	record->inode = static_cast<int64>(get_le64(data));
	record->mode = get_le32(data + 8);
	record->size = static_cast<int64>(get_le64(data + 12));
	// The casts bring back negative times, which lie before 1970: -1 travels as 0xFFFFFFFF.
	record->access_time = static_cast<int32>(get_le32(data + 20));
	record->modification_time = static_cast<int32>(get_le32(data + 24));
	record->change_time = static_cast<int32>(get_le32(data + 28));
	record->creation_time = static_cast<int32>(get_le32(data + 32));
	record->name = std::string_view(reinterpret_cast<const char*>(
										data + kDirEntryRecordSize),
		nameLength);
	*consumed = kDirEntryRecordSize + nameLength;
	return B_OK;
}

// A null buffer gets a limit of 0, so Fits refuses every record and Append never hands the null
// pointer to the encoder.
TListingBlock::TListingBlock(uint8* buffer, size_t capacity)
	: fBuffer(buffer),
	  fLimit(buffer == nullptr              ? 0
			  : capacity < kMaxListingBlock ? capacity
											: kMaxListingBlock)
{
}

bool
TListingBlock::Fits(size_t nameLength) const
{
	// Cannot wrap, because Append grows fSize only by what fitted below fLimit. An empty block
	// with the full limit of 65535 bytes takes a name of up to 65495.
	const size_t room = fLimit - fSize;
	return room >= kDirEntryRecordSize
		&& nameLength <= room - kDirEntryRecordSize;
}

status_t
TListingBlock::Append(const dir_entry_record& record)
{
	if (!Fits(record.name.size()))
		return B_BAD_VALUE;

	size_t written = 0;
	const status_t status = encode_dir_entry(record, fBuffer + fSize,
		fLimit - fSize, &written);
	if (status == B_OK)
		fSize += written;
	return status;
}

TDirEntryReader::TDirEntryReader(const uint8* data, size_t length)
	: fData(data),
	  fLength(data == nullptr ? 0 : length)
{
}

status_t
TDirEntryReader::Next(dir_entry_record* record)
{
	if (fBroken)
		return B_BAD_VALUE;
	if (AtEnd())
		return B_ENTRY_NOT_FOUND;

	size_t consumed = 0;
	if (decode_dir_entry(fData + fOffset, fLength - fOffset, record, &consumed)
		!= B_OK) {
		// After a bad length there is no telling where the next record starts, so the reader stops
		// for good.
		fBroken = true;
		return B_BAD_VALUE;
	}
	// A decoded record takes at least 40 bytes, so each success moves forward and a reading loop
	// ends.
	fOffset += consumed;
	return B_OK;
}
