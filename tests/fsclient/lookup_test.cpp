/*
 * Checks name lookup, stat and node loading through the add-on's operation table, against a
 * scripted share whose tree NameLookup::Describe() lays out. Walk() resolves one name in a
 * directory node, while Lookup() takes a whole path. Results are compared with that tree, and
 * ListingsAsked() shows which directories the server had to list, so caching is tested along with
 * the answers. Nodes found stay referenced in the volume's node table, which the last tests use
 * directly.
 */
#include "share_fixture.h"

#include <cstring>

namespace {

class NameLookup : public TShareTest {
protected:
	void Describe() override
	{
		// Each entry gives inode, mode, size and name, and a.txt adds four times. Two entries are
		// traps: "one" has inode 1, which is the root's node id, and "locked" has no listing of
		// its own, so it can be found but not listed.
		fShare.directories["/"] = {
			{500, 040755, 0, "."},
			{400, 040755, 0, ".."},
			{11, 040755, 4096, "docs"},
			{12, 0100644, 5, "a.txt", {1000, 2000, 3000, 4000}},
			{13, 0100600, 1, "Case"},
			{1, 0100644, 77, "one"},
			{14, 040755, 0, "locked"},
		};
		fShare.directories["/docs"] = {
			{11, 040755, 4096, "."},
			{500, 040755, 0, ".."},
			{21, 0100644, 7, "b.txt"},
			{22, 040755, 0, "sub"},
		};
		fShare.directories["/docs/sub"] = {};
	}

