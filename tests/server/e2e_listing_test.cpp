// Directory listings: records and their stat data, links left out, blocks
// of whole records, compression.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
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

// More than two batches of the server's reading, with a link among them.
constexpr int kManyEntries = 9000;

// The number is padded to five digits, so each name has 39 characters and each record 79 bytes.
// The 9000 entries thus come to about 711000 bytes, well over ten blocks.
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
	// The names "." and ".." add 1 and 2 bytes to their 40, so 83 bytes are taken before any file
	// is made.
	constexpr size_t kDotRecords = 40 + 1 + 40 + 2;
	constexpr size_t kRecord = 40 + 200;
	size_t left = total - kDotRecords;
	// Goes on only while the rest can still hold another record of at least 41 bytes, or is
	// exactly one full record. For a total of 65535, 65452 bytes are left to fill: 272 records of
	// 240 leave 172. The total must be 83, or at least 124, or the subtractions would wrap around.
	for (int i = 0; left >= kRecord + 41 || left == kRecord; i++) {
		char prefix[16];
		snprintf(prefix, sizeof(prefix), "%04d", i);
		// Four digits and 196 letters make the 200 characters that kRecord counts on.
		write_file(folder + "/" + std::string(prefix) + std::string(196, 'n'),
			"");
		left -= kRecord;
	}
	// One last file takes up the rest: 172 bytes left need a name of 132 characters. The loop
	// never leaves more than 280, so the name has at most 240 and stays within the usual limit of
	// 255.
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
		// The three links lead out of the share, to nothing, and back up to the share itself. None
		// of them may show up in a listing.
		symlink("/etc", (s / "links/to-etc").c_str());
		symlink("missing", (s / "links/dangling").c_str());
		symlink("..", (s / "links/up").c_str());
		make_dir(s / "many");
		// The size depends on the number in the name, so a record that carries another file's data
		// can be noticed.
		for (int i = 0; i < kManyEntries; i++)
			write_file(s / ("many/" + many_name(i)), std::string(i % 7, 'z'));
		symlink("entry-with-a-rather-long-name-00001.txt",
			(s / "many/a-link").c_str());
		make_dir(s / "times");
		write_file(s / "times/future", "");
		write_file(s / "times/past", "");
		// The first value is the access time, the second the modification time. 2^33 seconds
		// either side of 1970 does not fit a signed 32-bit field.
		const timespec future[2] = {{1LL << 33, 0}, {1LL << 33, 0}};
		const timespec past[2] = {{-(1LL << 33), 0}, {-(1LL << 33), 0}};
		utimensat(AT_FDCWD, (s / "times/future").c_str(), future, 0);
		utimensat(AT_FDCWD, (s / "times/past").c_str(), past, 0);
		write_file(s / "file.txt", "twelve bytes");
		// Sets the mode outright, so the umask of the test run has no say in what the record must
		// show.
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
			// Each reply is parsed by itself, so a record split over two blocks fails here instead
			// of being joined again.
			std::vector<listing_entry> entries;
			EXPECT_TRUE(parse_listing(reply.payload, &entries));
			// emplace reports false for a name already present; without that check the map would
			// hide a repeated record.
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
	// "/links" holds three links and still lists like an empty folder.
	const struct {
		const char* path;
		std::set<std::string> names;
	} cases[] = {
		{"/empty", {".", ".."}},
		{"/links", {".", ".."}},
		{"/times", {".", "..", "future", "past"}},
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
	// The mode holds the file type bits as well as the permissions.
	EXPECT_EQ(file.mode, static_cast<uint32_t>(S_IFREG | 0640));
	EXPECT_EQ(file.size, 12);
	EXPECT_EQ(file.atime, data.st_atime);
	EXPECT_EQ(file.mtime, data.st_mtime);
	EXPECT_EQ(file.ctime, data.st_ctime);

	// Not every file system records a birth time. The mask tells whether statx filled it in; if
	// not, the record must carry the modification time instead.
	struct statx birth {};
	ASSERT_EQ(statx(AT_FDCWD, (*share / "file.txt").c_str(), 0, STATX_BTIME,
				  &birth),
		0);
	if ((birth.stx_mask & STATX_BTIME) != 0) {
		EXPECT_EQ(file.crtime, birth.stx_btime.tv_sec);
	} else {
		EXPECT_EQ(file.crtime, file.mtime);
	}
}

TEST_F(ListingTest, DotDotStaysInsideTheShare)
{
	struct stat top {};
	ASSERT_EQ(stat(share->Path().c_str(), &top), 0);
	// Something about the folder above the share that "." does not share.
	struct stat above {};
	ASSERT_EQ(stat((share->Path() + "/..").c_str(), &above), 0);
	// If both folders had the same number, the test could not tell a leak of the outer folder from
	// the right answer.
	ASSERT_NE(above.st_ino, top.st_ino);

	// At the root ".." is the root itself; below it, the folder above.
	for (const char* path : {"/", "", "/empty/..", "/empty"}) {
		SCOPED_TRACE(path);
		// The first three paths all name the root, whose ".." is itself, and "/empty" lies
		// directly below it. One set of expected values therefore fits all four.
		const std::map<std::string, listing_entry> listing = List(path);
		ASSERT_EQ(listing.count(".."), 1u);
		const listing_entry& up = listing.at("..");
		EXPECT_EQ(up.inode, static_cast<int64_t>(top.st_ino));
		EXPECT_EQ(up.mode, top.st_mode);
		EXPECT_EQ(up.mtime, top.st_mtime);
		EXPECT_EQ(up.ctime, top.st_ctime);
	}
}

