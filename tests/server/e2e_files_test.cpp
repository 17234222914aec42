// fopen and fread: malformed requests, piece sizes and flags, compression,
// positions beyond 4 GiB, and the log lines of a read.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "guest_share_suite.h"
#include "server_harness.h"
#include "test_client.h"

namespace {

// Opens and reads files of a guest share through a running server and checks status, piece sizes,
// compression, content and log lines. One share and one server, set up by SetUpTestSuite, serve
// the whole suite, so tests that add a pipe, a socket or a sparse file remove it again.
// client.Fopen and client.Fread build their requests themselves, while SendOpen and SendRead pass
// on a payload as given, malformed or not. A read refers to the file last opened on the
// connection, so the order of calls matters.
constexpr int64_t kGiB = 1LL << 30;

// Repeats the words and cuts them at size, so a shorter text is the beginning of a longer one:
// text_like(5) equals the first five bytes of the file "100". The repetition also makes it
// compress well.
std::string
text_like(size_t size)
{
	static const char kWords[] =
		"the quick brown fox jumps over the lazy "
		"dog while a server sends its pieces to the client\n";
	std::string out;
	while (out.size() < size)
		out += kWords;
	out.resize(size);
	return out;
}

class FilesTest : public TGuestShareSuite<FilesTest> {
protected:
	static void SetUpTestSuite()
	{
		share = std::make_unique<TTempDir>();
		const TTempDir& s = *share;
		write_file(s / "100", text_like(100));
		// Exactly one full piece. The next file takes two full pieces and 18928 bytes, and those
		// of 200000 bytes take three and 3392.
		write_file(s / "64k", text_like(65536));
		write_file(s / "150000", text_like(150000));
		write_file(s / "random", random_bytes(200000, 4989));
		write_file(s / "text", text_like(200000));
		write_file(s / "other", "another file");
		make_dir(s / "folder");
		server = std::make_unique<TServer>();
		ASSERT_TRUE(server->Start(guest_settings(s.Path())));
	}

	// Returns the status of the single reply, which must carry no data and announce no further
	// piece; -1 means that the exchange itself failed.
	int SendOpen(const std::string& payload)
	{
		test_reply reply;
		if (!client.SendRequest(4, payload) || !client.ReadReply(&reply))
			return -1;
		EXPECT_EQ(reply.payload, "");
		EXPECT_EQ(reply.more, 0);
		return reply.status;
	}

	// Reads the series to its end but accepts only one reply, as a refusal has. The payload is
	// dropped, so tests that need the data use client.Fread.
	int SendRead(const std::string& payload)
	{
		std::vector<test_reply> series;
		if (!client.SendRequest(5, payload) || !client.ReadSeries(&series))
			return -1;
		EXPECT_EQ(series.size(), 1u);
		return series.back().status;
	}
};

TEST_F(FilesTest, MalformedRequestsAreRefusedWith22)
{
	EXPECT_EQ(SendRead(read_record_bytes(0, 10)), 22)
		<< "fread before any fopen";

	ASSERT_EQ(client.Fopen("/100"), 0);
	// The header takes 8 bytes, so the record for "/100" has 12. Cut to 11 it announces four path
	// bytes and brings three; with the "x" it brings five.
	const struct {
		const char* what;
		std::string payload;
	} opens[] = {
		{"no path (8 bytes)", open_record_bytes("")},
		{"shorter than the header", std::string(5, '\0')},
		{"L longer than the path", open_record_bytes("/100").substr(0, 11)},
		{"L shorter than the path", open_record_bytes("/100") + "x"},
	};
	for (const auto& c : opens) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(SendOpen(c.payload), 22);
		// The file open before is closed, whatever the outcome.
		EXPECT_EQ(SendRead(read_record_bytes(0, 10)), 22);
		// Gives the next case an open file to lose, and after the last case leaves /100 open for
		// the reads below.
		ASSERT_EQ(client.Fopen("/100"), 0);
	}

	// A valid record has 12 bytes. The negative positions have the right length and are refused
	// for their value; INT64_MIN is the one that cannot be negated in 64 bits.
	const struct {
		const char* what;
		std::string payload;
	} reads[] = {
		{"11 bytes", read_record_bytes(0, 10).substr(0, 11)},
		{"13 bytes", read_record_bytes(0, 10) + "x"},
		{"empty", ""},
		{"negative position", read_record_bytes(-1, 10)},
		{"most negative position", read_record_bytes(INT64_MIN, 10)},
	};
	// /100 is open throughout, so 22 comes from the payload and not from a missing fopen.
	for (const auto& c : reads) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(SendRead(c.payload), 22);
	}
	// The open file is untouched by refused reads.
	const std::vector<test_reply> data = client.Fread(0, 5);
	ASSERT_EQ(data.size(), 1u);
	EXPECT_EQ(data[0].payload, text_like(5));
}

