// Paths never leave the share: "..", links, siblings with a similar name,
// share folders written badly, and a folder swapped for a link while the
// server works on it.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server_harness.h"
#include "test_client.h"

namespace {

// base/pub is the share; base/pub2 and base/other lie beside it.
class ConfinementTest : public testing::Test {
protected:
	static void SetUpTestSuite()
	{
		base = std::make_unique<TTempDir>();
		const TTempDir& b = *base;
		make_dir(b / "pub");
		make_dir(b / "pub/sub");
		// This name begins with that of the share, so comparing paths as bare prefixes would take
		// base/pub2 for a part of base/pub.
		make_dir(b / "pub2");
		make_dir(b / "other");
		write_file(b / "pub/file", "inside");
		write_file(b / "pub/sub/deep", "deeper");
		write_file(b / "pub2/file", "sibling");
		write_file(b / "other/file", "other");
		// etc-link and pub2-link lead out of the share, sub-link and file-link stay in it. The
		// relative targets are resolved from the folder that holds the link.
		symlink("/etc", (b / "pub/etc-link").c_str());
		symlink("sub", (b / "pub/sub-link").c_str());
		symlink("file", (b / "pub/file-link").c_str());
		symlink((b / "pub2").c_str(), (b / "pub/pub2-link").c_str());
		symlink((b / "pub").c_str(), (b / "linked-pub").c_str());

		server = std::make_unique<TServer>();
		// "slash", "viaLink" and "dotted" name the folder of "pub" in other spellings, and "root"
		// is the whole file system. This shows what the spelling alone changes.
		ASSERT_TRUE(server->Start("global {\n guest_ok yes\n}\n"
								  "pub {\n path "
			+ (b / "pub")
			+ "\n guest_ok yes\n}\n"
			  "slash {\n path "
			+ (b / "pub")
			+ "/\n guest_ok yes\n}\n"
			  "viaLink {\n path "
			+ (b / "linked-pub")
			+ "\n guest_ok yes\n}\n"
			  "dotted {\n path "
			+ (b / "sub/../pub")
			+ "\n guest_ok yes\n}\n"
			  "root {\n path /\n guest_ok yes\n}\n"));
	}

	static void TearDownTestSuite()
	{
		// The server is ended first, while the folder it serves still exists.
		server.reset();
		base.reset();
	}

	// Every call makes a new connection, because the login chooses the share. The result is the
	// status of the last reply, or -1 when there was no connection, login or answer, which matches
	// no expected status.
	static int ReaddirStatus(const std::string& share, const std::string& path)
	{
		TTestClient client;
		if (!client.Connect(server->Port())
			|| client.Login("@@" + share) != 0) {
			return -1;
		}
		const std::vector<test_reply> series = client.Readdir(path);
		return series.empty() ? -1 : series.back().status;
	}

