/*
 * Reads files through the add-on's operation table and checks both the bytes that come back and
 * the traffic the peer recorded. The first half runs against a whole fake share, the second
 * against scripts that decide how each file connection answers. Opening a file only makes a
 * cookie; the first read takes a connection, sends the open and the read together, and later reads
 * on that cookie go on from there. The mount itself uses two connections, so the first file
 * connection has index 2 and a total of 3 means that one was enough. Requests(4) holds the opens
 * and Requests(5) the reads.
 */
#include "share_fixture.h"

#include <WireByteOrder.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// The i * 7 part repeats every 256 bytes, and i / 251 shifts it slowly, so a block put in the
// wrong place shows up: byte 0 is 0, while byte 65536 is 261 & 0xff = 5.
bytes
pattern(size_t size)
{
	bytes data(size);
	for (size_t i = 0; i < size; i++)
		data[i] = static_cast<uint8>((i * 7 + i / 251) & 0xff);
	return data;
}

// Three blocks of 65536 bytes and a short rest of 1000, so the end of the file does not fall on a
// block boundary.
const size_t kBigSize = 3 * 65536 + 1000;

class FileReading : public TShareTest {
protected:
	void Describe() override
	{
		// The name "gone" is listed here but gets no content below, so a lookup finds it and the
		// server then refuses to open it. The other sizes match the contents.
		fShare.directories["/"] = {
			{40, 0100644, 5, "small.txt"},
			{41, 0100644, static_cast<int64>(kBigSize), "big.bin"},
			{42, 040755, 0, "docs"},
			{43, 0100644, 3, "gone"},
			{44, 0100644, 0, "empty"},
		};
		fShare.directories["/docs"] = {{50, 0100644, 3, "b.txt"}};
		fShare.files["/small.txt"] = {'h', 'e', 'l', 'l', 'o'};
		fShare.files["/big.bin"] = pattern(kBigSize);
		fShare.files["/docs/b.txt"] = {'b', 'b', 'b'};
		fShare.files["/empty"] = {};
	}

	void* OpenFile(void* node, int mode = 0)
	{
		void* cookie = nullptr;
		EXPECT_EQ(B_OK, addon_ops().open(Volume(), node, mode, &cookie));
		return cookie;
	}

	// The cookie is closed first and then freed; it must not be used after this.
	void CloseFile(void* node, void* cookie)
	{
		EXPECT_EQ(B_OK, addon_ops().close(Volume(), node, cookie));
		EXPECT_EQ(B_OK, addon_ops().free_cookie(Volume(), node, cookie));
	}
};

TEST_F(FileReading, ReadsInPiecesAnswerOneRequest)
{
	void* const node = Lookup("/big.bin");
	ASSERT_NE(nullptr, node);
	void* const cookie = OpenFile(node);
	bytes data;
	EXPECT_EQ(B_OK, Read(node, cookie, 0, kBigSize, &data));
	EXPECT_EQ(fShare.files["/big.bin"], data);
	// All 197608 bytes were asked for at once, however many replies carried them.
	EXPECT_EQ(1u, fPeer->Requests(5).size());
	CloseFile(node, cookie);
}

TEST_F(FileReading, PositionsAndLengths)
{
	struct read_case {
		int64 pos;
		size_t wanted;
		size_t got;
	};
	// A read that crosses the end is cut short (5 bytes, from 3, gives 2), and one that starts at
	// or behind the end succeeds with nothing.
	const read_case cases[] = {
		{0, 5, 5},
		{1, 3, 3},
		{3, 10, 2},
		{5, 10, 0},
		{100, 10, 0},
		{0, 0, 0},
	};
	void* const node = Lookup("/small.txt");
	ASSERT_NE(nullptr, node);
	void* const cookie = OpenFile(node);
	const bytes& file = fShare.files["/small.txt"];
	for (const read_case& test : cases) {
		bytes data;
		EXPECT_EQ(B_OK, Read(node, cookie, test.pos, test.wanted, &data))
			<< "at " << test.pos;
		ASSERT_EQ(test.got, data.size()) << "at " << test.pos;
		// Position 100 lies outside the 5-byte file, so an iterator may be formed only when bytes
		// were expected.
		if (test.got > 0) {
			EXPECT_TRUE(
				std::equal(data.begin(), data.end(), file.begin() + test.pos));
		}
	}
	// One connection, one open, one read request per read.
	EXPECT_EQ(1u, fPeer->Requests(4).size());
	// Six reads, six requests: the empty read and those past the end are put to the server as
	// well.
	EXPECT_EQ(std::size(cases), fPeer->Requests(5).size());
	CloseFile(node, cookie);
}