TEST_F(FilesTest, FailedOpenLeavesNoOpenFile)
{
	const struct {
		const char* path;
		int status;
	} cases[] = {
		{"/missing", 2},
		{"/../outside", 2},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.path);
		// Without a file open beforehand, the 22 below would not show that the failed fopen closed
		// it.
		ASSERT_EQ(client.Fopen("/100"), 0);
		EXPECT_EQ(client.Fopen(c.path), c.status);
		EXPECT_EQ(SendRead(read_record_bytes(0, 10)), 22);
	}
	// A folder opens (it is no file of a listing, but readable as a name);
	// reading it fails with the system's error.
	ASSERT_EQ(client.Fopen("/folder"), 0);
	const std::vector<test_reply> data = client.Fread(0, 10);
	ASSERT_EQ(data.size(), 1u);
	EXPECT_EQ(data[0].status, EISDIR);
}

TEST_F(FilesTest, NamedPipeOpensWithoutAWriter)
{
	const std::string path = *share / "pipe";
	// A plain open of a pipe for reading blocks until a writer opens it, and here none ever does.
	ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
	// Without a writer the open must not wait; a pipe has no position.
	EXPECT_EQ(client.Fopen("/pipe"), 0);
	EXPECT_EQ(SendRead(read_record_bytes(0, 10)), 22);
	unlink(path.c_str());
}

TEST_F(FilesTest, OpenFailureSendsTheSystemError)
{
	// A socket in the share resolves like a file but cannot be opened.
	const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
	sockaddr_un address{};
	address.sun_family = AF_UNIX;
	const std::string path = *share / "socket";
	// Strictly less, because the copy below includes the terminating zero byte.
	ASSERT_LT(path.size(), sizeof(address.sun_path));
	memcpy(address.sun_path, path.c_str(), path.size() + 1);
	// Binding is enough to create the name in the share; nobody needs to listen, as open() on a
	// socket fails with ENXIO.
	ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address),
				  sizeof(address)),
		0);

	EXPECT_EQ(client.Fopen("/socket"), ENXIO);
	EXPECT_EQ(SendRead(read_record_bytes(0, 10)), 22);
	EXPECT_TRUE(server->WaitForLogLine(
		"fopen failed. " + std::string(strerror(ENXIO))));
	close(sock);
	// Closing a bound socket leaves its name in the folder.
	unlink(path.c_str());
}

struct read_case {
	const char* file;
	int64_t position;
	uint32_t count;
	std::vector<size_t> pieces;  // every piece but the last has flag 1
};

TEST_F(FilesTest, ReadsComeInPiecesOfUpTo64KiB)
{
	// A series ends when the count is used up or a piece falls short. Reading 65536 bytes of /64k
	// uses up the count in one piece; asking for 65537 leaves one byte wanted after a full piece,
	// so an empty one follows. From position 1 the piece has 65535 bytes and ends the series at
	// once. Reads at or past the end, or of no bytes, still get one empty piece.
	const read_case cases[] = {
		{"/100", 40, 100, {60}},
		{"/100", 0, 100, {100}},
		{"/100", 0, 0, {0}},
		{"/100", 99, 0, {0}},
		{"/100", 100, 10, {0}},
		{"/100", 5000, 10, {0}},
		{"/64k", 0, 65536, {65536}},
		{"/64k", 0, 65537, {65536, 0}},
		{"/64k", 0, 131072, {65536, 0}},
		{"/64k", 1, 65536, {65535}},
		{"/150000", 0, 0xFFFFFFFF, {65536, 65536, 18928}},
		{"/150000", 1000, 70000, {65536, 4464}},
		{"/150000", 149999, 70000, {1}},
	};
	for (const read_case& c : cases) {
		SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.position)
			+ " count " + std::to_string(c.count));
		ASSERT_EQ(client.Fopen(c.file), 0);
		const std::vector<test_reply> series = client.Fread(c.position,
			c.count);
		ASSERT_EQ(series.size(), c.pieces.size());
		for (size_t i = 0; i < series.size(); i++) {
			EXPECT_EQ(series[i].status, 0);
			EXPECT_EQ(series[i].payload.size(), c.pieces[i]);
			EXPECT_EQ(series[i].more, i + 1 < series.size() ? 1 : 0);
		}
		const std::string whole = read_file(*share / (c.file + 1));
		// substr throws when it starts past the end. Position 5000 in the 100-byte file becomes
		// 100, which leaves an empty string.
		const size_t from = std::min<size_t>(c.position, whole.size());
		EXPECT_EQ(joined_payload(series),
			whole.substr(from, std::min<size_t>(c.count, whole.size() - from)));
	}
}

// The server threads that write a connection's replies beside it.
int
count_reply_senders(pid_t server)
{
	int count = 0;
	const std::string tasks = "/proc/" + std::to_string(server) + "/task";
	for (const auto& task : std::filesystem::directory_iterator(tasks)) {
		// The kernel ends the name in comm with a newline, so the comparison needs it too.
		if (read_file((task.path() / "comm").string()) == "reply sender\n")
			count++;
	}
	return count;
}