	static std::unique_ptr<TTempDir> base;
	static std::unique_ptr<TServer> server;
};

std::unique_ptr<TTempDir> ConfinementTest::base;
std::unique_ptr<TServer> ConfinementTest::server;

struct open_case {
	std::string path;
	int status;
	const char* content;  // what the file holds when it opens
};

// What counts is where a path ends, not the way it takes: "/../pub/file" leaves the share, comes
// back and opens. A file outside gets the same status 2 as a missing one, so the client cannot
// learn whether it exists.
TEST_F(ConfinementTest, FileOpensStayInsideTheShare)
{
	// In "/sub/missing/.." the folder in the middle must exist, although ".." would cancel it on
	// paper. The last path needs its length given, because a plain literal would stop at the null
	// byte: 5 + 1 + 17 characters and the closing null make 24. The server takes what stands
	// before the first null, "/file".
	const open_case cases[] = {
		{"/file", 0, "inside"},
		{"file", 0, "inside"},
		{"//sub///deep", 0, "deeper"},
		{"/sub/../file", 0, "inside"},
		{"/sub/./../sub/deep", 0, "deeper"},
		{"/file-link", 0, "inside"},
		{"/sub-link/deep", 0, "deeper"},
		{"/../pub/file", 0, "inside"},
		{"/../pub2/file", 2, nullptr},
		{"/../other/file", 2, nullptr},
		{"/../../../../../../etc/passwd", 2, nullptr},
		{"/etc-link/passwd", 2, nullptr},
		{"/pub2-link/file", 2, nullptr},
		{"/missing", 2, nullptr},
		{"/sub/missing/..", 2, nullptr},
		{std::string("/file\0/../../other/file", 24), 0, "inside"},
	};
	TTestClient client;
	ASSERT_TRUE(client.Connect(server->Port()));
	ASSERT_EQ(client.Login("@@pub"), 0);
	for (const open_case& c : cases) {
		SCOPED_TRACE(c.path);
		ASSERT_EQ(client.Fopen(c.path), c.status);
		// The read is tried after a refused open too. Status 22 shows that no file is open then,
		// not even the one from the case before: "/../pub2/file" directly follows an open that
		// succeeded.
		const std::vector<test_reply> data = client.Fread(0, 100);
		ASSERT_EQ(data.size(), 1u);
		if (c.content != nullptr) {
			EXPECT_EQ(data[0].payload, c.content);
		} else {
			EXPECT_EQ(data[0].status, 22);
		}
	}
}

struct listing_case {
	const char* share;
	const char* path;
	int status;
};

TEST_F(ConfinementTest, ListingsStayInsideTheShare)
{
	// An empty path means the share's own folder, just as "/" does. "/sub/.." ends there as well,
	// while "/.." ends one level above and is refused.
	const listing_case cases[] = {
		{"pub", "", 0},
		{"pub", "/", 0},
		{"pub", "/.", 0},
		{"pub", "/sub/..", 0},
		{"pub", "/sub-link", 0},
		{"pub", "/..", 2},
		{"pub", "/../pub2", 2},
		{"pub", "/../other", 2},
		{"pub", "/etc-link", 2},
		{"pub", "/pub2-link", 2},
		// The folder is compared as written: these can reach nothing.
		{"slash", "/", 2},
		{"slash", "/sub", 2},
		{"viaLink", "/", 2},
		{"dotted", "/", 2},
		// The root folder admits itself and nothing below it.
		{"root", "/", 0},
		{"root", "/etc", 2},
	};
	for (const listing_case& c : cases) {
		SCOPED_TRACE(std::string(c.share) + " " + c.path);
		EXPECT_EQ(ReaddirStatus(c.share, c.path), c.status);
	}
}

// A folder of the share is swapped again and again with a link to a folder
// outside it. Whatever the timing, nothing from outside may be read or
// listed.
TEST_F(ConfinementTest, SwappingAFolderForALinkNeverLeaksOutside)
{
	// This test changes its folders while the server works, so it has a tree and a server of its
	// own.
	TTempDir world;
	make_dir(world / "share");
	make_dir(world / "share/race");
	write_file(world / "share/race/f", "inside");
	write_file(world / "share/race/inside-marker", "");
	make_dir(world / "secret");
	write_file(world / "secret/f", "SECRET");
	// Both folders hold a file "f", so the same path can open in either one. The content and the
	// marker names tell which of them was reached.
	write_file(world / "secret/secret-marker", "");
	symlink((world / "secret").c_str(), (world / "share/swap").c_str());

	TServer raceServer;
	ASSERT_TRUE(raceServer.Start(guest_settings(world / "share", "")));

	std::atomic<bool> stop{false};
	std::atomic<int> swaps{0};
	const std::string race = world / "share/race";
	const std::string swap = world / "share/swap";
	std::thread swapper([&] {
		while (!stop.load()) {
			// The exchange happens in one step, so "race" exists at every moment, either as the
			// folder or as the link. Two ordinary renames would leave gaps in which a refusal
			// proves nothing.
			if (renameat2(AT_FDCWD, race.c_str(), AT_FDCWD, swap.c_str(),
					RENAME_EXCHANGE)
				== 0) {
				swaps++;
			}
		}
	});

	TTestClient client;
	ASSERT_TRUE(client.Connect(raceServer.Port()));
	ASSERT_EQ(client.Login("@@pub"), 0);
	int opened = 0;
	int listed = 0;
	const auto end = std::chrono::steady_clock::now()
		+ std::chrono::milliseconds(1500);
	while (std::chrono::steady_clock::now() < end) {
		// A refusal is a proper result here, since "race" may be the link at that moment. Only
		// requests that get through are examined.
		if (client.Fopen("/race/f") == 0) {
			opened++;
			const std::vector<test_reply> data = client.Fread(0, 100);
			ASSERT_EQ(data.size(), 1u);
			ASSERT_NE(data[0].payload, "SECRET");
		}
		const std::vector<test_reply> series = client.Readdir("/race");
		ASSERT_FALSE(series.empty());
		if (series.back().status == 0) {
			listed++;
			std::vector<listing_entry> entries;
			ASSERT_TRUE(parse_listing(joined_payload(series), &entries));
			for (const listing_entry& entry : entries)
				ASSERT_NE(entry.name, "secret-marker");
		}
	}
	// The thread uses the stop flag, the counter and the two paths of this function, so it must
	// have ended before they go.
	stop.store(true);
	swapper.join();
	// If no exchange ever succeeded, "race" would have stayed a plain folder and the checks above
	// would have passed without a race.
	EXPECT_GT(swaps.load(), 0);
	// The race must have let some requests through, or it tested nothing.
	EXPECT_GT(opened + listed, 0);
}

}  // namespace
