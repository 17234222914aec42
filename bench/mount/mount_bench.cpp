// Helpers of the mount benchmarks: make the data sets, and read a file from
// start to end timing it.
//   mount_bench text FILE BYTES        text-like data (words and lines)
//   mount_bench random FILE BYTES      random data, which does not compress
//   mount_bench folder DIR COUNT       COUNT empty files in DIR
//   mount_bench tree DIR COUNT BYTES   COUNT files of BYTES in subfolders of 100
//   mount_bench texts DIR COUNT BYTES  the same with text-like files
//   mount_bench read FILE [BUFFER]     prints "BYTES SECONDS MB/s"
//   mount_bench iops FILE COUNT        COUNT reads of 4 KiB at random places;
//                                      prints "READS SECONDS IOPS P50_US P99_US"
//   mount_bench ratio FILE             how much LZO1X-1 shrinks the file in
//                                      the server's pieces of 64 KiB, frame
//                                      headers counted; prints "BYTES WIRE RATIO"
#include <fcntl.h>
#include <lzo/lzo1x.h>
#include <sys/types.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "timed_read.h"

namespace {

constexpr size_t kChunk = 1 << 20;

const char* const kWords[] = {
	"the",
	"of",
	"and",
	"to",
	"in",
	"a",
	"is",
	"that",
	"for",
	"it",
	"as",
	"was",
	"with",
	"be",
	"by",
	"on",
	"not",
	"he",
	"this",
	"are",
	"or",
	"his",
	"from",
	"at",
	"which",
	"but",
	"have",
	"an",
	"had",
	"they",
	"you",
	"were",
	"their",
	"one",
	"all",
	"we",
	"can",
	"her",
	"has",
	"there",
	"been",
	"if",
	"more",
	"when",
	"will",
	"would",
	"who",
	"so",
	"no",
	"server",
	"share",
	"folder",
	"listing",
	"volume",
	"kernel",
	"request",
	"reply",
	"network",
	"machine",
	"connection",
	"password",
	"settings",
	"thread",
	"buffer",
	"compressed",
	"directory",
	"attribute",
	"mount",
	"reading",
	"writing",
	"between",
	"through",
	"several",
	"because",
	"without",
	"another",
	"number",
	"system",
	"program",
	"question",
	"government",
	"national",
	"important",
	"children",
	"something",
	"information",
	"development",
	"different",
	"following",
	"together",
	"possible",
	"business",
	"however",
	"example",
	"political",
	"experience",
	"interest",
	"community",
	"thousand",
	"themselves",
	"evening",
	"morning",
	"language",
	"remember",
	"understand",
	"certainly",
	"probably",
	"1999",
	"2001",
	"42",
	"3.14",
	"(see",
	"below)",
	"--",
	"e.g.",
	"i.e.",
};

int
fail(const std::string& message)
{
	fprintf(stderr, "mount_bench: %s\n", message.c_str());
	return 1;
}

bool
write_all(int fd, const char* data, size_t length)
{
	while (length > 0) {
		const ssize_t written = write(fd, data, length);
		if (written <= 0)
			return false;
		data += written;
		length -= static_cast<size_t>(written);
	}
	return true;
}

template <typename Fill>
int
make_file(const char* path, long long bytes, Fill fill)
{
	const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (fd < 0)
		return fail(std::string("cannot create ") + path);
	std::string chunk;
	long long left = bytes;
	while (left > 0) {
		chunk.clear();
		fill(&chunk, static_cast<size_t>(std::min<long long>(left, kChunk)));
		if (!write_all(fd, chunk.data(), chunk.size()))
			return fail(std::string("cannot write ") + path);
		left -= static_cast<long long>(chunk.size());
	}
	close(fd);
	return 0;
}

// Words in a Zipf-like choice (common words far more often than rare ones),
// in lines of 40 to 100 characters.
class TTextMaker {
public:
	explicit TTextMaker(unsigned seed)
		: fGenerator(seed),
		  fLineLength(40, 100)
	{
		std::vector<double> weights;
		for (size_t i = 0; i < std::size(kWords); i++)
			weights.push_back(1.0 / static_cast<double>(i + 1));
		fWord = std::discrete_distribution<size_t>(weights.begin(),
			weights.end());
		fLimit = fLineLength(fGenerator);
	}

