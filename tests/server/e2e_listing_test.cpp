// Directory listings: records and their stat data, links left out, blocks
// of whole records, compression.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "guest_share_suite.h"
#include "server_harness.h"
#include "test_client.h"

namespace {

constexpr int kManyEntries = 3000;

std::string
many_name(int i)
{
	char name[64];
	snprintf(name, sizeof(name), "entry-with-a-rather-long-name-%05d.txt", i);
	return name;
}

// Fills the folder with entries whose records, with those of "." and "..",
// come to `total` bytes (each record is 40 bytes and the name).
void
fill_to_listing_size(const std::string& folder, size_t total)
{
	constexpr size_t kDotRecords = 40 + 1 + 40 + 2;
	constexpr size_t kRecord = 40 + 200;
	size_t left = total - kDotRecords;
	for (int i = 0; left >= kRecord + 41 || left == kRecord; i++) {
		char prefix[16];
		snprintf(prefix, sizeof(prefix), "%04d", i);
		write_file(folder + "/" + std::string(prefix) + std::string(196, 'n'),
			"");
		left -= kRecord;
	}
	if (left > 0)
		write_file(folder + "/" + std::string(left - 40, 'r'), "");
}

class ListingTest : public TGuestShareSuite<ListingTest> {
protected:
	static void SetUpTestSuite()
	{
		share = std::make_unique<TTempDir>();
		const TTempDir& s = *share;
		make_dir(s / "empty");
		make_dir(s / "links");
		symlink("/etc", (s / "links/to-etc").c_str());
		symlink("missing", (s / "links/dangling").c_str());
		symlink("..", (s / "links/up").c_str());
		make_dir(s / "many");
		for (int i = 0; i < kManyEntries; i++)
			write_file(s / ("many/" + many_name(i)), std::string(i % 7, 'z'));
		make_dir(s / "times");
		write_file(s / "times/future", "");
		write_file(s / "times/past", "");
		const timespec future[2] = { { 1LL << 33, 0 }, { 1LL << 33, 0 } };
		const timespec past[2] = { { -(1LL << 33), 0 }, { -(1LL << 33), 0 } };
		utimensat(AT_FDCWD, (s / "times/future").c_str(), future, 0);
		utimensat(AT_FDCWD, (s / "times/past").c_str(), past, 0);
		write_file(s / "file.txt", "twelve bytes");
		chmod((s / "file.txt").c_str(), 0640);
		symlink("many", (s / "inside-link").c_str());
		make_dir(s / "full");
		fill_to_listing_size(s / "full", 65535);
		make_dir(s / "one-over");
		fill_to_listing_size(s / "one-over", 65536);

		server = std::make_unique<TServer>();
		ASSERT_TRUE(server->Start(guest_settings(s.Path(), "")));
	}

	// The whole listing by name; fails the test on a broken series.
	std::map<std::string, listing_entry> List(const std::string& path,
		std::vector<test_reply>* series = nullptr)
	{
		std::vector<test_reply> replies = client.Readdir(path);
		std::map<std::string, listing_entry> byName;
		EXPECT_FALSE(replies.empty());
		for (const test_reply& reply : replies) {
			EXPECT_EQ(reply.status, 0);
			EXPECT_LE(reply.payload.size(), 65535u);
			std::vector<listing_entry> entries;
			EXPECT_TRUE(parse_listing(reply.payload, &entries));
			for (const listing_entry& entry : entries)
				EXPECT_TRUE(byName.emplace(entry.name, entry).second)
					<< entry.name << " listed twice";
		}
		if (series != nullptr)
			*series = replies;
		return byName;
	}
};

std::set<std::string>
names_of(const std::map<std::string, listing_entry>& listing)
{
	std::set<std::string> names;
	for (const auto& [name, entry] : listing)
		names.insert(name);
	return names;
}

TEST_F(ListingTest, SmallFoldersGiveOneReply)
{
	const struct {
		const char* path;
		std::set<std::string> names;
	} cases[] = {
		{ "/empty", { ".", ".." } },
		{ "/links", { ".", ".." } },
		{ "/times", { ".", "..", "future", "past" } },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.path);
		std::vector<test_reply> series;
		EXPECT_EQ(names_of(List(c.path, &series)), c.names);
		ASSERT_EQ(series.size(), 1u);
		EXPECT_EQ(series[0].more, 0);
	}
}

