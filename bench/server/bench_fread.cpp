// fread throughput for text-like and random files, beside the raw loopback
// TCP throughput and the single-core LZO1X-1 speed on the same text.
#include <arpa/inet.h>
#include <fcntl.h>
#include <lzo/lzo1x.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench_connection.h"
#include "bench_figures.h"
#include "decompress_pool.h"
#include "server_harness.h"

namespace {

constexpr size_t kPiece = 0x10000;
constexpr uint32_t kRequest = 64 << 20;
constexpr int kRuns = 3;

struct xorshift {
	uint64_t state = 0x9E3779B97F4A7C15ull;
	uint64_t next()
	{
		state ^= state << 13;
		state ^= state >> 7;
		state ^= state << 17;
		return state;
	}
};

// Words drawn at random from a small vocabulary, in lines of varying
// length: it compresses about as well as ordinary prose.
void
write_text_like(const std::string& path, size_t size)
{
	static const char* const kWords[] = {"the", "server", "shares", "a",
		"folder", "with", "its", "clients", "over", "network", "and", "every",
		"file", "is", "read", "in", "pieces", "of", "sixty-four", "kibibytes",
		"compressed", "when", "that", "helps", "listing", "entries", "travel",
		"as", "records", "name", "size", "time", "mode", "inode", "login",
		"guest", "password", "user", "share", "path", "Be", "Tracker", "window",
		"volume", "mount", "kernel", "thread", "lock", "cache"};
	constexpr size_t kCount = sizeof(kWords) / sizeof(kWords[0]);
	xorshift random;
	FILE* out = fopen(path.c_str(), "wb");
	std::string block;
	size_t written = 0;
	while (written < size) {
		block.clear();
		while (block.size() < (1 << 20)) {
			const int words = 5 + static_cast<int>(random.next() % 12);
			for (int i = 0; i < words; i++) {
				block += kWords[random.next() % kCount];
				block += i + 1 < words ? ' ' : '\n';
			}
		}
		const size_t take = std::min(block.size(), size - written);
		fwrite(block.data(), 1, take, out);
		written += take;
	}
	fclose(out);
}

void
write_random(const std::string& path, size_t size)
{
	xorshift random;
	FILE* out = fopen(path.c_str(), "wb");
	std::vector<uint64_t> block((1 << 20) / 8);
	for (size_t written = 0; written < size; written += 1 << 20) {
		for (uint64_t& word : block)
			word = random.next();
		fwrite(block.data(), 1, std::min<size_t>(1 << 20, size - written), out);
	}
	fclose(out);
}

// MB/s of one TCP connection on 127.0.0.1 carrying `size` bytes in writes
// of 64 KiB.
double
raw_tcp(size_t size)
{
	const int listener = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof(address);
	bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
	listen(listener, 1);
	getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

	std::thread sender([&] {
		const int fd = accept(listener, nullptr, nullptr);
		std::vector<char> piece(kPiece, 'x');
		for (size_t sent = 0; sent < size;) {
			const ssize_t n = send(fd, piece.data(), kPiece, MSG_NOSIGNAL);
			if (n <= 0)
				break;
			sent += static_cast<size_t>(n);
		}
		close(fd);
	});
	const int fd = socket(AF_INET, SOCK_STREAM, 0);
	connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
	std::vector<char> buffer(kPiece);
	const auto start = std::chrono::steady_clock::now();
	size_t received = 0;
	while (true) {
		const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
		if (n <= 0)
			break;
		received += static_cast<size_t>(n);
	}
	const double seconds = seconds_since(start);
	sender.join();
	close(fd);
	close(listener);
	return received / seconds / 1e6;
}

// The first `size` bytes of the file (zeros past what could be read).
std::vector<unsigned char>
read_head(const std::string& path, size_t size)
{
	const int fd = open(path.c_str(), O_RDONLY);
	std::vector<unsigned char> data(size);
	for (size_t done = 0; done < size;) {
		const ssize_t n = pread(fd, data.data() + done, size - done,
			static_cast<off_t>(done));
		if (n <= 0)
			break;
		done += static_cast<size_t>(n);
	}
	close(fd);
	return data;
}

// MB/s of LZO1X-1 on one core over the file, in pieces of 64 KiB, as the
// server compresses them (input bytes per second).
double
lzo_speed(const std::string& path, size_t size, double* ratio)
{
	lzo_init();
	const std::vector<unsigned char> data = read_head(path, size);
	std::vector<unsigned char> out(kPiece + kPiece / 16 + 64 + 3);
	std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
	size_t packed = 0;
	const auto start = std::chrono::steady_clock::now();
	for (size_t at = 0; at < size; at += kPiece) {
		lzo_uint length = 0;
		lzo1x_1_compress(data.data() + at, std::min(kPiece, size - at),
			out.data(), &length, work.data());
		packed += length;
	}
	const double seconds = seconds_since(start);
	*ratio = static_cast<double>(size) / packed;
	return size / seconds / 1e6;
}

// MB/s (output bytes) of the safe LZO1X decompressor on one core over the
// compressed 64 KiB pieces of the file's first `size` bytes, as a client
// decompresses them.
double
lzo_decompress_speed(const std::string& path, size_t size)
{
	const std::vector<unsigned char> data = read_head(path, size);
	std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
	std::vector<std::vector<unsigned char>> pieces;
	for (size_t at = 0; at < size; at += kPiece) {
		std::vector<unsigned char> out(kPiece + kPiece / 16 + 64 + 3);
		lzo_uint length = 0;
		lzo1x_1_compress(data.data() + at, std::min(kPiece, size - at),
			out.data(), &length, work.data());
		out.resize(length);
		pieces.push_back(std::move(out));
	}
	std::vector<unsigned char> plain(kPiece);
	size_t produced = 0;
	const auto start = std::chrono::steady_clock::now();
	for (const std::vector<unsigned char>& piece : pieces) {
		lzo_uint length = plain.size();
		lzo1x_decompress_safe(piece.data(), piece.size(), plain.data(), &length,
			nullptr);
		produced += length;
	}
	return produced / seconds_since(start) / 1e6;
}

// Connects as a guest and opens the file; false on any failure.
bool
open_bench_file(TBenchConnection* connection, int port, const std::string& name)
{
	uint8_t status = 0;
	uint8_t more = 0;
	size_t length = 0;
	return connection->Connect(port) && connection->Login("@@bench") == 0
		&& connection->Send(4, open_request(name))
		&& connection->Read(&status, &more, &length) && status == 0;
}

// MB/s of file data through fread requests of 64 MiB each.
double
fread_speed(int port, const std::string& name, size_t size)
{
	TBenchConnection connection;
	if (!open_bench_file(&connection, port, name))
		return 0;
	uint8_t status = 0;
	uint8_t more = 0;
	size_t length = 0;

	size_t received = 0;
	const auto start = std::chrono::steady_clock::now();
	for (size_t position = 0; position < size; position += kRequest) {
		if (!connection.Send(5,
				read_request(static_cast<int64_t>(position), kRequest))) {
			return 0;
		}
		do {
			if (!connection.Read(&status, &more, &length) || status != 0)
				return 0;
			received += length;
		} while (more != 0);
	}
	const double seconds = seconds_since(start);
	return received == size ? size / seconds / 1e6 : 0;
}

// As fread_speed, but the client only reads the socket and two threads of
// its own decompress, so that the client's decompression is not what is
// measured. file: the same file, read directly for the content samples.
double
fread_speed_parallel(int port, const std::string& name, const std::string& file,
	size_t size)
{
	TBenchConnection connection;
	if (!open_bench_file(&connection, port, name))
		return 0;
	uint8_t status = 0;
	uint8_t more = 0;

	TDecompressPool pool(file, kPiece, 2);
	bool compressed = false;
	const auto start = std::chrono::steady_clock::now();
	for (size_t position = 0; position < size; position += kRequest) {
		if (!connection.Send(5,
				read_request(static_cast<int64_t>(position), kRequest))) {
			return 0;
		}
		do {
			std::vector<uint8_t> payload = pool.Buffer();
			if (!connection.ReadRaw(&status, &more, &compressed, &payload)
				|| status != 0) {
				return 0;
			}
			pool.Add(std::move(payload), compressed);
		} while (more != 0);
	}
	const size_t received = pool.Finish();
	const double seconds = seconds_since(start);
	return received == size ? size / seconds / 1e6 : 0;
}

template <typename Measure>
double
best_of(Measure measure)
{
	double best = 0;
	for (int i = 0; i < kRuns; i++)
		best = std::max(best, measure());
	return best;
}

}  // namespace