TEST_F(FilesTest, OnlyASeriesOfPiecesStartsAReplySender)
{
	// The connections of earlier tests end with their senders.
	ASSERT_TRUE(
		wait_until([&] { return count_reply_senders(server->Pid()) == 0; }));
	ASSERT_EQ(client.Fopen("/text"), 0);
	EXPECT_EQ(client.Fread(0, 65536).size(), 1u);
	EXPECT_EQ(client.Fread(100, 10).size(), 1u);
	EXPECT_EQ(count_reply_senders(server->Pid()), 0);
	// The sender stays after its series has been read, so the check for none has to come before
	// this read.
	EXPECT_EQ(client.Fread(0, 200000).size(), 4u);
	EXPECT_EQ(count_reply_senders(server->Pid()), 1);
}

TEST_F(FilesTest, TextIsCompressedAndRandomDataIsNot)
{
	const struct {
		const char* file;
		uint8_t compression;
	} cases[] = {
		{"/text", 1},
		{"/random", 0},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.file);
		ASSERT_EQ(client.Fopen(c.file), 0);
		const std::vector<test_reply> series = client.Fread(0, 200000);
		ASSERT_EQ(series.size(), 4u);
		for (const test_reply& piece : series) {
			// Checked on each piece, including the last one of only 3392 bytes.
			EXPECT_EQ(piece.compression, c.compression);
			if (c.compression == 1) {
				EXPECT_LT(piece.wireLength, piece.payload.size());
			} else {
				EXPECT_EQ(piece.wireLength, piece.payload.size());
			}
		}
		EXPECT_EQ(joined_payload(series), read_file(*share / (c.file + 1)));
	}
}

TEST_F(FilesTest, EachOpenReplacesTheOpenFileAndPositionsAreNotKept)
{
	ASSERT_EQ(client.Fopen("/100"), 0);
	ASSERT_EQ(client.Fopen("/other"), 0);
	std::vector<test_reply> data = client.Fread(0, 100);
	ASSERT_EQ(data.size(), 1u);
	EXPECT_EQ(data[0].payload, "another file");
	data = client.Fread(8, 100);
	ASSERT_EQ(data.size(), 1u);
	EXPECT_EQ(data[0].payload, "file");
	// Going back after a read that reached the end: a position counted from there would find
	// nothing.
	data = client.Fread(0, 7);
	ASSERT_EQ(data.size(), 1u);
	EXPECT_EQ(data[0].payload, "another");
}

TEST_F(FilesTest, PositionsAbove4GiBReachTheirPlace)
{
	const std::string path = *share / "sparse";
	const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	ASSERT_GE(fd, 0);
	// The file is one large hole that takes hardly any disk space and reads as zeros.
	ASSERT_EQ(ftruncate(fd, 5 * kGiB), 0);
	// Cut to 32 bits this would be 12345, inside the hole, and the read would return zeros instead
	// of MARK.
	const int64_t marker = 4 * kGiB + 12345;
	ASSERT_EQ(pwrite(fd, "MARK", 4, marker), 4);
	ASSERT_EQ(pwrite(fd, "END", 3, 5 * kGiB - 3), 3);
	close(fd);

	ASSERT_EQ(client.Fopen("/sparse"), 0);
	const struct {
		int64_t position;
		uint32_t count;
		std::string expected;
	} cases[] = {
		{marker - 2, 8, std::string(2, '\0') + "MARK" + std::string(2, '\0')},
		{marker, 4, "MARK"},
		{5 * kGiB - 3, 100, "END"},
		{5 * kGiB, 100, ""},
		{4 * kGiB, 3, std::string(3, '\0')},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.position);
		const std::vector<test_reply> data = client.Fread(c.position, c.count);
		ASSERT_EQ(data.size(), 1u);
		EXPECT_EQ(data[0].status, 0);
		EXPECT_EQ(data[0].payload, c.expected);
	}
	unlink(path.c_str());
}

TEST_F(FilesTest, ReadsWriteTheirLogLines)
{
	ASSERT_EQ(client.Fopen("/100"), 0);
	ASSERT_EQ(client.Fread(40, 100).size(), 1u);
	EXPECT_EQ(client.Fopen("/missing"), 2);
	ASSERT_EQ(client.Fopen("/100"), 0);
	ASSERT_EQ(client.Fread(0, 0).size(), 1u);
	ASSERT_TRUE(server->WaitForLogLine("0 0 0"));

	const std::vector<std::string> lines = server->LogLines();
	std::string freadLine;
	for (const std::string& line : lines) {
		// The value after 0x is not known beforehand, so the line is found by its beginning and
		// the whole of it is expected below.
		if (line.rfind("fread 40 100 0x", 0) == 0)
			freadLine = line;
	}
	EXPECT_FALSE(freadLine.empty());
	// Position 40 of 100 bytes leaves 60: the first read gets them, the second, with 60 in hand,
	// gets 0, and the closing line names 60 of the 100 wanted.
	EXPECT_TRUE(has_in_order(lines,
		{
			"fopen " + (*share / "100"),
			freadLine,
			"read 100 0",
			"read len = 60",
			"read 100 60",
			"read len = 0",
			"0 60 100",
			"fopen " + (*share / "100"),
			"0 0 0",
		}));
}

}  // namespace
