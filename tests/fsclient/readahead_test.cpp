#include "share_fixture.h"

#include <WireByteOrder.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace {

bytes
content_of(int seed, size_t size)
{
	bytes data(size);
	for (size_t i = 0; i < size; i++)
		data[i] = static_cast<uint8>((i * 13 + seed * 7 + i / 97) & 0xff);
	return data;
}

std::string
opened_path(const peer_request& open)
{
	return std::string(open.payload.begin() + 8, open.payload.end());
}

// Files of the folder "/run", listed in this order.
const size_t kRunSizes[] = {4096, 4096, 4096, 1, 4095, 4096, 4097, 65536,
	256 * 1024, 256 * 1024 + 1, 0, 100};
constexpr int kRunFiles = static_cast<int>(std::size(kRunSizes));

// The read-ahead's window, in files.
constexpr int kWindowFiles = 8;
const int kMixedListing[] = {7, 3, 11, 0, 9, 1, 5, 10, 2, 8, 4, 6};

std::string
mixed_name(int i)
{
	return std::string("m") + (i < 10 ? "0" : "") + std::to_string(i);
}

class ReadAhead : public TShareTest {
protected:
	void Describe() override
	{
		std::vector<listing_entry>& run = fShare.directories["/run"];
		for (int i = 0; i < kRunFiles; i++) {
			const std::string name = "f" + std::to_string(i);
			run.push_back(
				{100 + i, 0100644, static_cast<int64>(kRunSizes[i]), name});
			fShare.files["/run/" + name] = content_of(i, kRunSizes[i]);
		}
		// Listed in an order of its own; read in name order.
		std::vector<listing_entry>& mixed = fShare.directories["/mixed"];
		for (const int i : kMixedListing) {
			const std::string name = mixed_name(i);
			mixed.push_back({200 + i, 0100644, 100, name});
			fShare.files["/mixed/" + name] = content_of(i, 100);
		}
		fShare.directories["/"] = {{90, 040755, 0, "run"},
			{91, 040755, 0, "other"}, {92, 040755, 0, "mixed"}};
		fShare.directories["/other"] = {{95, 0100644, 3, "x"}};
		fShare.files["/other/x"] = {'x', 'y', 'z'};
	}

	// Opens the file, reads it the way the kernel does (whole pages), and
	// closes it.
	status_t ReadWhole(const std::string& path, bytes* data)
	{
		void* const node = Lookup(path);
		if (node == nullptr)
			return B_ENTRY_NOT_FOUND;
		void* cookie = nullptr;
		status_t result = addon_ops().open(Volume(), node, 0, &cookie);
		if (result != B_OK)
			return result;
		be_stat st = Stat(node);
		const size_t pages = (static_cast<size_t>(st.st_size) + 4095) / 4096;
		result = Read(node, cookie, 0, std::max<size_t>(pages, 1) * 4096, data);
		addon_ops().close(Volume(), node, cookie);
		addon_ops().free_cookie(Volume(), node, cookie);
		return result;
	}

	void ReadRun(int from, int to)
	{
		for (int i = from; i < to; i++) {
			bytes data;
			const std::string path = "/run/f" + std::to_string(i);
			EXPECT_EQ(B_OK, ReadWhole(path, &data)) << path;
			EXPECT_TRUE(data == fShare.files[path]) << path;
		}
	}

	// How often the server saw each path opened.
	std::map<std::string, int> Opens() const
	{
		std::map<std::string, int> opens;
		for (const peer_request& open : fPeer->Requests(4))
			opens[opened_path(open)]++;
		return opens;
	}

