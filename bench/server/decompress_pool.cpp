/*
 * Worker threads decompress pieces side by side, and one piece in 64 is compared with the same
 * place in a reference file. The caller fills a vector from Buffer and passes it to Add, which
 * numbers and queues it; a worker unpacks it, adds its length to the total and returns the vector
 * for reuse. One lock and one condition guard this shared state. Finish comes after the last Add
 * and yields the total, or 0 after a fault.
 */
#include "decompress_pool.h"

#include <fcntl.h>
#include <lzo/lzo1x.h>
#include <string.h>
#include <unistd.h>

namespace {

// Pieces waiting at most; the reader waits beyond that.
constexpr size_t kQueueLimit = 32;
constexpr size_t kSampleEvery = 64;

}  // namespace

TDecompressPool::TDecompressPool(const std::string& file, size_t pieceSize,
	int workers)
	: fFile(open(file.c_str(), O_RDONLY | O_CLOEXEC)),
	  fPieceSize(pieceSize)
{
	for (int i = 0; i < workers; i++)
		fWorkers.emplace_back([this] { work(); });
}

TDecompressPool::~TDecompressPool()
{
	Finish();
	if (fFile >= 0)
		close(fFile);
}

std::vector<uint8_t>
TDecompressPool::Buffer()
{
	const std::lock_guard<std::mutex> hold(fLock);
	if (fSpare.empty())
		return std::vector<uint8_t>(fPieceSize);
	std::vector<uint8_t> buffer = std::move(fSpare.back());
	fSpare.pop_back();
	return buffer;
}

void
TDecompressPool::Add(std::vector<uint8_t> payload, bool compressed)
{
	std::unique_lock<std::mutex> hold(fLock);
	fChanged.wait(hold, [this] { return fQueue.size() < kQueueLimit; });
	// The number fixes the piece's place in the file, so pieces must be added in file order.
	fQueue.push_back(piece{std::move(payload), compressed, fNext++});
	// Wakes all, because workers and a waiting Add share the condition and a single wake could
	// reach the wrong one.
	fChanged.notify_all();
}

size_t
TDecompressPool::Finish()
{
	{
		const std::lock_guard<std::mutex> hold(fLock);
		fDone = true;
	}
	fChanged.notify_all();
	for (std::thread& worker : fWorkers)
		worker.join();
	// Lets the destructor call Finish again without joining a thread twice.
	fWorkers.clear();
	return fFault || fFile < 0 ? 0 : fTotal;
}

void
TDecompressPool::work()
{
	std::vector<uint8_t> plain(fPieceSize);
	std::unique_lock<std::mutex> hold(fLock);
	while (true) {
		fChanged.wait(hold, [this] { return !fQueue.empty() || fDone; });
		// Done alone does not end a worker; pieces still queued are worked off first.
		if (fQueue.empty())
			return;
		piece next = std::move(fQueue.front());
		fQueue.pop_front();
		fChanged.notify_all();
		hold.unlock();

		const uint8_t* result = next.data.data();
		lzo_uint length = next.data.size();
		bool good = true;
		if (next.compressed) {
			// Goes in as the room available and comes back as the bytes written.
			length = plain.size();
			good = lzo1x_decompress_safe(next.data.data(), next.data.size(),
					   plain.data(), &length, nullptr)
				== LZO_E_OK;
			result = plain.data();
		}
		if (good && next.number % kSampleEvery == 0)
			good = check_sample(result, length, next.number);

		hold.lock();
		fTotal += length;
		fFault = fFault || !good;
		fSpare.push_back(std::move(next.data));
	}
}

bool
TDecompressPool::check_sample(const uint8_t* plain, size_t length,
	size_t number) const
{
	std::vector<uint8_t> expected(length);
	// pread leaves the file position alone, so workers can share the descriptor. With pieces of
	// 65536 bytes, piece 64 is read at 4194304.
	const ssize_t read = pread(fFile, expected.data(), length,
		static_cast<off_t>(number * fPieceSize));
	return read == static_cast<ssize_t>(length)
		&& memcmp(expected.data(), plain, length) == 0;
}
