// The greeting, the command dispatch after the login, unreadable frames and
// requests sent before the previous answer was read.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "guest_share_suite.h"
#include "server_harness.h"
#include "test_client.h"

namespace {

// Sends protocol frames to a running server and checks the replies, their order and the log. The
// CommandsTest tests share one server and its guest share, and use the client of their base class;
// tests that break or leave a connection open their own. Code 3 lists a folder, 4 opens a file and
// 5 reads from the open file. Where several requests go out at once, the replies must be taken in
// sending order: a series for a listing or a read, a single reply for an open.
class CommandsTest : public TGuestShareSuite<CommandsTest> {
protected:
	static void SetUpTestSuite()
	{
		share = std::make_unique<TTempDir>();
		write_file(*share / "small.txt", "hello, world\n");
		write_file(*share / "big.txt", std::string(4 << 20, 'x'));
		server = std::make_unique<TServer>();
		ASSERT_TRUE(server->Start(guest_settings(share->Path())));
	}
};

TEST(GreetingTest, IsTheFirstFrame)
{
	TTempDir share;
	TServer server;
	ASSERT_TRUE(server.Start(guest_settings(share.Path(), "")));
	TTestClient client;
	ASSERT_TRUE(client.Connect(server.Port()));
	test_reply greeting;
	ASSERT_TRUE(client.ReadReply(&greeting));
	EXPECT_EQ(greeting.status, 0);
	EXPECT_EQ(greeting.compression, 0);
	EXPECT_EQ(greeting.more, 0);
	// The greeting is uncompressed, so the length on the wire is that of the text: 7 letters and 4
	// characters of version.
	EXPECT_EQ(greeting.wireLength, 11u);
	EXPECT_EQ(greeting.payload, "tamseld1.00");
	for (const uint8_t byte : greeting.reserved)
		EXPECT_EQ(byte, 0);
	// After the greeting the server must wait for the client, so a second frame would be a fault.
	EXPECT_TRUE(client.NothingArrives());
}

struct ignored_case {
	uint8_t command;
	std::string payload;
	const char* logLine;  // null: nothing is logged
};

TEST_F(CommandsTest, UnservedCodesGetNoReplyAndTheConnectionGoesOn)
{
	// Codes 1 and 2 are passed over silently, the others leave a line in the log. Code 0 carries a
	// text shaped like a login, 7 bytes long, and is still logged as unknown at this point.
	const ignored_case cases[] = {
		{1, "", nullptr},
		{2, "anything", nullptr},
		{9, "abc", "Unknown command. command = 9  data_length = 3"},
		{255, "", "Unknown command. command = 255  data_length = 0"},
		{0, "a@b@pub", "Unknown command. command = 0  data_length = 7"},
	};
	for (const ignored_case& c : cases) {
		SCOPED_TRACE(static_cast<int>(c.command));
		ASSERT_TRUE(client.SendRequest(c.command, c.payload));
		EXPECT_TRUE(client.NothingArrives());
		if (c.logLine != nullptr) {
			EXPECT_TRUE(server->WaitForLogLine(c.logLine));
		}
		// Silence alone would also fit a connection that hangs. The listing proves that the server
		// still answers, and a late reply to the ignored code would turn up in its place.
		const std::vector<test_reply> listing = client.Readdir("/");
		ASSERT_EQ(listing.size(), 1u);
		EXPECT_EQ(listing[0].status, 0);
	}
}

struct unreadable_case {
	const char* what;
	std::string bytes;
	const char* error;
};

TEST_F(CommandsTest, UnreadableRequestClosesWithoutReply)
{
	// The optional arguments of frame_bytes are the compression and the stated length. 0x10001 is
	// one more than the largest length accepted. "payload cut short" states 10 bytes but sends 3,
	// so only the end of the stream shows the fault, and the log names another error.
	const unreadable_case cases[] = {
		{"bad magic", frame_bytes(0xF5, 3, "/"), "Invalid argument"},
		{"length over the limit", frame_bytes(0xBE, 3, "", 0, 0x10001),
			"Invalid argument"},
		{"unknown compression", frame_bytes(0xBE, 3, "/", 2),
			"Invalid argument"},
		{"damaged compressed data", frame_bytes(0xBE, 3, "\x20\x00\x11", 1),
			"Invalid argument"},
		{"payload cut short", frame_bytes(0xBE, 3, "/ab", 0, 10),
			"Input/output error"},
	};
	for (const unreadable_case& c : cases) {
		SCOPED_TRACE(c.what);
		// The server closes the connection in every case, so each needs a fresh one.
		TTestClient other;
		ASSERT_TRUE(other.Connect(server->Port()));
		ASSERT_EQ(other.Login("@@pub"), 0);
		ASSERT_TRUE(other.SendRaw(c.bytes));
		// Ends the sending side only. Without it the server would go on waiting for the 7 bytes
		// that "payload cut short" lacks, while the reading side must stay open to see the server
		// close.
		shutdown(other.Fd(), SHUT_WR);
		EXPECT_TRUE(other.ClosedByPeer());
		EXPECT_TRUE(server->WaitForLogLine(
			std::string("get_command() error in mainloop(). (") + c.error
			+ ")"));
	}
}

TEST_F(CommandsTest, LargestPayloadIsRead)
{
	// 0x10000 bytes of path: read whole, then refused as a path.
	ASSERT_TRUE(client.SendRequest(3, std::string(0x10000, 'a')));
	test_reply reply;
	ASSERT_TRUE(client.ReadReply(&reply));
	EXPECT_EQ(reply.status, 2);
	// If part of the long payload had been left unread, it would be taken for the next request and
	// this listing would fail.
	EXPECT_EQ(client.Readdir("/").size(), 1u);
}

TEST_F(CommandsTest, CompressedRequestIsServed)
{
	ASSERT_TRUE(
		client.SendCompressedRequest(4, open_record_bytes("/small.txt")));
	test_reply reply;
	ASSERT_TRUE(client.ReadReply(&reply));
	EXPECT_EQ(reply.status, 0);
	// The read shows that the path was unpacked correctly and the file is really open, not just
	// that the status was 0.
	const std::vector<test_reply> data = client.Fread(0, 100);
	ASSERT_EQ(data.size(), 1u);
	EXPECT_EQ(data[0].payload, "hello, world\n");
}

TEST_F(CommandsTest, PipelinedRequestsAreAnsweredInOrder)
{
	// Each round holds three requests that are answered and one of code 1 that is not: 80
	// requests, 60 answers.
	std::string burst;
	for (int i = 0; i < 20; i++) {
		burst += frame_bytes(0xBE, 3, "/");
		burst += frame_bytes(0xBE, 4, open_record_bytes("/small.txt"));
		// Position 7 of "hello, world" is the "w", so five bytes from there are "world".
		burst += frame_bytes(0xBE, 5, read_record_bytes(7, 5));
		burst += frame_bytes(0xBE, 1, "");
	}
	ASSERT_TRUE(client.SendRaw(burst));
	for (int i = 0; i < 20; i++) {
		SCOPED_TRACE(i);
		std::vector<test_reply> series;
		ASSERT_TRUE(client.ReadSeries(&series));
		ASSERT_EQ(series.size(), 1u);
		EXPECT_EQ(series[0].status, 0);
		test_reply opened;
		ASSERT_TRUE(client.ReadReply(&opened));
		EXPECT_EQ(opened.status, 0);
		ASSERT_TRUE(client.ReadSeries(&series));
		ASSERT_EQ(series.size(), 1u);
		EXPECT_EQ(series[0].payload, "world");
	}
	EXPECT_TRUE(client.NothingArrives());
}

// 64 KiB blocks of numbered text lines and of random bytes in turn, so
// that a long read sends compressed and raw pieces alternately.
std::string
mixed_content(size_t size)
{
	std::string content;
	// The fixed start gives the same bytes on every run, so a failure can be repeated. It must not
	// be 0, because the shifts and XORs below would then yield 0 for ever.
	uint64_t state = 0x9E3779B97F4A7C15ull;
	for (int line = 0; content.size() < size;) {
		// Every round ends on a block boundary, so the size is a multiple of 0x10000 here.
		// Dividing by that gives the block's number: even blocks are text, odd ones random.
		const size_t blockEnd = content.size() + 0x10000;
		const bool text = content.size() / 0x10000 % 2 == 0;
		while (content.size() < blockEnd) {
			if (text) {
				// The line number runs on from one text block to the next, so these blocks differ
				// and a piece out of place is noticed.
				content += "line " + std::to_string(line++)
					+ " of a numbered file\n";
				continue;
			}
			state ^= state << 13;
			state ^= state >> 7;
			state ^= state << 17;
			content += static_cast<char>(state >> 56);
		}
		// The last text line usually runs past the block's end and is cut there.
		content.resize(blockEnd);
	}
	// Only whole blocks are built. For 3 MiB and 1000 bytes that makes 49, and 1000 bytes of the
	// last one remain.
	content.resize(size);
	return content;
}

// Long reply series back to back with short replies between them: every
// piece of a series is written before any reply to a later request, and the
// pieces keep their order, whether they go out compressed or raw.
TEST_F(CommandsTest, PipelinedLongReadsKeepTheirOrderAndContent)
{
	const std::string numbered = mixed_content((3 << 20) + 1000);
	write_file(*share / "numbered.txt", numbered);

	struct read_case {
		int64_t position;
		uint32_t count;
	};
	// The third read asks for 3 MiB at offset 2 MiB, where only 1 MiB and 1000 bytes are left.
	// substr shortens the expected text in the same way.
	const read_case reads[] = {{0, 1 << 20}, {12345, 700000},
		{2 << 20, 3 << 20}, {5, 1}};
	std::string burst = frame_bytes(0xBE, 4,
		open_record_bytes("/numbered.txt"));
	for (const read_case& read : reads) {
		burst += frame_bytes(0xBE, 5,
			read_record_bytes(read.position, read.count));
		// A negative position is refused with one reply of status 22, which puts a short answer
		// between two series.
		burst += frame_bytes(0xBE, 5, read_record_bytes(-1, 10));
		burst += frame_bytes(0xBE, 3, "/");
	}
	ASSERT_TRUE(client.SendRaw(burst));

	test_reply opened;
	ASSERT_TRUE(client.ReadReply(&opened));
	EXPECT_EQ(opened.status, 0);
	for (const read_case& read : reads) {
		SCOPED_TRACE(read.position);
		std::vector<test_reply> series;
		ASSERT_TRUE(client.ReadSeries(&series));
		EXPECT_EQ(joined_payload(series),
			numbered.substr(static_cast<size_t>(read.position), read.count));
		// This read starts on a block boundary: its first piece is text and gets smaller by
		// compression, its second is random and goes out raw.
		if (read.position == 0) {
			EXPECT_EQ(series.at(0).compression, 1);
			EXPECT_EQ(series.at(1).compression, 0);
		}
		test_reply refused;
		ASSERT_TRUE(client.ReadReply(&refused));
		EXPECT_EQ(refused.status, 22);
		ASSERT_TRUE(client.ReadSeries(&series));
		EXPECT_EQ(series.back().more, 0);
		std::vector<listing_entry> entries;
		EXPECT_TRUE(parse_listing(series.front().payload, &entries));
	}
	EXPECT_TRUE(client.NothingArrives());
}

TEST_F(CommandsTest, PeerLeavingInTheMiddleOfAReplyDoesNotStopTheServer)
{
	for (int i = 0; i < 5; i++) {
		TTestClient leaver;
		ASSERT_TRUE(leaver.Connect(server->Port()));
		ASSERT_EQ(leaver.Login("@@pub"), 0);
		ASSERT_EQ(leaver.Fopen("/big.txt"), 0);
		ASSERT_TRUE(leaver.SendRequest(5, read_record_bytes(0, 4 << 20)));
		test_reply first;
		// Waiting for one reply makes sure that the server has begun to send before the client
		// leaves.
		ASSERT_TRUE(leaver.ReadReply(&first));
		// Close with unread data: the server's next writes fail with EPIPE
		// or a reset.
		leaver.Close();
	}
	// A new login and listing show that the server outlived all five broken connections.
	TTestClient after;
	ASSERT_TRUE(after.Connect(server->Port()));
	ASSERT_EQ(after.Login("@@pub"), 0);
	EXPECT_EQ(after.Readdir("/").size(), 1u);
}

TEST_F(CommandsTest, PeerClosingAfterLoginIsLogged)
{
	TTestClient other;
	ASSERT_TRUE(other.Connect(server->Port()));
	ASSERT_EQ(other.Login("@@pub"), 0);
	ASSERT_EQ(other.Fopen("/small.txt"), 0);
	other.Close();
	// A peer that leaves between two requests is logged with the same error as a payload cut
	// short.
	EXPECT_TRUE(server->WaitForLogLine(
		"get_command() error in mainloop(). (Input/output error)"));
}

}  // namespace