TEST_F(FileReading, TheOpenRequestCarriesModeAndPath)
{
	void* const node = Lookup("/docs/b.txt");
	ASSERT_NE(nullptr, node);
	void* const cookie = OpenFile(node, 0x42);
	// Opening alone talks to nobody.
	EXPECT_EQ(2, fPeer->CountConnections());
	bytes data;
	EXPECT_EQ(B_OK, Read(node, cookie, 0, 3, &data));
	EXPECT_EQ((bytes{'b', 'b', 'b'}), data);
	EXPECT_EQ(3, fPeer->CountConnections());

	const std::vector<peer_request> opens = fPeer->Requests(4);
	ASSERT_EQ(1u, opens.size());
	const std::string path = "/docs/b.txt";
	// Two 32-bit little-endian numbers, the mode and the path length, then the path without a NUL:
	// 8 + 11 = 19 bytes.
	ASSERT_EQ(8 + path.size(), opens[0].payload.size());
	EXPECT_EQ(0x42u, get_le32(opens[0].payload.data()));
	EXPECT_EQ(path.size(), get_le32(opens[0].payload.data() + 4));
	EXPECT_EQ(path,
		std::string(opens[0].payload.begin() + 8, opens[0].payload.end()));
	const std::vector<peer_request> reads = fPeer->Requests(5);
	ASSERT_EQ(1u, reads.size());
	// A 64-bit position followed by a 32-bit length.
	EXPECT_EQ(12u, reads[0].payload.size());
	CloseFile(node, cookie);
}

TEST_F(FileReading, TwoOpensTwoConnections)
{
	void* const node = Lookup("/small.txt");
	ASSERT_NE(nullptr, node);
	void* const first = OpenFile(node);
	void* const second = OpenFile(node);
	bytes data;
	EXPECT_EQ(B_OK, Read(node, first, 0, 5, &data));
	EXPECT_EQ(B_OK, Read(node, second, 1, 2, &data));
	EXPECT_EQ((bytes{'e', 'l'}), data);
	// Two files in use at once: a spare may be logged in besides.
	EXPECT_GE(fPeer->CountConnections(), 4);
	EXPECT_EQ(2u, fPeer->Requests(4).size());
	CloseFile(node, first);
	CloseFile(node, second);
}

TEST_F(FileReading, AFileGoneFromTheServerFailsWithoutASecondOpen)
{
	void* const node = Lookup("/gone");
	ASSERT_NE(nullptr, node);
	void* const cookie = OpenFile(node);
	bytes data;
	EXPECT_EQ(B_ENTRY_NOT_FOUND, Read(node, cookie, 0, 3, &data));
	EXPECT_TRUE(data.empty());
	// The cookie remembers the refusal and gives the same error again; the counts below show that
	// no second open was sent.
	EXPECT_EQ(B_ENTRY_NOT_FOUND, Read(node, cookie, 0, 3, &data));
	EXPECT_TRUE(data.empty());
	EXPECT_EQ(1u, fPeer->Requests(4).size());
	EXPECT_EQ(3, fPeer->CountConnections());
	CloseFile(node, cookie);

	// The refused read behind the open was read and dropped: the next file
	// on the same connection gets its own answer.
	void* const small = Lookup("/small.txt");
	void* const next = OpenFile(small);
	EXPECT_EQ(B_OK, Read(small, next, 0, 5, &data));
	EXPECT_EQ((bytes{'h', 'e', 'l', 'l', 'o'}), data);
	CloseFile(small, next);
	EXPECT_EQ(3, fPeer->CountConnections());
}

