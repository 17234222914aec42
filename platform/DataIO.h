// BMemoryIO: a positioned reader/writer over a buffer that the caller owns.
// The buffer never grows: a write stores only what fits before its end and
// reports how many bytes it stored, so nothing is written past the end.
#ifndef TAMSEL_PLATFORM_DATAIO_H
#define TAMSEL_PLATFORM_DATAIO_H

#include "SupportDefs.h"

#include <stdio.h>
#include <sys/types.h>

class BMemoryIO {
public:
	// Writable over length bytes. It starts empty: the data length grows as
	// bytes are written, up to the buffer's size.
	BMemoryIO(void* buffer, size_t length);
	// Read-only over length bytes of data: every write fails with B_NOT_ALLOWED.
	BMemoryIO(const void* buffer, size_t length);
	virtual ~BMemoryIO();

	BMemoryIO(const BMemoryIO&) = delete;
	BMemoryIO& operator=(const BMemoryIO&) = delete;

	// Sequential access at the current position, which moves on.
	ssize_t Read(void* buffer, size_t size);
	ssize_t Write(const void* buffer, size_t size);

	ssize_t ReadAt(off_t position, void* buffer, size_t size);
	ssize_t WriteAt(off_t position, const void* buffer, size_t size);

	// seekMode is SEEK_SET, SEEK_CUR or SEEK_END; returns the new position or
	// B_BAD_VALUE for a negative result.
	off_t Seek(off_t position, uint32 seekMode);
	off_t Position() const { return fPosition; }

	// Sets the data length, which may not exceed the buffer's size.
	status_t SetSize(off_t size);
	// Bytes in use: the end of the data written so far.
	size_t BufferLength() const { return fLength; }
	size_t BufferSize() const { return fSize; }
	const void* Buffer() const { return fBuffer; }

private:
	char* fBuffer;
	size_t fSize;
	size_t fLength;
	off_t fPosition;
	bool fReadOnly;
};

#endif
