// A server that trickles its answers, never ends a series or sends more than
// was asked for: each request ends within a bound with an error, and the
// other files of the mount keep working.
#include "share_fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr bigtime_t kTimeout = 300000;
// The longest a request may take, with room for a loaded machine.
constexpr bigtime_t kBound = kDeadlineTimeouts * kTimeout + 1500000;

const std::string kPrefix = "\033[34mtamsel:\033[m   ";
const std::string kDeadlineLine = kPrefix + "REQUEST DEADLINE PASSED.\n";
const std::string kListingLine = kPrefix + "LISTING TOO LONG.\n";
const std::string kReadLine = kPrefix + "READ ANSWER TOO LONG.\n";

// Sends replies with flag 1 until the client hangs up (bounded).
void
send_for_ever(TPeerConnection& c, const bytes& payload)
{
	for (int i = 0; i < 1000000; i++) {
		if (!c.Reply(0, payload, 1))
			return;
	}
}

// A full listing block: records of one name, so that the cache does not
// grow with them.
bytes
full_listing_block()
{
	bytes block;
	const bytes record = listing_record({90, 0100644, 1, "same"});
	while (block.size() + record.size() <= 0xFFFF)
		block.insert(block.end(), record.begin(), record.end());
	return block;
}

class HostilePeer : public TShareTest {
protected:
	void Describe() override
	{
		fShare.directories["/"] = {
			{10, 040755, 0, "slow"},
			{11, 040755, 0, "endless-empty"},
			{12, 040755, 0, "endless-full"},
			{13, 040755, 0, "fine"},
			{20, 0100644, 13, "a.txt"},
			{21, 0100644, 100, "slow.bin"},
			{22, 0100644, 100, "endless.bin"},
		};
		fShare.directories["/fine"] = {{30, 0100644, 4, "b.txt"}};
		fShare.files["/a.txt"] = bytes{'c', 'o', 'n', 't', 'e', 'n', 't', 's',
			' ', 'o', 'f', ' ', 'a'};
		fShare.files["/fine/b.txt"] = bytes(4, 'b');
		fShare.files["/slow.bin"] = bytes(100, 's');
		fShare.files["/endless.bin"] = bytes(100, 'e');
		fShare.answer = [this](TPeerConnection& c, const peer_request& request,
							const std::string& path) {
			return Answer(c, request, path);
		};
	}

	bigtime_t Timeout() const override { return kTimeout; }

	bool Answer(TPeerConnection& c, const peer_request& request,
		const std::string& path)
	{
		const int pause = static_cast<int>(kTimeout * 3 / 4 / 1000);
		const bytes record = listing_payload({{91, 0100644, 1, "never"}});
		if (request.command == 3 && path == "/slow")
			c.SendSlowly(reply_frame(0, record), pause);
		else if (request.command == 3 && path == "/endless-empty")
			send_for_ever(c, {});
		else if (request.command == 3 && path == "/endless-full")
			send_for_ever(c, full_listing_block());
		else if (request.command == 5 && path == "/slow.bin")
			c.SendSlowly(reply_frame(0, bytes(10, 's')), pause);
		else if (request.command == 5 && path == "/endless.bin")
			send_for_ever(c, fEndlessRead);
		else
			return false;
		return true;
	}

	status_t List(const std::string& path, std::vector<std::string>* names)
	{
		void* dir = Lookup(path);
		if (dir == nullptr)
			return B_ENTRY_NOT_FOUND;
		void* cookie = nullptr;
		const status_t result = addon_ops().opendir(Volume(), dir, &cookie);
		if (result == B_OK) {
			*names = ReadAll(dir, cookie);
			addon_ops().free_dircookie(Volume(), dir, cookie);
		}
		return result;
	}

	bool Contains(const std::string& line) const
	{
		const std::vector<std::string> lines = Lines();
		return std::find(lines.begin(), lines.end(), line) != lines.end();
	}

	bytes fEndlessRead;
};

// An open file of the mount, connected, that a thread reads over and over.
class TBusyReader {
public:
	TBusyReader(void* volume, void* node)
		: fVolume(volume),
		  fNode(node)
	{
		EXPECT_EQ(B_OK, addon_ops().open(fVolume, fNode, 0, &fCookie));
		EXPECT_TRUE(ReadOnce());
		fThread = std::thread([this] {
			// Bounded: the test stops it within a few seconds.
			for (int i = 0; i < 100000 && !fStop; i++) {
				if (ReadOnce())
					fReads++;
				else
					fFailures++;
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
			}
		});
	}