int
bench_fread(size_t mebibytes)
{
	const size_t size = mebibytes << 20;
	TTempDir dir;
	write_text_like(dir / "text", size);
	write_random(dir / "random", size);

	TServer server;
	if (!server.Start("global {\n guest_ok yes\n}\nbench {\n path " + dir.Path()
			+ "\n guest_ok yes\n}\n")) {
		fprintf(stderr, "server_bench: tamseld did not start\n");
		return 1;
	}
	// Warm the page cache so that the disk is not measured.
	fread_speed(server.Port(), "/text", size);
	fread_speed(server.Port(), "/random", size);

	double ratio = 0;
	const double tcp = best_of([&] { return raw_tcp(size); });
	const double lzo = best_of(
		[&] { return lzo_speed(dir / "text", size, &ratio); });
	const double unlzo = best_of([&] {
		return lzo_decompress_speed(dir / "text",
			std::min<size_t>(size, 256 << 20));
	});
	const double text = best_of(
		[&] { return fread_speed(server.Port(), "/text", size); });
	const double textParallel = best_of([&] {
		return fread_speed_parallel(server.Port(), "/text", dir / "text", size);
	});
	const double random = best_of(
		[&] { return fread_speed(server.Port(), "/random", size); });

	printf("fread over loopback, %zu MiB files, best of %d runs\n", mebibytes,
		kRuns);
	printf("  raw loopback TCP (64 KiB writes)   %8.0f MB/s\n", tcp);
	printf("  LZO1X-1 on the text, one core      %8.0f MB/s (ratio %.2f)\n",
		lzo, ratio);
	printf("  LZO1X safe decompression, one core %8.0f MB/s\n", unlzo);
	printf("  fread, text, client decompressing  %8.0f MB/s = %3.0f%% of LZO"
		   " (one thread)\n",
		text, 100 * text / lzo);
	printf("  fread, text-like file              %8.0f MB/s = %3.0f%% of LZO"
		   " (target 85%%; 2 decompressing threads)\n",
		textParallel, 100 * textParallel / lzo);
	printf("  fread, random file                 %8.0f MB/s = %3.0f%% of TCP"
		   " (target 80%%)\n",
		random, 100 * random / tcp);
	server.Stop();
	return 0;
}