TEST_F(FileReading, TheRootHasNoFileCookie)
{
	// Starts out non-null, pointing at itself, so the null found afterwards must have been stored
	// by open.
	void* cookie = &cookie;
	EXPECT_EQ(B_OK, addon_ops().open(Volume(), Root(), 0, &cookie));
	EXPECT_EQ(nullptr, cookie);
	size_t length = 4;
	char buffer[4];
	EXPECT_EQ(B_BAD_VALUE,
		addon_ops().read(Volume(), Root(), nullptr, 0, buffer, &length));
	// A refused call leaves the caller's length as it was.
	EXPECT_EQ(4u, length);
	EXPECT_EQ(B_BAD_VALUE,
		addon_ops().write(Volume(), Root(), nullptr, 0, buffer, &length));
	EXPECT_EQ(B_OK, addon_ops().free_cookie(Volume(), Root(), nullptr));
}

TEST_F(FileReading, WritingIsRefused)
{
	void* const node = Lookup("/small.txt");
	ASSERT_NE(nullptr, node);
	void* const cookie = OpenFile(node, 2);
	const char text[] = "abc";
	size_t length = 3;
	EXPECT_EQ(B_IO_ERROR,
		addon_ops().write(Volume(), node, cookie, 0, text, &length));
	EXPECT_EQ(3u, length);
	// Still just the mount's two connections: the write is turned down without asking the server,
	// even on a file opened with mode 2.
	EXPECT_EQ(2, fPeer->CountConnections());
	CloseFile(node, cookie);
}

TEST_F(FileReading, ANodeWithoutAPathCannotBeRead)
{
	void* node = nullptr;
	// No listing contains number 77, so the node has no path to send. Opening it still works,
	// because an open does not contact the server; the read is what fails.
	ASSERT_EQ(B_OK, fVolume->Nodes().Get(77, &node));
	void* const cookie = OpenFile(node);
	bytes data;
	EXPECT_EQ(B_BAD_VALUE, Read(node, cookie, 0, 3, &data));
	EXPECT_TRUE(data.empty());
	CloseFile(node, cookie);
	// Gives back the reference taken by Get, after the cookie of the node is gone.
	fVolume->Nodes().Put(77);
}