TEST_F(ListingTest, TimesOutsideTheRecordsRangeAreClamped)
{
	const std::map<std::string, listing_entry> times = List("/times");
	ASSERT_EQ(times.count("future"), 1u);
	ASSERT_EQ(times.count("past"), 1u);
	// Clamping gives 2147483647. Merely dropping the upper bits of 2^33 would give 0, a plausible
	// but wrong time in 1970.
	EXPECT_EQ(times.at("future").mtime, INT32_MAX);
	EXPECT_EQ(times.at("future").atime, INT32_MAX);
	EXPECT_EQ(times.at("past").mtime, INT32_MIN);
	EXPECT_EQ(times.at("past").atime, INT32_MIN);
}

TEST_F(ListingTest, LargeFolderComesInBlocksOfWholeRecords)
{
	// A link is left out of listings, yet one that stays inside the share can be named in a path
	// and leads to its folder. A trailing slash changes nothing either.
	for (const char* path : {"/many", "/inside-link", "/many/"}) {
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

		// The two extra entries are "." and "..". The link in the folder would make one more if it
		// were listed.
		ASSERT_EQ(listing.size(), static_cast<size_t>(kManyEntries) + 2);
		for (int i = 0; i < kManyEntries; i++) {
			const auto found = listing.find(many_name(i));
			ASSERT_NE(found, listing.end()) << many_name(i);
			// Ties each name to its own stat data: entry 8 must have 1 byte, entry 13 must have 6.
			EXPECT_EQ(found->second.size, i % 7);
		}
	}
}

// However the server reads a big folder, the records come in the folder's
// own order.
TEST_F(ListingTest, LargeFolderKeepsTheFoldersOrder)
{
	std::vector<std::string> expected;
	// Reads the same folder directly, as nothing changes it in between. The names "." and ".."
	// stay in the list, since the server sends them too.
	DIR* const dir = opendir((*share / "many").c_str());
	ASSERT_NE(dir, nullptr);
	while (const dirent* entry = readdir(dir)) {
		if (entry->d_type != DT_LNK)
			expected.push_back(entry->d_name);
	}
	closedir(dir);

	std::vector<test_reply> series;
	// The map that List returns is sorted by name and has lost the order, so the raw replies are
	// taken and parsed again below.
	List("/many", &series);
	std::vector<std::string> listed;
	for (const test_reply& reply : series) {
		std::vector<listing_entry> entries;
		ASSERT_TRUE(parse_listing(reply.payload, &entries));
		for (const listing_entry& entry : entries)
			listed.push_back(entry.name);
	}
	EXPECT_EQ(listed, expected);
}

TEST_F(ListingTest, BlockHoldsUpTo65535Bytes)
{
	// The two folders differ by a single byte. 65535 bytes still fit one reply; with 65536 the
	// record that no longer fits moves whole into a second one.
	const struct {
		const char* path;
		size_t total;
		size_t replies;
	} cases[] = {
		{"/full", 65535, 1},
		{"/one-over", 65536, 2},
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
		// The sizes of the replies must add up to the plain sum of the records: splitting adds no
		// bytes and loses none.
		EXPECT_EQ(total, c.total);
	}
}

TEST_F(ListingTest, PathsThatNameNoFolderGiveStatus2)
{
	// These are a file, a name that does not exist, a link out of the share, a broken link, and a
	// path that climbs above the root. They all get the same answer, 2 (ENOENT), so a client
	// cannot tell what lies outside from what is missing.
	for (const char* path : {"/file.txt", "/missing", "/links/to-etc",
			 "/links/dangling", "/empty/../../.."}) {
		SCOPED_TRACE(path);
		const std::vector<test_reply> series = client.Readdir(path);
		ASSERT_EQ(series.size(), 1u);
		EXPECT_EQ(series[0].status, 2);
		EXPECT_EQ(series[0].payload, "");
		EXPECT_EQ(series[0].more, 0);
		EXPECT_EQ(series[0].compression, 0);
	}
}

}  // namespace

