/*
 * Initialises LZO once per program and compresses payloads, reporting success only when the result
 * is shorter. compress_if_smaller triggers the initialisation itself and works in memory the
 * caller keeps, such as a TCompressWork, or in a block freed on return.
 */
#include "PayloadCompression.h"

#include <mutex>
#include <new>

#include <lzo/lzo1x.h>

status_t
init_compression()
{
	static std::once_flag once;
	static status_t result = B_ERROR;
	// Concurrent first callers wait here until the one initialisation is done, so each reads the
	// final result.
	std::call_once(once,
		[] { result = lzo_init() == LZO_E_OK ? B_OK : B_ERROR; });
	return result;
}

size_t
compress_work_size()
{
	return LZO1X_1_MEM_COMPRESS;
}

TCompressWork::TCompressWork()
	: fMemory(new (std::nothrow) unsigned char[LZO1X_1_MEM_COMPRESS])
{
}

status_t
TCompressWork::InitCheck() const
{
	return fMemory != nullptr ? B_OK : B_NO_MEMORY;
}

bool
compress_if_smaller(const void* data, size_t length, void* out,
	size_t outCapacity, size_t* outLength, void* work)
{
	// The compressor is given no output limit, so room for its worst case is checked beforehand:
	// 16 input bytes need 16 + 1 + 64 + 3 = 84.
	if (data == nullptr || out == nullptr || outLength == nullptr || length == 0
		|| outCapacity < lzo1x_1_worst_case(length)
		|| init_compression() != B_OK) {
		return false;
	}

	std::unique_ptr<unsigned char[]> ownWork;
	if (work == nullptr) {
		ownWork.reset(new (std::nothrow) unsigned char[LZO1X_1_MEM_COMPRESS]);
		if (ownWork == nullptr)
			return false;
		work = ownWork.get();
	}

	lzo_uint compressed = 0;
	const int result = lzo1x_1_compress(static_cast<const lzo_bytep>(data),
		length, static_cast<lzo_bytep>(out), &compressed, work);
	if (result != LZO_E_OK || compressed >= length)
		return false;

	*outLength = compressed;
	return true;
}