	~TBusyReader()
	{
		Stop();
		addon_ops().free_cookie(fVolume, fNode, fCookie);
	}

	void Stop()
	{
		fStop = true;
		if (fThread.joinable())
			fThread.join();
	}

	int Reads() const { return fReads; }
	int Failures() const { return fFailures; }

private:
	bool ReadOnce()
	{
		bytes data(64);
		size_t length = data.size();
		return addon_ops().read(fVolume, fNode, fCookie, 0, data.data(),
				   &length)
			== B_OK
			&& length == 13;
	}

	void* fVolume;
	void* fNode;
	void* fCookie = nullptr;
	std::atomic<bool> fStop{false};
	std::atomic<int> fReads{0};
	std::atomic<int> fFailures{0};
	std::thread fThread;
};

TEST_F(HostilePeer, HungListingsEndAtTheirDeadlineWhileFilesKeepWorking)
{
	for (const char* dir : {"/slow", "/endless-empty", "/endless-full"}) {
		ClearLines();
		TBusyReader reader(Volume(), Lookup("/a.txt"));
		const int readsBefore = reader.Reads();
		std::vector<std::string> names;
		const bigtime_t start = system_time();
		EXPECT_EQ(B_IO_ERROR, List(dir, &names)) << dir;
		const bigtime_t took = system_time() - start;
		EXPECT_LT(took, kBound) << dir;
		// The other open file was read all the while.
		EXPECT_GT(reader.Reads(), readsBefore) << dir;
		reader.Stop();
		EXPECT_EQ(0, reader.Failures()) << dir;
		EXPECT_TRUE(Contains(kDeadlineLine) || Contains(kListingLine)) << dir;

		// The listing connection was closed; the next one lists as usual.
		EXPECT_EQ(B_OK, List("/fine", &names)) << dir;
		EXPECT_EQ(std::vector<std::string>{"b.txt"}, names) << dir;
	}
}

TEST_F(HostilePeer, TrickledListingPassesItsDeadline)
{
	std::vector<std::string> names;
	const bigtime_t start = system_time();
	EXPECT_EQ(B_IO_ERROR, List("/slow", &names));
	// Each byte came within the time-out; the whole answer did not come
	// within its deadline.
	EXPECT_GE(system_time() - start, kDeadlineTimeouts * kTimeout - 20000);
	EXPECT_TRUE(Contains(kDeadlineLine));
}

TEST_F(HostilePeer, HungReadsEndAtTheirDeadline)
{
	fEndlessRead.assign(65536, 'e');
	const struct {
		const char* path;
		const std::string& line;
	} cases[] = {
		{"/slow.bin", kDeadlineLine},
		{"/endless.bin", kReadLine},
	};
	for (const auto& c : cases) {
		ClearLines();
		void* const node = Lookup(c.path);
		ASSERT_NE(nullptr, node);
		void* cookie = nullptr;
		ASSERT_EQ(B_OK, addon_ops().open(Volume(), node, 0, &cookie));
		bytes data(200000);
		size_t length = data.size();
		const bigtime_t start = system_time();
		EXPECT_EQ(B_IO_ERROR,
			addon_ops().read(Volume(), node, cookie, 0, data.data(), &length))
			<< c.path;
		EXPECT_LT(system_time() - start, kBound) << c.path;
		EXPECT_LE(length, data.size()) << c.path;
		EXPECT_TRUE(Contains(c.line)) << c.path;
		addon_ops().free_cookie(Volume(), node, cookie);

		std::vector<std::string> names;
		EXPECT_EQ(B_OK, List("/fine", &names)) << c.path;
	}
}

// ---------------------------------------------------------------------------
// The limits on one answer, with a time-out long enough that the deadline
// plays no part.

typedef std::function<void(TPeerConnection&)> scripted_answer;

class AnswerLimits : public TShareTest {
protected:
	void Describe() override
	{
		fShare.directories["/"] = {{10, 040755, 0, "d"}, {20, 0100644, 1, "f"}};
		fShare.directories["/d"] = {};
		fShare.files["/f"] = bytes(1, 'f');
		fShare.answer = [this](TPeerConnection& c, const peer_request&,
							const std::string& path) {
			if (!fAnswer || (path != "/d" && path != "/f"))
				return false;
			fAnswer(c);
			return true;
		};
	}

	bigtime_t Timeout() const override { return 30000000; }