TEST_F(FileReading, ManyThreadsLookUpAndReadAtOnce)
{
	std::vector<std::thread> threads;
	std::atomic<int> good{0};
	for (int t = 0; t < 8; t++) {
		threads.emplace_back([this, &good, t] {
			const char* const path = t % 2 == 0 ? "/docs/b.txt" : "/big.bin";
			for (int round = 0; round < 5; round++) {
				void* const node = Lookup(path);
				// A thread that gives up early leaves the count below 40, so its failure is not
				// lost.
				if (node == nullptr)
					return;
				void* cookie = nullptr;
				if (addon_ops().open(Volume(), node, 0, &cookie) != B_OK)
					return;
				bytes data(4096);
				size_t length = data.size();
				const status_t result = addon_ops().read(Volume(), node, cookie,
					0, data.data(), &length);
				addon_ops().free_cookie(Volume(), node, cookie);
				be_stat st;
				addon_ops().rstat(Volume(), node, &st);
				// The expected length is the smaller of buffer and file: 3 bytes for b.txt, the
				// full 4096 for big.bin.
				if (result == B_OK
					&& length == std::min<size_t>(4096, st.st_size))
					good++;
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	// 8 threads with 5 rounds each.
	EXPECT_EQ(40, good.load());
	// Each directory was listed once.
	EXPECT_EQ((std::vector<std::string>{"/", "/docs"}), ListingsAsked());
}

TEST_F(FileReading, AFreedFilesConnectionWaitsInThePoolUntilIdleTooLong)
{
	void* const node = Lookup("/small.txt");
	ASSERT_NE(nullptr, node);
	void* const cookie = OpenFile(node);
	bytes data;
	// The read is needed here: without it the cookie would have no connection to leave behind.
	ASSERT_EQ(B_OK, Read(node, cookie, 0, 5, &data));
	EXPECT_EQ(B_OK, addon_ops().close(Volume(), node, cookie));
	EXPECT_EQ(B_OK, addon_ops().free_cookie(Volume(), node, cookie));
	// Kept for the next file a little while, then closed.
	EXPECT_FALSE(fPeer->WaitForEnded(1, 1000));
	EXPECT_TRUE(fPeer->WaitForEnded(1, 5000));
	EXPECT_EQ(3, fPeer->CountConnections());
}

TEST_F(FileReading, FilesOneAfterAnotherShareOneLogin)
{
	void* const small = Lookup("/small.txt");
	void* const other = Lookup("/docs/b.txt");
	ASSERT_NE(nullptr, small);
	ASSERT_NE(nullptr, other);
	bytes data;
	for (int round = 0; round < 3; round++) {
		void* const first = OpenFile(small);
		EXPECT_EQ(B_OK, Read(small, first, 0, 5, &data));
		EXPECT_EQ((bytes{'h', 'e', 'l', 'l', 'o'}), data);
		CloseFile(small, first);
		void* const second = OpenFile(other);
		EXPECT_EQ(B_OK, Read(other, second, 0, 3, &data));
		EXPECT_EQ((bytes{'b', 'b', 'b'}), data);
		CloseFile(other, second);
	}
	// Two connections of the mount and one for all six opens, each logged in once. This works
	// because every file is closed before the next one is read.
	EXPECT_EQ(3, fPeer->CountConnections());
	EXPECT_EQ(3u, fPeer->Requests(0).size());
	const auto opens = fPeer->Requests(4);
	ASSERT_EQ(6u, opens.size());
	for (const auto& open : opens)
		EXPECT_EQ(2, open.connection);
}


class CompressedFileReading : public FileReading {
protected:
	void Describe() override
	{
		// Has to come first: it assigns the whole root listing, which would wipe out the entry
		// appended below.
		FileReading::Describe();
		bytes text;
		for (int i = 0; text.size() < 200000; i++) {
			const std::string line = "line " + std::to_string(i)
				+ " of a text\n";
			text.insert(text.end(), line.begin(), line.end());
		}
		fShare.directories["/"].push_back(
			{45, 0100644, static_cast<int64>(text.size()), "text"});
		fShare.files["/text"] = text;
		fShare.packing = reply_packing::compressed;
	}
};

TEST_F(CompressedFileReading, PiecesAreDecompressed)
{
	for (const char* path : {"/text", "/big.bin"}) {
		void* const node = Lookup(path);
		ASSERT_NE(nullptr, node);
		void* const cookie = OpenFile(node);
		bytes data;
		const bytes& file = fShare.files[path];
		// Starting at byte 1 and asking for the full size goes one byte past the end, so size - 1
		// bytes are expected.
		EXPECT_EQ(B_OK, Read(node, cookie, 1, file.size(), &data)) << path;
		EXPECT_TRUE(data == bytes(file.begin() + 1, file.end())) << path;
		CloseFile(node, cookie);
	}
	// Decompression must not leave complaints among the add-on's debug lines.
	EXPECT_TRUE(Lines().empty());
}

// ---------------------------------------------------------------------------
// File connections against scripted answers. Connections 0 and 1 belong to
// the mount; the script decides what each file connection does.

class ScriptedFileReading : public TAddonTest {
protected:
	// Mounts against a peer that serves the first two connections from the share and hands later
	// ones to the given script. Ends with "/f" looked up and opened but not yet read, so the
	// script first runs when a test reads. The time-out is 400000 microseconds, short enough for
	// tests that wait for it.
	void Start(std::function<void(TPeerConnection&)> file)
	{
		fFile = std::move(file);
		fShare.directories["/"] = {{60, 0100644, 100, "f"}};
		fPeer = std::make_unique<TScriptedPeer>([this](TPeerConnection& c) {
			if (c.Index() < 2)
				serve_share(c, fShare);
			else
				fFile(c);
		});
		ASSERT_EQ(B_OK, MountShare(fPeer->Port(), fShare.login, 400000));
		fNode = Lookup("/f");
		ASSERT_NE(nullptr, fNode);
		ASSERT_EQ(B_OK, addon_ops().open(Volume(), fNode, 0, &fCookie));
	}

	// The cookie is freed while the volume is still there, and the peer goes last. Tests that run
	// several cases call this themselves before Start, which replaces the script the old peer was
	// using.
	void TearDown() override
	{
		if (fCookie != nullptr)
			addon_ops().free_cookie(Volume(), fNode, fCookie);
		TAddonTest::TearDown();
		fPeer.reset();
	}

	// The size of the vector is the length asked for. Afterwards it is cut to the length reported,
	// on failure too, so tests can see how much of a failed read arrived.
	status_t Read(int64 pos, bytes* data)
	{
		size_t length = data->size();
		const status_t result = addon_ops().read(Volume(), fNode, fCookie, pos,
			data->data(), &length);
		data->resize(length);
		return result;
	}

	fake_share fShare;
	std::function<void(TPeerConnection&)> fFile;
	std::unique_ptr<TScriptedPeer> fPeer;
	void* fNode = nullptr;
	void* fCookie = nullptr;
};

TEST_F(ScriptedFileReading, AReplyLongerThanAskedStoresOnlyWhatWasAsked)
{
	Start([](TPeerConnection& c) {
		peer_request request;
		if (!c.AcceptLogin() || !c.ReadRequest(&request))
			return;
		// Answers the open; the loop below answers the reads, each with 100 bytes where 10 were
		// asked for.
		c.Reply(0);
		while (c.ReadRequest(&request, 5000))
			c.Reply(0, bytes(100, 'x'), 0);
	});
	// Such an answer is out of step: the bytes asked for are kept, the read
	// fails and the connection is not used again.
	bytes data(10);
	EXPECT_EQ(B_IO_ERROR, Read(0, &data));
	EXPECT_EQ(bytes(10, 'x'), data);
	bytes again(10);
	EXPECT_EQ(B_IO_ERROR, Read(0, &again));
	EXPECT_EQ(10u, again.size());
	// One new connection for each of the two reads, besides the mount's two.
	EXPECT_EQ(4, fPeer->CountConnections());
}

TEST_F(ScriptedFileReading, AFailingPieceKeepsTheBytesBeforeIt)
{
	Start([](TPeerConnection& c) {
		peer_request request;
		if (!c.AcceptLogin() || !c.ReadRequest(&request))
			return;
		c.Reply(0);
		if (c.ReadRequest(&request)) {
			// The last argument 1 announces more to come. The next reply ends the series with an
			// error, so 65536 of the 100000 bytes arrive and the read still reports the failure.
			c.Reply(0, bytes(65536, 'y'), 1);
			c.Reply(5);
		}
		c.WaitForClose();
	});
	bytes data(100000);
	EXPECT_EQ(B_IO_ERROR, Read(0, &data));
	EXPECT_EQ(65536u, data.size());
}

TEST_F(ScriptedFileReading, AnOpenAnsweredByASeriesIsOutOfStep)
{
	// The first file connection answers its open with a reply that claims
	// more to come; later ones answer properly.
	Start([](TPeerConnection& c) {
		peer_request request;
		if (!c.AcceptLogin() || !c.ReadRequest(&request))
			return;
		if (c.Index() == 2) {
			c.Reply(0, {}, 1);
			c.Reply(0, bytes(4, 's'), 0);
			c.WaitForClose();
			return;
		}
		c.Reply(0);
		while (c.ReadRequest(&request, 5000))
			c.Reply(0, bytes(8, 'f'), 0);
	});
	bytes data(8);
	// The read fails rather than trying again by itself, although a second connection would have
	// answered properly.
	EXPECT_EQ(B_IO_ERROR, Read(0, &data));
	EXPECT_TRUE(data.empty());
	// Nothing of the stray answer reaches the next read: it opens anew.
	bytes again(8);
	EXPECT_EQ(B_OK, Read(0, &again));
	EXPECT_EQ(bytes(8, 'f'), again);
	EXPECT_EQ(4, fPeer->CountConnections());
	EXPECT_EQ(2u, fPeer->Requests(4).size());
}

TEST_F(ScriptedFileReading, AfterATimeOutTheFileConnectsLogsInAndOpensAgain)
{
	Start([](TPeerConnection& c) {
		peer_request request;
		if (!c.AcceptLogin() || !c.ReadRequest(&request))
			return;
		c.Reply(0);
		if (!c.ReadRequest(&request))
			return;
		if (c.Index() == 2) {
			// Half an answer, then silence past the time-out.
			c.Reply(0, bytes(10, 'o'), 1);
			// Three times the 400 ms time-out, and also beyond the deadline of two time-outs, so
			// the client has given up before the rest is sent.
			std::this_thread::sleep_for(std::chrono::milliseconds(1200));
			c.Reply(0, bytes(10, 'l'), 0);
			c.WaitForClose();
			return;
		}
		c.Reply(0, bytes(20, 'n'), 0);
		c.WaitForClose();
	});
	bytes data(20);
	EXPECT_EQ(B_TIMED_OUT, Read(0, &data));
	// The 10 bytes that came before the silence are still reported.
	EXPECT_EQ(10u, data.size());

	bytes again(20);
	EXPECT_EQ(B_OK, Read(0, &again));
	// Only bytes from the new connection: none of the late "l" bytes may turn up here.
	EXPECT_EQ(bytes(20, 'n'), again);
	EXPECT_EQ(4, fPeer->CountConnections());
	EXPECT_EQ(2u, fPeer->Requests(4).size());
}

TEST_F(ScriptedFileReading, TheOpensStatusIsWhatTheReadsReport)
{
	// Codes 5 and 22 both end up as B_IO_ERROR; the first three have errors of their own.
	const struct {
		uint8 code;
		status_t expected;
	} cases[] = {
		{2, B_ENTRY_NOT_FOUND},
		{13, B_PERMISSION_DENIED},
		{21, B_IS_A_DIRECTORY},
		{5, B_IO_ERROR},
		{22, B_IO_ERROR},
	};
	for (const auto& test : cases) {
		// Each case gets a fresh mount and peer, so its counts start from zero. The first pass
		// drops the set-up made for the test, and the last one is torn down by the framework.
		TearDown();
		SetUp();
		Start([&test](TPeerConnection& c) {
			peer_request request;
			if (c.AcceptLogin() && c.ReadRequest(&request))
				c.Reply(test.code);
			c.WaitForClose();
		});
		bytes data(8);
		EXPECT_EQ(test.expected, Read(0, &data)) << int(test.code);
		EXPECT_TRUE(data.empty());
		bytes again(8);
		EXPECT_EQ(test.expected, Read(0, &again)) << int(test.code);
		EXPECT_EQ(1u, fPeer->Requests(4).size()) << int(test.code);
	}
}

TEST_F(ScriptedFileReading, TheOpenAndTheFirstReadGoOutTogether)
{
	// The open is answered only once the read behind it has come: a client
	// that waited for the open's answer first would never get one.
	Start([](TPeerConnection& c) {
		peer_request open;
		peer_request read;
		if (!c.AcceptLogin() || !c.ReadRequest(&open)
			|| !c.ReadRequest(&read, 2000))
			return;
		c.Reply(0);
		// The length asked for sits at byte 8, behind the position, so the answer is exactly as
		// long as the request wants.
		c.Reply(0, bytes(get_le32(&read.payload[8]), 'r'), 0);
		c.WaitForClose();
	});
	bytes data(50000);
	EXPECT_EQ(B_OK, Read(0, &data));
	EXPECT_EQ(bytes(50000, 'r'), data);
	const auto reads = fPeer->Requests(5);
	ASSERT_EQ(1u, reads.size());
	EXPECT_EQ(50000u, get_le32(&reads[0].payload[8]));
}

TEST_F(ScriptedFileReading, AConnectionThatDiesUnderAReadIsReplacedOnce)
{
	// How the first file connection breaks under its second read, as when
	// the server restarts.
	static const struct {
		const char* what;
		bytes sent;
	} cases[] = {
		{"closed", {}},
		{"cut inside the header", bytes(5, 0xF5)},
		{"a header that makes no sense", bytes(12, 0x42)},
		{"cut inside the payload",
			[] {
				// A full frame with 100 bytes of payload, cut to 30, so its header promises more
				// than ever arrives.
				bytes frame = reply_frame(0, bytes(100, 'x'));
				frame.resize(30);
				return frame;
			}()},
	};
	std::atomic<int> served{0};
	for (const auto& test : cases) {
		TearDown();
		SetUp();
		served = 0;
		Start([&test, &served](TPeerConnection& c) {
			peer_request request;
			if (!c.AcceptLogin() || !c.ReadRequest(&request))
				return;
			c.Reply(0);
			while (c.ReadRequest(&request, 5000)) {
				// The counter moves only for reads on connection 2: the first sees 0 and is
				// answered, the second sees 1 and gets the broken bytes. Reads on the replacement
				// are answered normally.
				if (c.Index() == 2 && served++ == 1) {
					c.SendRaw(test.sent);
					c.Close();
					return;
				}
				const int64 pos = static_cast<int64>(
					get_le64(&request.payload[0]));
				// The fill byte tells which position was asked for: 0 gives "a", 3 gives "d".
				c.Reply(0, bytes(8, static_cast<uint8>('a' + pos)), 0);
			}
		});
		bytes first(8);
		EXPECT_EQ(B_OK, Read(0, &first)) << test.what;
		bytes second(8);
		// Succeeds although its connection broke: unlike a time-out or an answer out of step, a
		// lost connection is made up for within the same read.
		EXPECT_EQ(B_OK, Read(3, &second)) << test.what;
		EXPECT_EQ(bytes(8, 'd'), second) << test.what;
		// A new login, the file opened again, the same read sent again.
		EXPECT_EQ(4, fPeer->CountConnections()) << test.what;
		EXPECT_EQ(2u, fPeer->Requests(4).size()) << test.what;
		const auto reads = fPeer->Requests(5);
		ASSERT_EQ(3u, reads.size()) << test.what;
		// Request 0 is the first read, 1 the one that was lost, 2 its repetition with the same
		// position and length.
		EXPECT_EQ(reads[1].payload, reads[2].payload) << test.what;
	}
}

TEST_F(ScriptedFileReading, AConnectionThatKeepsDyingFailsAtTheDeadline)
{
	Start([](TPeerConnection& c) {
		peer_request request;
		if (!c.AcceptLogin() || !c.ReadRequest(&request))
			return;
		c.Reply(0);
		// Every connection logs in and opens the file properly and then closes on its read, so
		// each new try gets just as far as the one before.
		if (c.ReadRequest(&request))
			c.Close();
	});
	bytes data(8);
	// Taken after Start, so that mounting does not count towards the time.
	const bigtime_t start = system_time();
	EXPECT_EQ(B_IO_ERROR, Read(0, &data));
	const bigtime_t took = system_time() - start;
	// Tried again and again, with pauses, but never past the deadline.
	EXPECT_GT(fPeer->Requests(5).size(), 3u);
	EXPECT_LT(fPeer->Requests(5).size(), 20u);
	// Two time-outs of 400000 microseconds plus 200000 of slack: one second at most.
	EXPECT_LE(took, kDeadlineTimeouts * 400000 + 200000);
}

}  // namespace