// Two file systems mounted inside a share number their nodes alike (the
// roots of two fresh tmpfs are both 1, their first files both 2). They are
// mounted in a mount namespace of this test process, which the server
// started from it shares; they vanish with the namespace.
class MountedFoldersTest : public testing::Test {
protected:
	void SetUp() override
	{
		// Both calls need privileges, hence the skip. Making every mount private keeps the mounts
		// below from spreading to the rest of the system. This has to come before the server
		// starts, because a child process inherits the namespace.
		if (unshare(CLONE_NEWNS) != 0
			|| mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)
				!= 0) {
			GTEST_SKIP() << "no private mount namespace: " << strerror(errno);
		}
		for (const char* name : {"a", "b"}) {
			make_dir(fShare / name);
			ASSERT_EQ(mount("none", (fShare / name).c_str(), "tmpfs", 0,
						  "size=1m"),
				0)
				<< strerror(errno);
			// Noted only once the mount has succeeded, so TearDown unmounts nothing else.
			fMounted.push_back(fShare / name);
		}
		// The texts are 5 and 11 bytes long, so the sizes tell the two files apart even though
		// their node numbers are equal.
		write_file(fShare / "a/x.txt", "first");
		write_file(fShare / "b/x.txt", "second file");
		write_file(fShare / "local.txt", "on the share's own device");
		ASSERT_TRUE(fServer.Start(guest_settings(fShare.Path(), "")));
		ASSERT_TRUE(fClient.Connect(fServer.Port()));
		ASSERT_EQ(fClient.Login("@@pub"), 0);
	}

	// GoogleTest calls this even when SetUp skipped the test; the list of mounts is then empty.
	// The client and server go first so that they no longer use the folders, and MNT_DETACH takes
	// a mount away even if something still does.
	void TearDown() override
	{
		fClient.Close();
		fServer.Stop();
		for (const std::string& path : fMounted)
			umount2(path.c_str(), MNT_DETACH);
	}

	std::map<std::string, listing_entry> List(const std::string& path)
	{
		std::map<std::string, listing_entry> byName;
		for (const test_reply& reply : fClient.Readdir(path)) {
			std::vector<listing_entry> entries;
			EXPECT_TRUE(parse_listing(reply.payload, &entries));
			for (const listing_entry& entry : entries)
				byName.emplace(entry.name, entry);
		}
		return byName;
	}

	// Asks the system directly, for comparison with what the server reports. If stat fails, the
	// test is marked as failed and the result is 0, because the structure starts out zeroed.
	static ino_t Inode(const std::string& path)
	{
		struct stat data {};
		EXPECT_EQ(stat(path.c_str(), &data), 0) << path;
		return data.st_ino;
	}

	// Members are destroyed in reverse order, so the share folder outlives the server and the
	// client that use it.
	TTempDir fShare;
	std::vector<std::string> fMounted;
	TServer fServer;
	TTestClient fClient;
};

TEST_F(MountedFoldersTest, NodesOfOtherFileSystemsGetNumbersOfTheirOwn)
{
	// The clash has to exist to begin with; with different numbers the test would prove nothing.
	ASSERT_EQ(Inode(fShare / "a/x.txt"), Inode(fShare / "b/x.txt"));

	const auto root = List("/");
	const auto a = List("/a");
	const auto b = List("/b");
	ASSERT_EQ(a.count("x.txt"), 1u);
	ASSERT_EQ(b.count("x.txt"), 1u);
	EXPECT_EQ(a.at("x.txt").size, 5);
	EXPECT_EQ(b.at("x.txt").size, 11);

	// Every node of the share has one number, and no two share one.
	const std::map<std::string, int64_t> nodes = {
		{"/", root.at(".").inode},
		{"/local.txt", root.at("local.txt").inode},
		{"/a", root.at("a").inode},
		{"/b", root.at("b").inode},
		{"/a/x.txt", a.at("x.txt").inode},
		{"/b/x.txt", b.at("x.txt").inode},
	};
	std::set<int64_t> seen;
	for (const auto& [path, inode] : nodes) {
		EXPECT_GT(inode, 0) << path;
		// insert reports false when the number is already in the set, which names the second of
		// two nodes that share one.
		EXPECT_TRUE(seen.insert(inode).second) << path << " repeats " << inode;
	}

	// Entries of the share's own device keep their real numbers.
	EXPECT_EQ(nodes.at("/"), static_cast<int64_t>(Inode(fShare.Path())));
	EXPECT_EQ(nodes.at("/local.txt"),
		static_cast<int64_t>(Inode(fShare / "local.txt")));
	// A mounted folder has the same number in its parent's listing, as "."
	// of its own, and as ".." of nothing but its parent.
	EXPECT_EQ(a.at(".").inode, nodes.at("/a"));
	EXPECT_EQ(b.at(".").inode, nodes.at("/b"));
	EXPECT_EQ(a.at("..").inode, nodes.at("/"));

	// The numbers do not change from one connection to the next.
	TTestClient other;
	ASSERT_TRUE(other.Connect(fServer.Port()));
	ASSERT_EQ(other.Login("@@pub"), 0);
	std::vector<listing_entry> again;
	ASSERT_TRUE(parse_listing(joined_payload(other.Readdir("/a")), &again));
	// The second connection logs in afresh, so numbers handed out separately for each connection
	// could differ here. A name that the first listing lacks makes at() throw, which fails the
	// test too.
	for (const listing_entry& entry : again)
		EXPECT_EQ(entry.inode, a.at(entry.name).inode) << entry.name;
}