	vnode_id WalkOk(void* dir, const char* name)
	{
		// A walk that fails without writing the id returns -1, which no caller expects. The check
		// is EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
		vnode_id vnid = -1;
		EXPECT_EQ(B_OK, Walk(dir, name, &vnid)) << name;
		return vnid;
	}
};

TEST_F(NameLookup, DotAndDotDot)
{
	EXPECT_EQ(1, WalkOk(Root(), "."));
	EXPECT_EQ(1, WalkOk(Root(), ".."));
	void* const docs = Lookup("/docs");
	ASSERT_NE(nullptr, docs);
	EXPECT_EQ(11, WalkOk(docs, "."));
	// The listed "." and ".." (inodes 11 and 500) are never consulted.
	EXPECT_EQ(1, WalkOk(docs, ".."));
	void* const sub = Lookup("/docs/sub");
	ASSERT_NE(nullptr, sub);
	// The parent comes from the path already walked: 11 is docs, and /docs/sub is not listed to
	// find it.
	EXPECT_EQ(11, WalkOk(sub, ".."));
	// Only the root and the two directories walked into were listed.
	EXPECT_EQ((std::vector<std::string>{"/", "/docs"}), ListingsAsked());
}

TEST_F(NameLookup, NamesMatchExactly)
{
	// The near misses are a leading dot, two changes of case, a name cut short, a trailing slash
	// and the empty name.
	const char* const missing[] = {".x", "case", "A.TXT", "a.tx", "docs/", ""};
	for (const char* name : missing) {
		vnode_id vnid = -1;
		EXPECT_EQ(B_ENTRY_NOT_FOUND, Walk(Root(), name, &vnid)) << name;
		// A miss leaves the caller's id untouched.
		EXPECT_EQ(-1, vnid);
	}
	EXPECT_EQ(13, WalkOk(Root(), "Case"));
}

TEST_F(NameLookup, ADirectoryIsListedOnceForAllLookups)
{
	EXPECT_EQ(12, WalkOk(Root(), "a.txt"));
	EXPECT_EQ(13, WalkOk(Root(), "Case"));
	EXPECT_EQ(12, WalkOk(Root(), "a.txt"));
	EXPECT_EQ(std::vector<std::string>{"/"}, ListingsAsked());
	EXPECT_NE(nullptr, Lookup("/docs/b.txt"));
	EXPECT_NE(nullptr, Lookup("/docs/b.txt"));
	EXPECT_EQ((std::vector<std::string>{"/", "/docs"}), ListingsAsked());
}

TEST_F(NameLookup, AttributesOfANode)
{
	void* const node = Lookup("/a.txt");
	ASSERT_NE(nullptr, node);
	be_stat st;
	// The fill pattern exposes a field that rstat skips, since a zeroed struct would hide a
	// missing zero. st_rdev gets its own value because rstat must leave it as it was.
	memset(&st, 0x11, sizeof(st));
	st.st_rdev = 77;
	ASSERT_EQ(B_OK, addon_ops().rstat(Volume(), node, &st));
	EXPECT_EQ(Namespace(), st.st_dev);
	EXPECT_EQ(12, st.st_ino);
	EXPECT_EQ(0100644u, st.st_mode);
	EXPECT_EQ(1, st.st_nlink);
	EXPECT_EQ(0u, st.st_uid);
	EXPECT_EQ(0u, st.st_gid);
	EXPECT_EQ(5, st.st_size);
	EXPECT_EQ(77, st.st_rdev);
	EXPECT_EQ(65536u, st.st_blksize);
	EXPECT_EQ(1000, st.st_atime);
	EXPECT_EQ(2000, st.st_mtime);
	EXPECT_EQ(3000, st.st_ctime);
	EXPECT_EQ(4000, st.st_crtime);
}

TEST_F(NameLookup, AttributesOfTheRoot)
{
	const time_t before = time(nullptr);
	be_stat st;
	memset(&st, 0x11, sizeof(st));
	st.st_rdev = 5;
	ASSERT_EQ(B_OK, addon_ops().rstat(Volume(), Root(), &st));
	EXPECT_EQ(Namespace(), st.st_dev);
	EXPECT_EQ(1, st.st_ino);
	// The root's mode is the add-on's own 040555, not the 040755 that the server lists for ".".
	EXPECT_EQ(040555u, st.st_mode);
	EXPECT_EQ(1, st.st_nlink);
	EXPECT_EQ(0u, st.st_uid);
	EXPECT_EQ(0u, st.st_gid);
	EXPECT_EQ(0, st.st_size);
	EXPECT_EQ(65536u, st.st_blksize);
	EXPECT_EQ(5, st.st_rdev);
	// The mount came before this test read the clock, so the root's time may be a little older;
	// two seconds are allowed for that.
	EXPECT_LE(before - 2, st.st_mtime);
	EXPECT_EQ(st.st_mtime, st.st_atime);
	EXPECT_EQ(st.st_mtime, st.st_ctime);
	EXPECT_EQ(st.st_mtime, st.st_crtime);
}

TEST_F(NameLookup, AnEntryWithInodeOneIsNotTheRoot)
{
	// Id 1 is taken by the root, so this entry must get another positive id, and that id must lead
	// to the entry's own size and mode.
	const vnode_id one = WalkOk(Root(), "one");
	EXPECT_NE(1, one);
	EXPECT_GT(one, 0);
	EXPECT_EQ(77, Stat(Node(one)).st_size);
	EXPECT_EQ(0100644u, Stat(Node(one)).st_mode);
	// The root keeps its own record.
	EXPECT_EQ(040555u, Stat(Root()).st_mode);
	EXPECT_EQ(12, WalkOk(Root(), "a.txt"));

	// The listing hands out the same id that the lookup gives.
	void* cookie = nullptr;
	ASSERT_EQ(B_OK, addon_ops().opendir(Volume(), Root(), &cookie));
	alignas(8) char buffer[512];
	be_dirent* const entry = reinterpret_cast<be_dirent*>(buffer);
	bool seen = false;
	// The bound ends the loop even if readdir never reports the end. Only the record at the start
	// of the buffer is looked at in each round.
	for (int i = 0; i < 20; i++) {
		int32 count = 0;
		ASSERT_EQ(B_OK,
			addon_ops().readdir(Volume(), Root(), cookie, &count, entry,
				sizeof(buffer)));
		// B_OK with a count of zero marks the end of the directory.
		if (count == 0)
			break;
		if (strcmp(buffer + BE_DIRENT_NAME_OFFSET, "one") == 0) {
			EXPECT_EQ(one, entry->d_ino);
			seen = true;
		}
	}
	EXPECT_TRUE(seen);
	addon_ops().free_dircookie(Volume(), Root(), cookie);
}

TEST_F(NameLookup, WriteStatChangesNothing)
{
	void* const node = Lookup("/a.txt");
	ASSERT_NE(nullptr, node);
	be_stat st = Stat(node);
	st.st_size = 99;
	st.st_mode = 0;
	// The write reports success although size and mode stay as the server gave them.
	EXPECT_EQ(B_OK, addon_ops().wstat(Volume(), node, &st, 0xff));
	EXPECT_EQ(5, Stat(node).st_size);
	EXPECT_EQ(0100644u, Stat(node).st_mode);
	EXPECT_EQ(B_BAD_VALUE, addon_ops().wstat(Volume(), node, nullptr, 0));
	EXPECT_EQ(B_BAD_VALUE, addon_ops().wstat(Volume(), nullptr, &st, 0));
	EXPECT_EQ(B_BAD_VALUE, addon_ops().wstat(nullptr, node, &st, 0));
}

TEST_F(NameLookup, MkdirCreatesNothing)
{
	EXPECT_EQ(B_OK, addon_ops().mkdir(Volume(), Root(), "new", 0755));
	vnode_id vnid = 0;
	EXPECT_EQ(B_ENTRY_NOT_FOUND, Walk(Root(), "new", &vnid));
}

TEST_F(NameLookup, AnUnlistableDirectoryIsAskedForEachTime)
{
	void* const locked = Lookup("/locked");
	ASSERT_NE(nullptr, locked);
	vnode_id vnid = 0;
	// A listing that failed says nothing about the name.
	EXPECT_EQ(B_IO_ERROR, Walk(locked, "x", &vnid));
	EXPECT_EQ(B_IO_ERROR, Walk(locked, "x", &vnid));
	// The root was listed once and its result kept, while the failed listing was not kept and is
	// asked for again.
	EXPECT_EQ((std::vector<std::string>{"/", "/locked", "/locked"}),
		ListingsAsked());
}

TEST_F(NameLookup, ANodeLoadedWithoutALookupHasNoPath)
{
	void* node = nullptr;
	// Get() loads id 99, which no listing has named, so the node has an id but mode and size of
	// zero. Without a path it can be neither walked nor opened as a directory.
	ASSERT_EQ(B_OK, fVolume->Nodes().Get(99, &node));
	const be_stat st = Stat(node);
	EXPECT_EQ(99, st.st_ino);
	EXPECT_EQ(0u, st.st_mode);
	EXPECT_EQ(0, st.st_size);

	vnode_id vnid = 0;
	EXPECT_EQ(B_BAD_VALUE, Walk(node, "x", &vnid));
	EXPECT_EQ(B_BAD_VALUE, Walk(node, "..", &vnid));
	void* cookie = nullptr;
	EXPECT_EQ(B_BAD_VALUE, addon_ops().opendir(Volume(), node, &cookie));
	// Gives back the reference taken by Get() above.
	EXPECT_EQ(B_OK, fVolume->Nodes().Put(99));
}

TEST_F(NameLookup, ALoadedNodeIsFilledAgainByEachLookup)
{
	void* const first = Lookup("/docs/b.txt");
	ASSERT_NE(nullptr, first);
	// Found again through its directory: the same record, filled anew.
	void* const again = Lookup("/docs/b.txt");
	EXPECT_EQ(first, again);
	EXPECT_EQ(7, Stat(again).st_size);
	// Each of the two lookups took a reference of its own on inode 21.
	EXPECT_EQ(2, fVolume->Nodes().CountReferences(21));
}

}  // namespace
