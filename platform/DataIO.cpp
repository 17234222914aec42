/*
 * Reads and writes within a fixed memory block. Read and Write pass fPosition to ReadAt and
 * WriteAt and then move it by the bytes actually handled; the positioned calls leave it alone.
 * Reading stops at fLength, the end of the data, writing at fSize, the end of the block, and
 * fLength stays at or below fSize.
 */
#include "DataIO.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

BMemoryIO::BMemoryIO(void* buffer, size_t length)
	: fBuffer(static_cast<char*>(buffer)),
	  fSize(buffer != nullptr ? length : 0),
	  fLength(0),
	  fPosition(0),
	  fReadOnly(false)
{
}

// The const_cast only lets both constructors share fBuffer; fReadOnly keeps WriteAt from storing
// through it.
BMemoryIO::BMemoryIO(const void* buffer, size_t length)
	: fBuffer(const_cast<char*>(static_cast<const char*>(buffer))),
	  fSize(buffer != nullptr ? length : 0),
	  fLength(fSize),
	  fPosition(0),
	  fReadOnly(true)
{
}

BMemoryIO::~BMemoryIO() = default;

ssize_t BMemoryIO::Read(void* buffer, size_t size)
{
	const ssize_t done = ReadAt(fPosition, buffer, size);
	if (done > 0)
		fPosition += done;
	return done;
}

ssize_t BMemoryIO::Write(const void* buffer, size_t size)
{
	const ssize_t done = WriteAt(fPosition, buffer, size);
	if (done > 0)
		fPosition += done;
	return done;
}

ssize_t BMemoryIO::ReadAt(off_t position, void* buffer, size_t size)
{
	if (buffer == nullptr || position < 0)
		return B_BAD_VALUE;
	if (static_cast<size_t>(position) >= fLength)
		return 0;
	const size_t count = std::min(size, fLength - static_cast<size_t>(position));
	memcpy(buffer, fBuffer + position, count);
	return static_cast<ssize_t>(count);
}

ssize_t BMemoryIO::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (fReadOnly)
		return B_NOT_ALLOWED;
	if (buffer == nullptr || position < 0)
		return B_BAD_VALUE;
	if (static_cast<size_t>(position) >= fSize)
		return 0;
	// With fSize 10, position 8 and size 5, count is 2: two bytes are stored and fLength becomes
	// 10.
	const size_t count = std::min(size, fSize - static_cast<size_t>(position));
	memmove(fBuffer + position, buffer, count);
	fLength = std::max(fLength, static_cast<size_t>(position) + count);
	return static_cast<ssize_t>(count);
}

off_t BMemoryIO::Seek(off_t position, uint32 seekMode)
{
	off_t base = 0;
	switch (seekMode) {
		case SEEK_SET:
			base = 0;
			break;
		case SEEK_CUR:
			base = fPosition;
			break;
		case SEEK_END:
			base = static_cast<off_t>(fLength);
			break;
		default:
			return B_BAD_VALUE;
	}
	// fPosition is never negative, so -base cannot overflow. With base 10, -11 is refused and -10
	// gives 0; the second test keeps the sum within INT64_MAX.
	if (position < -base || (position > 0 && base > INT64_MAX - position))
		return B_BAD_VALUE;
	fPosition = base + position;
	return fPosition;
}

status_t BMemoryIO::SetSize(off_t size)
{
	if (fReadOnly)
		return B_NOT_ALLOWED;
	if (size < 0 || static_cast<size_t>(size) > fSize)
		return B_BAD_VALUE;
	fLength = static_cast<size_t>(size);
	return B_OK;
}