	void Fill(std::string* chunk, size_t size)
	{
		while (chunk->size() < size) {
			const char* next = kWords[fWord(fGenerator)];
			chunk->append(next);
			fColumn += std::strlen(next);
			if (static_cast<int>(fColumn) >= fLimit) {
				chunk->push_back('\n');
				fColumn = 0;
				fLimit = fLineLength(fGenerator);
			} else {
				chunk->push_back(' ');
				fColumn++;
			}
		}
		chunk->resize(size);
	}

private:
	std::mt19937 fGenerator;
	std::discrete_distribution<size_t> fWord;
	std::uniform_int_distribution<int> fLineLength;
	size_t fColumn = 0;
	int fLimit = 0;
};

int
make_text(const char* path, long long bytes)
{
	TTextMaker maker(1);
	return make_file(path, bytes,
		[&](std::string* chunk, size_t size) { maker.Fill(chunk, size); });
}

int
make_random(const char* path, long long bytes)
{
	std::mt19937_64 generator(2);
	return make_file(path, bytes, [&](std::string* chunk, size_t size) {
		chunk->resize((size + 7) / 8 * 8);
		for (size_t i = 0; i < chunk->size(); i += 8) {
			const uint64_t value = generator();
			std::memcpy(chunk->data() + i, &value, 8);
		}
		chunk->resize(size);
	});
}

int
make_folder(const char* dir, long count)
{
	mkdir(dir, 0755);
	for (long i = 0; i < count; i++) {
		char name[64];
		snprintf(name, sizeof(name), "/entry-%06ld.dat", i);
		const int fd = open((std::string(dir) + name).c_str(),
			O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (fd < 0)
			return fail(std::string("cannot create files in ") + dir);
		close(fd);
	}
	return 0;
}

// COUNT files of BYTES in subfolders of 100, their contents from fill.
template <typename Fill>
int
make_tree(const char* dir, long count, long bytes, Fill fill)
{
	mkdir(dir, 0755);
	std::string content;
	for (long i = 0; i < count; i++) {
		const std::string sub = std::string(dir) + "/d"
			+ std::to_string(i / 100);
		if (i % 100 == 0)
			mkdir(sub.c_str(), 0755);
		content.clear();
		fill(&content, static_cast<size_t>(bytes));
		const std::string path = sub + "/f" + std::to_string(i) + ".txt";
		const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (fd < 0 || !write_all(fd, content.data(), content.size()))
			return fail("cannot write " + path);
		close(fd);
	}
	return 0;
}

int
make_letters_tree(const char* dir, long count, long bytes)
{
	std::mt19937 generator(3);
	return make_tree(dir, count, bytes, [&](std::string* content, size_t size) {
		for (size_t i = 0; i < size; i++)
			content->push_back(static_cast<char>('a' + generator() % 26));
	});
}

int
make_text_tree(const char* dir, long count, long bytes)
{
	TTextMaker maker(4);
	return make_tree(dir, count, bytes,
		[&](std::string* content, size_t size) { maker.Fill(content, size); });
}

int
read_file(const char* path, size_t bufferSize)
{
	const int fd = open(path, O_RDONLY);
	if (fd < 0)
		return fail(std::string("cannot open ") + path);
	return timed_read_to_end(fd, bufferSize, path);
}

// Reads of 4 KiB at block boundaries chosen at random over the whole file,
// one after the other, the kernel told not to read ahead.
int
random_reads(const char* path, long count)
{
	constexpr size_t kBlock = 4096;
	const int fd = open(path, O_RDONLY);
	struct stat info {};
	if (fd < 0 || fstat(fd, &info) != 0
		|| info.st_size < static_cast<off_t>(kBlock))
		return fail(std::string("cannot open ") + path);
	posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
	std::mt19937_64 generator(5);
	std::uniform_int_distribution<off_t> block(0, info.st_size / kBlock - 1);
	std::vector<double> latencies;
	char buffer[kBlock];
	const auto start = std::chrono::steady_clock::now();
	for (long i = 0; i < count; i++) {
		const auto before = std::chrono::steady_clock::now();
		if (pread(fd, buffer, kBlock, block(generator) * kBlock)
			!= static_cast<ssize_t>(kBlock)) {
			close(fd);
			return fail(std::string("read error on ") + path);
		}
		latencies.push_back(std::chrono::duration<double, std::micro>(
			std::chrono::steady_clock::now() - before)
								.count());
	}
	const double seconds = std::chrono::duration<double>(
		std::chrono::steady_clock::now() - start)
							   .count();
	close(fd);
	std::sort(latencies.begin(), latencies.end());
	const auto at = [&](double fraction) {
		return latencies[static_cast<size_t>(
			fraction * static_cast<double>(latencies.size() - 1))];
	};
	printf("%ld %.3f %.0f %.0f %.0f\n", count, seconds, count / seconds,
		at(0.5), at(0.99));
	return 0;
}

// The bytes a file takes on the wire: each piece of 64 KiB compressed on its
// own, sent as it is when that does not make it smaller, with its header.
int
wire_ratio(const char* path)
{
	constexpr size_t kPiece = 0x10000;
	constexpr size_t kHeader = 12;
	const int fd = open(path, O_RDONLY);
	if (fd < 0 || lzo_init() != LZO_E_OK)
		return fail(std::string("cannot open ") + path);
	std::vector<unsigned char> piece(kPiece);
	std::vector<unsigned char> packed(kPiece + kPiece / 16 + 64 + 3);
	std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
	long long plain = 0;
	long long wire = 0;
	for (;;) {
		size_t got = 0;
		while (got < kPiece) {
			const ssize_t n = read(fd, piece.data() + got, kPiece - got);
			if (n <= 0)
				break;
			got += static_cast<size_t>(n);
		}
		if (got == 0)
			break;
		lzo_uint length = 0;
		if (lzo1x_1_compress(piece.data(), got, packed.data(), &length,
				work.data())
				!= LZO_E_OK
			|| length >= got) {
			length = got;
		}
		plain += static_cast<long long>(got);
		wire += static_cast<long long>(length + kHeader);
	}
	close(fd);
	printf("%lld %lld %.3f\n", plain, wire,
		wire > 0 ? static_cast<double>(plain) / static_cast<double>(wire)
				 : 0.0);
	return 0;
}

}  // namespace

int
main(int argc, char** argv)
{
	const std::string what = argc > 1 ? argv[1] : "";
	if (what == "text" && argc == 4)
		return make_text(argv[2], atoll(argv[3]));
	if (what == "random" && argc == 4)
		return make_random(argv[2], atoll(argv[3]));
	if (what == "folder" && argc == 4)
		return make_folder(argv[2], atol(argv[3]));
	if (what == "tree" && argc == 5)
		return make_letters_tree(argv[2], atol(argv[3]), atol(argv[4]));
	if (what == "texts" && argc == 5)
		return make_text_tree(argv[2], atol(argv[3]), atol(argv[4]));
	if (what == "ratio" && argc == 3)
		return wire_ratio(argv[2]);
	if (what == "iops" && argc == 4 && atol(argv[3]) > 0)
		return random_reads(argv[2], atol(argv[3]));
	if (what == "read" && (argc == 3 || argc == 4))
		return read_file(argv[2],
			argc == 4 ? static_cast<size_t>(atol(argv[3])) : kChunk);
	const bool help = what == "--help" || what == "-h";
	fprintf(help ? stdout : stderr,
		"Usage: mount_bench text FILE BYTES | random FILE BYTES |\n"
		"       folder DIR COUNT | tree DIR COUNT BYTES | texts DIR COUNT BYTES |\n"
		"       read FILE [BUFFER] | iops FILE COUNT | ratio FILE\n");
	return help ? 0 : 2;
}
