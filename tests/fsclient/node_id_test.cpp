// Node ids stand for one path each: hard links and inode numbers that repeat
// across file systems below the share; listing entries the kernel cannot
// take; numbers from the server at their limits.
#include "share_fixture.h"

#include <atomic>
#include <cstring>
#include <set>

namespace {

const std::string kPrefix = "\033[34mtamsel:\033[m   ";

std::string
dropped_line(int64 inode, size_t nameLength)
{
	return kPrefix + "BAD ENTRY DROPPED. INODE " + std::to_string(inode)
		+ ", NAME OF " + std::to_string(nameLength) + " BYTES.\n";
}

class NodeIds : public TShareTest {
protected:
	void Describe() override
	{
		fShare.directories["/"] = {
			{500, 040755, 0, "."},
			{400, 040755, 0, ".."},
			{5, 0100644, 3, "a.txt"},
			{5, 0100644, 3, "hard.txt"},
			{20, 040755, 0, "fs1"},
			{21, 040755, 0, "fs2"},
			{1, 0100644, 7, "one"},
			{INT64_MAX, 0100644, 8, "top"},
		};
		// Two file systems below the share, numbered alike.
		fShare.directories["/fs1"] = {{2, 0100644, 3, "x.txt"},
			{3, 040755, 0, "d"}};
		fShare.directories["/fs2"] = {{2, 0100644, 5, "x.txt"},
			{3, 040755, 0, "d"}};
		fShare.directories["/fs1/d"] = {{40, 0100644, 1, "in-one"}};
		fShare.directories["/fs2/d"] = {{40, 0100644, 1, "in-two"}};
		// A folder whose first listing breaks off after its first reply.
		fShare.directories["/"].push_back({22, 040755, 0, "flaky"});
		fShare.directories["/flaky"] = {{60, 0100644, 1, "kept"}};
		fShare.answer = [this](TPeerConnection& c, const peer_request& request,
							const std::string& path) {
			if (request.command != 3 || path != "/flaky" || fFlakyFailed++ > 0)
				return false;
			c.Reply(0, listing_payload(fShare.directories.at("/flaky")), 1);
			c.Reply(2);
			return true;
		};
		fShare.files["/a.txt"] = bytes{'a', 'a', 'a'};
		fShare.files["/hard.txt"] = bytes{'a', 'a', 'a'};
		fShare.files["/fs1/x.txt"] = bytes{'o', 'n', 'e'};
		fShare.files["/fs2/x.txt"] = bytes{'t', 'w', 'o', '!', '!'};
	}

	vnode_id IdOf(const std::string& path)
	{
		void* const node = Lookup(path);
		return node != nullptr ? Stat(node).st_ino : 0;
	}

	bytes ReadFile(const std::string& path)
	{
		void* const node = Lookup(path);
		void* cookie = nullptr;
		if (node == nullptr
			|| addon_ops().open(Volume(), node, 0, &cookie) != B_OK)
			return {};
		bytes data(64);
		size_t length = data.size();
		if (addon_ops().read(Volume(), node, cookie, 0, data.data(), &length)
			!= B_OK)
			length = 0;
		data.resize(length);
		addon_ops().free_cookie(Volume(), node, cookie);
		return data;
	}

	std::atomic<int> fFlakyFailed{0};