	// Mounts afresh with the answer for /d and /f; no peer runs while it
	// changes.
	void Start(scripted_answer answer)
	{
		TearDown();
		fAnswer = std::move(answer);
		SetUp();
	}

	scripted_answer fAnswer;
};

TEST_F(AnswerLimits, ListingRepliesAndEntries)
{
	// Records of one name: the count grows, the cache does not.
	const bytes record = listing_record({90, 0100644, 1, "n"});
	bytes block;
	for (int i = 0; i < 1024; i++)
		block.insert(block.end(), record.begin(), record.end());
	const uint32 blocksForTheLimit = (1u << 21) / 1024;
	const struct {
		const char* what;
		bytes payload;
		uint32 replies;  // the last one with flag 0
		status_t expected;
	} cases[] = {
		{"65536 empty replies", {}, 65536, B_OK},
		{"65537 empty replies", {}, 65537, B_IO_ERROR},
		{"2^21 entries", block, blocksForTheLimit, B_OK},
		{"2^21 + 1 entries", block, blocksForTheLimit + 1, B_IO_ERROR},
	};
	for (const auto& c : cases) {
		// The peer may still be answering after the test body has returned,
		// so the answer holds copies, not references into this frame.
		Start(
			[payload = c.payload, replies = c.replies](TPeerConnection& peer) {
				for (uint32 i = 1; i <= replies; i++) {
					const bool last = i == replies;
					if (!peer.Reply(0, payload, last ? 0 : 1))
						return;
				}
			});
		void* const dir = Lookup("/d");
		ASSERT_NE(nullptr, dir);
		void* cookie = nullptr;
		EXPECT_EQ(c.expected, addon_ops().opendir(Volume(), dir, &cookie))
			<< c.what;
		if (c.expected == B_OK) {
			EXPECT_EQ((c.payload.empty() ? std::vector<std::string>{}
										 : std::vector<std::string>{"n"}),
				ReadAll(dir, cookie))
				<< c.what;
			addon_ops().free_dircookie(Volume(), dir, cookie);
			EXPECT_TRUE(Lines().empty()) << c.what;
		} else {
			EXPECT_EQ(std::vector<std::string>{kListingLine}, Lines())
				<< c.what;
		}
	}
}

TEST_F(AnswerLimits, ReadAnswersNeverExceedTheCount)
{
	struct piece {
		uint32 length;
		uint8 more;
	};
	const struct {
		const char* what;
		size_t asked;
		std::vector<piece> pieces;
		status_t expected;
		size_t stored;
	} cases[] = {
		{"exact", 100, {{100, 0}}, B_OK, 100},
		{"in two", 100, {{50, 1}, {50, 0}}, B_OK, 100},
		{"short", 100, {{40, 0}}, B_OK, 40},
		{"one byte more", 100, {{50, 1}, {51, 0}}, B_IO_ERROR, 100},
		{"zero asked", 0, {{0, 0}}, B_OK, 0},
		{"zero asked, two replies", 0, {{0, 1}, {0, 0}}, B_IO_ERROR, 0},
		{"end at a piece boundary", 65536, {{65536, 1}, {0, 0}}, B_OK, 65536},
		{"one empty reply too many", 65536, {{65536, 1}, {0, 1}, {0, 0}},
			B_IO_ERROR, 65536},
		{"two pieces and an end", 131072, {{65536, 1}, {65536, 1}, {0, 0}},
			B_OK, 131072},
	};
	for (const auto& c : cases) {
		Start([pieces = c.pieces](TPeerConnection& peer) {
			for (const piece& p : pieces) {
				if (!peer.Reply(0, bytes(p.length, 'r'), p.more))
					return;
			}
		});
		void* const node = Lookup("/f");
		ASSERT_NE(nullptr, node);
		void* cookie = nullptr;
		ASSERT_EQ(B_OK, addon_ops().open(Volume(), node, 0, &cookie));
		bytes data(c.asked);
		size_t length = data.size();
		EXPECT_EQ(c.expected,
			addon_ops().read(Volume(), node, cookie, 0, data.data(), &length))
			<< c.what;
		EXPECT_EQ(c.stored, length) << c.what;
		if (c.expected == B_OK)
			EXPECT_TRUE(Lines().empty()) << c.what;
		else
			EXPECT_EQ(std::vector<std::string>{kReadLine}, Lines()) << c.what;
		addon_ops().free_cookie(Volume(), node, cookie);
	}
}

}  // namespace
