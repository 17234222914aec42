// TDecompressPool: decompresses reply payloads on worker threads of their
// own, so that a measuring client reads the socket on one core and is not
// held back by the decompressor. Pieces are numbered in arrival order; the
// pool adds up the plain bytes and compares every 64th piece with the file.
#ifndef TAMSEL_BENCH_SERVER_DECOMPRESS_POOL_H
#define TAMSEL_BENCH_SERVER_DECOMPRESS_POOL_H

#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TDecompressPool {
public:
	// file: the file being read from its start, in pieces of pieceSize.
	TDecompressPool(const std::string& file, size_t pieceSize, int workers);
	~TDecompressPool();
	TDecompressPool(const TDecompressPool&) = delete;
	TDecompressPool& operator=(const TDecompressPool&) = delete;

	// A buffer to read the next payload into (recycled).
	std::vector<uint8_t> Buffer();
	void Add(std::vector<uint8_t> payload, bool compressed);
	// Waits for the workers; the plain bytes, or 0 after any fault (a
	// payload that does not decompress, or a sample unlike the file).
	size_t Finish();

private:
	struct piece {
		std::vector<uint8_t> data;
		bool compressed;
		size_t number;
	};

	void work();
	bool check_sample(const uint8_t* plain, size_t length, size_t number) const;

	const int fFile;
	const size_t fPieceSize;
	std::mutex fLock;
	std::condition_variable fChanged;
	std::deque<piece> fQueue;
	std::vector<std::vector<uint8_t>> fSpare;
	size_t fNext = 0;
	size_t fTotal = 0;
	bool fFault = false;
	bool fDone = false;
	std::vector<std::thread> fWorkers;
};

#endif