TEST_F(ListingTest, RecordsCarryTheStatData)
{
	const std::map<std::string, listing_entry> root = List("/");
	EXPECT_EQ(root.count("inside-link"), 0u);

	struct stat data {};
	ASSERT_EQ(stat((*share / "file.txt").c_str(), &data), 0);
	ASSERT_EQ(root.count("file.txt"), 1u);
	const listing_entry& file = root.at("file.txt");
	EXPECT_EQ(file.inode, static_cast<int64_t>(data.st_ino));
	EXPECT_EQ(file.mode, static_cast<uint32_t>(S_IFREG | 0640));
	EXPECT_EQ(file.size, 12);
	EXPECT_EQ(file.atime, data.st_atime);
	EXPECT_EQ(file.mtime, data.st_mtime);
	EXPECT_EQ(file.ctime, data.st_ctime);

	struct statx birth {};
	ASSERT_EQ(statx(AT_FDCWD, (*share / "file.txt").c_str(), 0, STATX_BTIME,
		&birth), 0);
	if ((birth.stx_mask & STATX_BTIME) != 0) {
		EXPECT_EQ(file.crtime, birth.stx_btime.tv_sec);
	} else {
		EXPECT_EQ(file.crtime, file.mtime);
	}

	// ".." of the share folder is the folder's parent.
	struct stat parent {};
	ASSERT_EQ(stat((share->Path() + "/..").c_str(), &parent), 0);
	ASSERT_EQ(root.count(".."), 1u);
	EXPECT_EQ(root.at("..").mode, parent.st_mode);
	EXPECT_EQ(root.at("..").mtime, parent.st_mtime);
}

TEST_F(ListingTest, TimesOutsideTheRecordsRangeAreClamped)
{
	const std::map<std::string, listing_entry> times = List("/times");
	ASSERT_EQ(times.count("future"), 1u);
	ASSERT_EQ(times.count("past"), 1u);
	EXPECT_EQ(times.at("future").mtime, INT32_MAX);
	EXPECT_EQ(times.at("future").atime, INT32_MAX);
	EXPECT_EQ(times.at("past").mtime, INT32_MIN);
	EXPECT_EQ(times.at("past").atime, INT32_MIN);
}

TEST_F(ListingTest, LargeFolderComesInBlocksOfWholeRecords)
{
	for (const char* path : { "/many", "/inside-link", "/many/" }) {
		SCOPED_TRACE(path);
		std::vector<test_reply> series;
		const std::map<std::string, listing_entry> listing = List(path,
			&series);
		ASSERT_GE(series.size(), 3u);
		for (size_t i = 0; i + 1 < series.size(); i++)
			EXPECT_EQ(series[i].more, 1);
		EXPECT_EQ(series.back().more, 0);
		for (const test_reply& reply : series) {
			EXPECT_EQ(reply.compression, 1);
			EXPECT_LT(reply.wireLength, reply.payload.size());
		}
		// Each block is as full as a whole next record allows.
		for (size_t i = 0; i + 1 < series.size(); i++)
			EXPECT_GT(series[i].payload.size() + 40 + 40, 65535u);

		ASSERT_EQ(listing.size(), static_cast<size_t>(kManyEntries) + 2);
		for (int i = 0; i < kManyEntries; i++) {
			const auto found = listing.find(many_name(i));
			ASSERT_NE(found, listing.end()) << many_name(i);
			EXPECT_EQ(found->second.size, i % 7);
		}
	}
}

TEST_F(ListingTest, BlockHoldsUpTo65535Bytes)
{
	const struct {
		const char* path;
		size_t total;
		size_t replies;
	} cases[] = {
		{ "/full", 65535, 1 },
		{ "/one-over", 65536, 2 },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.path);
		std::vector<test_reply> series;
		List(c.path, &series);
		ASSERT_EQ(series.size(), c.replies);
		size_t total = 0;
		for (size_t i = 0; i < series.size(); i++) {
			EXPECT_EQ(series[i].more, i + 1 < series.size() ? 1 : 0);
			total += series[i].payload.size();
		}
		EXPECT_EQ(total, c.total);
	}
}

TEST_F(ListingTest, PathsThatNameNoFolderGiveStatus2)
{
	for (const char* path : { "/file.txt", "/missing", "/links/to-etc",
			"/links/dangling", "/empty/../../.." }) {
		SCOPED_TRACE(path);
		const std::vector<test_reply> series = client.Readdir(path);
		ASSERT_EQ(series.size(), 1u);
		EXPECT_EQ(series[0].status, 2);
		EXPECT_EQ(series[0].payload, "");
		EXPECT_EQ(series[0].more, 0);
		EXPECT_EQ(series[0].compression, 0);
	}
}

}	// namespace