	// Waits (bounded) until the server has seen the path opened.
	bool WaitForOpen(const std::string& path, int timeoutMs = 3000) const
	{
		for (int waited = 0; waited < timeoutMs; waited += 10) {
			if (Opens().count(path) > 0)
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		return false;
	}
};

TEST_F(ReadAhead, FilesReadInListingOrderAreFetchedBeforeTheyAreOpened)
{
	ReadRun(0, 3);
	// The third file in a row opens the window: the next small files of the
	// folder, up to its bound, and not the empty one nor the one over it.
	const std::vector<std::string> ahead = {"/run/f3", "/run/f4", "/run/f5",
		"/run/f6", "/run/f7", "/run/f8", "/run/f11"};
	for (const std::string& path : ahead)
		EXPECT_TRUE(WaitForOpen(path)) << path;
	EXPECT_EQ(0u, Opens().count("/run/f9"));
	EXPECT_EQ(0u, Opens().count("/run/f10"));

	// Each read before the open is the whole file in pages.
	for (const peer_request& read : fPeer->Requests(5)) {
		EXPECT_EQ(0u, get_le64(&read.payload[0]));
		EXPECT_EQ(0u, get_le32(&read.payload[8]) % 4096);
	}

	ReadRun(3, kRunFiles);
	// Every file was opened on the server once, whoever opened it.
	for (const auto& [path, count] : Opens())
		EXPECT_EQ(1, count) << path;
	EXPECT_EQ(static_cast<size_t>(kRunFiles), Opens().size());
}

TEST_F(ReadAhead, FilesReadOutOfOrderFetchNothing)
{
	for (const int i : {5, 1, 8, 3, 0})
		ReadRun(i, i + 1);
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	EXPECT_EQ(5u, Opens().size());
	EXPECT_EQ(5u, fPeer->Requests(5).size());
}

TEST_F(ReadAhead, AFetchedFileThatIsGoneGivesTheOpensStatus)
{
	fShare.files.erase("/run/f4");
	ReadRun(0, 3);
	ASSERT_TRUE(WaitForOpen("/run/f4"));
	ReadRun(3, 4);
	bytes data;
	EXPECT_EQ(B_ENTRY_NOT_FOUND, ReadWhole("/run/f4", &data));
	EXPECT_TRUE(data.empty());
	ReadRun(5, 8);
	EXPECT_EQ(1, Opens()["/run/f4"]);
}

TEST_F(ReadAhead, AReadBeyondTheFetchedBytesGoesToTheServer)
{
	// The file grew after it was listed: the fetch brought its first page
	// only.
	fShare.files["/run/f11"] = content_of(11, 6000);
	// f7, f8 and f10 make a run (the reader may pass files by), and f10
	// opens the window.
	ReadRun(7, 9);
	ReadRun(10, 11);
	ASSERT_TRUE(WaitForOpen("/run/f11"));
	void* const node = Lookup("/run/f11");
	ASSERT_NE(nullptr, node);
	void* cookie = nullptr;
	ASSERT_EQ(B_OK, addon_ops().open(Volume(), node, 0, &cookie));
	const size_t readsBefore = fPeer->Requests(5).size();
	bytes data;
	EXPECT_EQ(B_OK, Read(node, cookie, 10, 50, &data));
	EXPECT_TRUE(std::equal(data.begin(), data.end(),
		fShare.files["/run/f11"].begin() + 10));
	EXPECT_EQ(readsBefore, fPeer->Requests(5).size());

	EXPECT_EQ(B_OK, Read(node, cookie, 0, 8192, &data));
	EXPECT_TRUE(data == fShare.files["/run/f11"]);
	const std::vector<peer_request> reads = fPeer->Requests(5);
	ASSERT_EQ(readsBefore + 1, reads.size());
	EXPECT_EQ(4096u, get_le64(&reads.back().payload[0]));
	addon_ops().free_cookie(Volume(), node, cookie);
	EXPECT_EQ(1, Opens()["/run/f11"]);
	EXPECT_EQ(reads[reads.size() - 2].connection, reads.back().connection);
}

TEST_F(ReadAhead, AFetchedConnectionFoundDeadIsReplacedWithoutAnError)
{
	// The first answer to a read of f5 dies with its connection, as when the
	// server restarts.
	std::atomic<bool> killed{false};
	fShare.answer = [&killed](TPeerConnection& c, const peer_request& request,
						const std::string& path) {
		if (request.command != 5 || path != "/run/f5" || killed.exchange(true))
			return false;
		c.Close();
		return true;
	};
	ReadRun(0, 3);
	ASSERT_TRUE(WaitForOpen("/run/f5"));
	ReadRun(3, 8);
	EXPECT_EQ(2, Opens()["/run/f5"]);
	EXPECT_TRUE(killed.load());
}

TEST_F(ReadAhead, AFileClaimsItsFetchBeforeTheAnswersAreIn)
{
	// The answer of f3 is slow: the pool worker waits for it while the requests
	// of f4 and f5 are out, so that those files get connections that still
	// owe their answers.
	fShare.answer = [](TPeerConnection&, const peer_request& request,
						const std::string& path) {
		if (request.command == 5 && path == "/run/f3")
			std::this_thread::sleep_for(std::chrono::milliseconds(400));
		return false;
	};
	ReadRun(0, 3);
	ASSERT_TRUE(WaitForOpen("/run/f5"));
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	int fetcher = -1;
	for (const peer_request& open : fPeer->Requests(4)) {
		if (opened_path(open) == "/run/f5")
			fetcher = open.connection;
	}

	// f4 is read by its reader from the connection that owes the answers.
	ReadRun(4, 5);
	EXPECT_EQ(1, Opens()["/run/f4"]);
	// f5 opened and closed unread: its answers are read away before its
	// connection serves another file.
	void* const node = Lookup("/run/f5");
	ASSERT_NE(nullptr, node);
	void* cookie = nullptr;
	ASSERT_EQ(B_OK, addon_ops().open(Volume(), node, 0, &cookie));
	addon_ops().free_cookie(Volume(), node, cookie);

	bytes data;
	EXPECT_EQ(B_OK, ReadWhole("/other/x", &data));
	EXPECT_EQ((bytes{'x', 'y', 'z'}), data);
	const peer_request last = fPeer->Requests(4).back();
	EXPECT_EQ("/other/x", opened_path(last));
	EXPECT_EQ(fetcher, last.connection);
	EXPECT_TRUE(Lines().empty());
}

TEST_F(ReadAhead, UnclaimedFetchesAreReadAwayAndTheirConnectionsPooled)
{
	ReadRun(0, 3);
	ASSERT_TRUE(WaitForOpen("/run/f11"));
	const std::set<std::string> read = {"/run/f0", "/run/f1", "/run/f2"};
	std::set<int> fetchers;
	for (const peer_request& open : fPeer->Requests(4)) {
		if (read.count(opened_path(open)) == 0)
			fetchers.insert(open.connection);
	}
	// Nobody opens them: a second later their answers are read away, and
	// the connections wait in the pool instead of being closed.
	EXPECT_FALSE(fPeer->WaitForEnded(1, 1800));
	bytes data;
	EXPECT_EQ(B_OK, ReadWhole("/other/x", &data));
	EXPECT_EQ((bytes{'x', 'y', 'z'}), data);
	const peer_request last = fPeer->Requests(4).back();
	EXPECT_EQ("/other/x", opened_path(last));
	EXPECT_EQ(1u, fetchers.count(last.connection));
	// In step: the read's answer was the file's own.
	EXPECT_TRUE(Lines().empty());
}

TEST_F(ReadAhead, ABreakInTheRunLetsTheWindowGo)
{
	ReadRun(0, 3);
	ASSERT_TRUE(WaitForOpen("/run/f11"));
	bytes data;
	ASSERT_EQ(B_OK, ReadWhole("/other/x", &data));
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	// Back in the folder well within the time a fetch waits for its file,
	// it is no longer there: the file opens anew, and nothing more is
	// fetched.
	const size_t opens = fPeer->Requests(4).size();
	ReadRun(3, 4);
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	EXPECT_EQ(2, Opens()["/run/f3"]);
	EXPECT_EQ(opens + 1, fPeer->Requests(4).size());
}

TEST_F(ReadAhead, UnmountEndsEveryFetch)
{
	ReadRun(0, 3);
	ASSERT_TRUE(WaitForOpen("/run/f11"));
	const int connections = fPeer->CountConnections();
	Unmount();
	EXPECT_TRUE(fPeer->WaitForEnded(connections, 5000));
}

TEST_F(ReadAhead, FilesReadInNameOrderAreFetchedBeforeTheyAreOpened)
{
	const int files = static_cast<int>(std::size(kMixedListing));
	auto read_mixed = [this](int i) {
		bytes data;
		const std::string path = "/mixed/" + mixed_name(i);
		EXPECT_EQ(B_OK, ReadWhole(path, &data)) << path;
		EXPECT_TRUE(data == fShare.files[path]) << path;
	};
	for (int i = 0; i < 4; i++)
		read_mixed(i);
	// The names after the fourth, whatever their place in the listing.
	for (int i = 4; i < 4 + kWindowFiles; i++)
		EXPECT_TRUE(WaitForOpen("/mixed/" + mixed_name(i))) << i;
	for (int i = 4; i < files; i++)
		read_mixed(i);
	// None was fetched twice.
	for (const auto& [path, count] : Opens())
		EXPECT_EQ(1, count) << path;
}

TEST_F(ReadAhead, AFileWhoseFetchWasTakenIsNotFetchedAgain)
{
	// Every file of the window is fetched before it is opened.
	ReadRun(0, 3);
	for (const char* path : {"/run/f3", "/run/f4", "/run/f5", "/run/f6",
			 "/run/f7", "/run/f8", "/run/f11"})
		ASSERT_TRUE(WaitForOpen(path)) << path;
	ReadRun(3, kRunFiles);
	const size_t opensBefore = fPeer->Requests(4).size();
	// The kernel serves the second pass from its cache: the files are
	// opened and closed, not read.
	for (int i = 0; i < kRunFiles; i++) {
		void* const node = Lookup("/run/f" + std::to_string(i));
		void* cookie = nullptr;
		ASSERT_EQ(B_OK, addon_ops().open(Volume(), node, 0, &cookie));
		addon_ops().close(Volume(), node, cookie);
		addon_ops().free_cookie(Volume(), node, cookie);
	}
	// The files fetched in the first pass were not fetched again, also not
	// by the pool worker a moment later.
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	EXPECT_EQ(fPeer->Requests(4).size(), opensBefore);
}

TEST_F(ReadAhead, AServerThatRefusesNewLoginsIsNotAskedAgainAndAgain)
{
	ReadRun(0, 2);
	fRefuseLogins = true;
	const int before = fPeer->CountConnections();
	// The third file opens the window; its own read takes the pooled
	// connection, the files ahead would need new logins.
	ReadRun(2, 3);
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	EXPECT_LE(fPeer->CountConnections() - before, 2);
}

}  // namespace