	// The d_ino that fs_readdir hands out for each name of a directory.
	std::map<std::string, vnode_id> ListedIds(void* dir)
	{
		std::map<std::string, vnode_id> ids;
		void* cookie = nullptr;
		EXPECT_EQ(B_OK, addon_ops().opendir(Volume(), dir, &cookie));
		alignas(8) char buffer[512];
		be_dirent* const entry = reinterpret_cast<be_dirent*>(buffer);
		for (int i = 0; i < 100; i++) {
			int32 count = 0;
			if (addon_ops().readdir(Volume(), dir, cookie, &count, entry,
					sizeof(buffer))
					!= B_OK
				|| count == 0)
				break;
			ids[buffer + BE_DIRENT_NAME_OFFSET] = entry->d_ino;
		}
		addon_ops().free_dircookie(Volume(), dir, cookie);
		return ids;
	}
};

TEST_F(NodeIds, EveryPathHasAnIdOfItsOwn)
{
	const std::vector<std::string> paths = {"/a.txt", "/hard.txt", "/fs1",
		"/fs2", "/one", "/top", "/fs1/x.txt", "/fs2/x.txt", "/fs1/d", "/fs2/d"};
	std::set<vnode_id> ids = {1};
	for (const std::string& path : paths) {
		const vnode_id id = IdOf(path);
		EXPECT_NE(0, id) << path;
		EXPECT_TRUE(ids.insert(id).second) << path << " shares id " << id;
	}
	// The path listed first keeps the server's number; the second name of
	// the file and the entry with the root's number get ids of their own.
	EXPECT_EQ(5, IdOf("/a.txt"));
	EXPECT_EQ(20, IdOf("/fs1"));
	EXPECT_EQ(2, IdOf("/fs1/x.txt"));

	// Lookups and listings agree on every id.
	const std::map<std::string, vnode_id> listed = ListedIds(Root());
	for (const char* name : {"a.txt", "hard.txt", "fs1", "fs2", "one", "top"})
		EXPECT_EQ(IdOf(std::string("/") + name), listed.at(name)) << name;
	// "." and ".." carry the server's numbers, as before.
	EXPECT_EQ(500, listed.at("."));
	EXPECT_EQ(400, listed.at(".."));
}

TEST_F(NodeIds, AFailedListingGivesItsIdsBack)
{
	void* const flaky = Lookup("/flaky");
	ASSERT_NE(nullptr, flaky);
	void* cookie = nullptr;
	EXPECT_EQ(B_IO_ERROR, addon_ops().opendir(Volume(), flaky, &cookie));
	// Listed again, the entry keeps the server's number: the id taken by the
	// broken listing was given back.
	EXPECT_EQ(60, IdOf("/flaky/kept"));
}

TEST_F(NodeIds, FilesNumberedAlikeKeepTheirOwnContents)
{
	EXPECT_EQ(3, Stat(Lookup("/fs1/x.txt")).st_size);
	EXPECT_EQ(5, Stat(Lookup("/fs2/x.txt")).st_size);
	EXPECT_EQ((bytes{'o', 'n', 'e'}), ReadFile("/fs1/x.txt"));
	EXPECT_EQ((bytes{'t', 'w', 'o', '!', '!'}), ReadFile("/fs2/x.txt"));
	// Folders numbered alike are listed each on its own.
	void* cookie = nullptr;
	void* const one = Lookup("/fs1/d");
	void* const two = Lookup("/fs2/d");
	ASSERT_EQ(B_OK, addon_ops().opendir(Volume(), one, &cookie));
	EXPECT_EQ(std::vector<std::string>{"in-one"}, ReadAll(one, cookie));
	addon_ops().free_dircookie(Volume(), one, cookie);
	ASSERT_EQ(B_OK, addon_ops().opendir(Volume(), two, &cookie));
	EXPECT_EQ(std::vector<std::string>{"in-two"}, ReadAll(two, cookie));
	addon_ops().free_dircookie(Volume(), two, cookie);
}

TEST_F(NodeIds, BothNamesOfAHardLinkAreListedAndRead)
{
	void* cookie = nullptr;
	ASSERT_EQ(B_OK, addon_ops().opendir(Volume(), Root(), &cookie));
	EXPECT_EQ((std::vector<std::string>{".", "..", "a.txt", "hard.txt", "fs1",
				  "fs2", "one", "top", "flaky"}),
		ReadAll(Root(), cookie));
	addon_ops().free_dircookie(Volume(), Root(), cookie);
	EXPECT_EQ((bytes{'a', 'a', 'a'}), ReadFile("/a.txt"));
	EXPECT_EQ((bytes{'a', 'a', 'a'}), ReadFile("/hard.txt"));
	// Each node knows its own path.
	EXPECT_EQ(2u, fPeer->Requests(4).size());
	EXPECT_NE(fPeer->Requests(4)[0].payload, fPeer->Requests(4)[1].payload);
}

// ---------------------------------------------------------------------------

class ListingEntries : public TShareTest {
protected:
	void Describe() override
	{
		fShare.directories["/"] = {
			{50, 0100644, 1, "before"},
			{0, 0100644, 1, "zero"},
			{51, 0100644, 1, ""},
			{52, 0100644, 1, "a/b"},
			{53, 0100644, 1, std::string("nul\0x", 5)},
			{54, 0100644, 1, "/"},
			{55, 0100644, 1, "twice"},
			{56, 0100644, 2, "twice"},
			{57, 0100644, 1, "after"},
		};
	}
};

TEST_F(ListingEntries, EntriesTheKernelCannotTakeAreDropped)
{
	void* cookie = nullptr;
	ASSERT_EQ(B_OK, addon_ops().opendir(Volume(), Root(), &cookie));
	EXPECT_EQ((std::vector<std::string>{"before", "twice", "after"}),
		ReadAll(Root(), cookie));
	addon_ops().free_dircookie(Volume(), Root(), cookie);
	EXPECT_EQ((std::vector<std::string>{dropped_line(0, 4), dropped_line(51, 0),
				  dropped_line(52, 3), dropped_line(53, 5),
				  dropped_line(54, 1)}),
		Lines());

	// The entries around them are usable; a name listed twice is one node,
	// with what the server said last.
	vnode_id id = 0;
	EXPECT_EQ(B_OK, Walk(Root(), "after", &id));
	EXPECT_EQ(57, id);
	EXPECT_EQ(B_OK, Walk(Root(), "twice", &id));
	EXPECT_EQ(55, id);
	EXPECT_EQ(2, Stat(Node(id)).st_size);
	EXPECT_EQ(B_ENTRY_NOT_FOUND, Walk(Root(), "zero", &id));
	EXPECT_EQ(B_ENTRY_NOT_FOUND, Walk(Root(), "nul", &id));
}

// ---------------------------------------------------------------------------

class NumbersAtTheirLimits : public TShareTest {
protected:
	void Describe() override
	{
		const uint64 limits[] = {0, 1, (1ULL << 31) - 1, 1ULL << 32,
			(1ULL << 63) - 1, ~0ULL};
		int i = 0;
		for (const uint64 value : limits) {
			// Each value as an inode and as a size.
			fShare.directories["/"].push_back({static_cast<int64>(value),
				0100644, 1, "inode-" + std::to_string(i)});
			fShare.directories["/"].push_back({1000 + i, 0100644,
				static_cast<int64>(value), "size-" + std::to_string(i)});
			i++;
		}
	}
};

TEST_F(NumbersAtTheirLimits, InodesAndSizes)
{
	const uint64 limits[] = {0, 1, (1ULL << 31) - 1, 1ULL << 32,
		(1ULL << 63) - 1, ~0ULL};
	std::set<vnode_id> ids = {1};
	for (int i = 0; i < 6; i++) {
		vnode_id id = 0;
		const std::string inodeName = "inode-" + std::to_string(i);
		if (limits[i] == 0) {
			EXPECT_EQ(B_ENTRY_NOT_FOUND, Walk(Root(), inodeName.c_str(), &id));
		} else {
			ASSERT_EQ(B_OK, Walk(Root(), inodeName.c_str(), &id)) << i;
			EXPECT_TRUE(ids.insert(id).second) << i;
			// 1 is the root's; the fresh id given for it is the top one,
			// which the entry numbered 2^63-1 then finds taken.
			if (limits[i] != 1 && limits[i] != (1ULL << 63) - 1) {
				EXPECT_EQ(static_cast<int64>(limits[i]), id) << i;
			}
			EXPECT_EQ(1, Stat(Node(id)).st_size);
		}
		const std::string sizeName = "size-" + std::to_string(i);
		ASSERT_EQ(B_OK, Walk(Root(), sizeName.c_str(), &id)) << i;
		EXPECT_EQ(static_cast<int64>(limits[i]), Stat(Node(id)).st_size) << i;
	}
	EXPECT_EQ(std::vector<std::string>{dropped_line(0, 7)}, Lines());
}

}  // namespace
