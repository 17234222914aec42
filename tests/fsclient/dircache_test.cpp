/*
 * Drives the directory cache directly, with no server or mount, through a c_cache that the fixture
 * empties after each test. Directories and the entries inside them are linked lists with the
 * newest at the head, so the server's order is an entry list read backwards. The tests add through
 * the small helpers, then compare links, order and lookups by name and number after renames and
 * removals. The last test covers the references that keep a listing alive once the cache has let
 * go of it.
 */
#include <dircache.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

be_stat
stat_of(vnode_id ino, int64 size = 0)
{
	be_stat st;
	memset(&st, 0, sizeof(st));
	st.st_ino = ino;
	st.st_size = size;
	return st;
}

// The be_stat passed on is a local that ends with this call, so the entry has to hold its own
// copy.
c_entry*
add(c_dir* dir, const std::string& name, vnode_id ino, int64 size = 0)
{
	const be_stat st = stat_of(ino, size);
	return c_add_entry(dir, name.data(), static_cast<uint16>(name.size()), &st);
}

// Names from the oldest entry to the newest: the server's order.
std::vector<std::string>
listing_order(const c_dir* dir)
{
	const c_entry* last = dir->entries;
	// New entries go in at the head, so the oldest sits at the end of the next chain. Walking back
	// over prev checks both directions of the links; an empty directory gives an empty vector.
	while (last != nullptr && last->next != nullptr)
		last = last->next;
	std::vector<std::string> names;
	for (const c_entry* entry = last; entry != nullptr; entry = entry->prev)
		names.emplace_back(entry->name);
	return names;
}

class DirCache : public testing::Test {
protected:
	void TearDown() override { c_make_empty_dir(&fCache); }
	c_cache fCache = {};
};

TEST_F(DirCache, EmptyCacheFindsNothingAndRemovesNothing)
{
	EXPECT_EQ(nullptr, c_find_dir(&fCache, 1));
	c_remove_dir(&fCache, 1);
	EXPECT_EQ(nullptr, fCache.head);
	c_make_empty_dir(nullptr);
}

TEST_F(DirCache, DirectoriesGrowAtTheHeadAndAreFoundByVnid)
{
	c_dir* const root = c_add_dir(&fCache, "/", 1);
	c_dir* const docs = c_add_dir(&fCache, "/docs", 0x100000002LL);
	ASSERT_NE(nullptr, root);
	ASSERT_NE(nullptr, docs);
	EXPECT_EQ(docs, fCache.head);
	EXPECT_EQ(root, docs->next);
	EXPECT_EQ(docs, root->prev);
	EXPECT_EQ(root, c_find_dir(&fCache, 1));
	EXPECT_EQ(docs, c_find_dir(&fCache, 0x100000002LL));
	// Equal low halves are not enough.
	EXPECT_EQ(nullptr, c_find_dir(&fCache, 2));
	EXPECT_STREQ("/docs", docs->path);
}

TEST_F(DirCache, AddingAKnownVnidReplacesOnlyThePath)
{
	c_dir* const dir = c_add_dir(&fCache, "/old", 7);
	add(dir, "a", 10);
	c_dir* const again = c_add_dir(&fCache, "/new", 7);
	EXPECT_EQ(dir, again);
	EXPECT_STREQ("/new", again->path);
	// No second node was linked in, and the entry added under the old path has survived.
	EXPECT_EQ(nullptr, again->next);
	EXPECT_EQ(std::vector<std::string>{"a"}, listing_order(again));
}

TEST_F(DirCache, RemovingDirectoriesRelinksTheList)
{
	c_add_dir(&fCache, "/a", 1);
	c_dir* const b = c_add_dir(&fCache, "/b", 2);
	c_add_dir(&fCache, "/c", 3);
	add(b, "x", 20);

	c_remove_dir(&fCache, 2);  // the middle one
	EXPECT_EQ(nullptr, c_find_dir(&fCache, 2));
	// The list ran 3, 2, 1; with 2 taken out, 3 and 1 must point at each other.
	EXPECT_EQ(1, fCache.head->next->vnid);
	EXPECT_EQ(fCache.head, fCache.head->next->prev);

	c_remove_dir(&fCache, 3);  // the head
	EXPECT_EQ(1, fCache.head->vnid);
	EXPECT_EQ(nullptr, fCache.head->prev);
	c_remove_dir(&fCache, 99);
	EXPECT_EQ(1, fCache.head->vnid);
}

TEST_F(DirCache, EntriesKeepTheServersOrder)
{
	c_dir* const dir = c_add_dir(&fCache, "/", 1);
	add(dir, "first", 10);
	add(dir, "second", 11);
	add(dir, "third", 12);
	EXPECT_STREQ("third", dir->entries->name);
	EXPECT_EQ((std::vector<std::string>{"first", "second", "third"}),
		listing_order(dir));
}

TEST_F(DirCache, AKnownInodeReusesItsEntryInPlace)
{
	c_dir* const dir = c_add_dir(&fCache, "/", 1);
	add(dir, "a", 10);
	c_entry* const b = add(dir, "b", 11);
	add(dir, "c", 12);
	// The number 11 selects the entry, so the new name and size land in b, which keeps its place
	// between a and c.
	c_entry* const again = add(dir, "renamed", 11, 4096);
	EXPECT_EQ(b, again);
	EXPECT_EQ(4096, again->st.st_size);
	EXPECT_EQ((std::vector<std::string>{"a", "renamed", "c"}),
		listing_order(dir));
}

// At the share root "." and ".." describe the same folder and so carry the
// same number; both stay listed, and neither replaces a real entry.
TEST_F(DirCache, DotEntriesOfOneNumberStayApart)
{
	c_dir* const dir = c_add_dir(&fCache, "/", 1);
	add(dir, ".", 500);
	add(dir, "..", 500);
	add(dir, "a", 10);
	// Number 10 already belongs to a, yet a dot name does not take over that entry; a fourth one
	// appears instead.
	add(dir, "..", 10);
	EXPECT_EQ((std::vector<std::string>{".", "..", "a", ".."}),
		listing_order(dir));
}

TEST_F(DirCache, NamesAreCopiedByCountUpToANul)
{
	struct name_case {
		const char* bytes;
		uint16 length;
		const char* stored;
	};
	// The third case stops at the count although more bytes follow, the fourth at the NUL at index
	// 2 although the count is 5.
	const name_case cases[] = {
		{"", 0, ""},
		{"abc", 3, "abc"},
		{"abcdef", 3, "abc"},
		{"ab\0cd", 5, "ab"},
	};
	c_dir* const dir = c_add_dir(&fCache, "/", 1);
	vnode_id ino = 100;
	for (const name_case& test : cases) {
		// Each case needs its own number, or it would overwrite the entry of the case before.
		const be_stat st = stat_of(ino++);
		const c_entry* const entry = c_add_entry(dir, test.bytes, test.length,
			&st);
		ASSERT_NE(nullptr, entry);
		EXPECT_STREQ(test.stored, entry->name) << "length " << test.length;
	}
}

TEST_F(DirCache, FindingByNameIsExactAndPrefersTheNewest)
{
	c_dir* const dir = c_add_dir(&fCache, "/", 1);
	c_entry* const older = add(dir, "same", 10);
	c_entry* const newer = add(dir, "same", 11);
	add(dir, "Case", 12);
	EXPECT_EQ(newer, c_find_entry_name(dir, "same"));
	EXPECT_NE(older, c_find_entry_name(dir, "same"));
	EXPECT_EQ(nullptr, c_find_entry_name(dir, "case"));
	EXPECT_EQ(nullptr, c_find_entry_name(dir, "sam"));
	EXPECT_EQ(older, c_find_entry_vnid(dir, 10));
	EXPECT_EQ(nullptr, c_find_entry_vnid(dir, 13));
}

TEST_F(DirCache, RemovingEntries)
{
	c_dir* const dir = c_add_dir(&fCache, "/", 1);
	add(dir, "a", 10);
	c_entry* const b = add(dir, "b", 11);
	add(dir, "c", 12);

	c_remove_entry(dir, 12);  // the first of the list
	EXPECT_EQ(b, dir->entries);
	EXPECT_EQ(nullptr, b->prev);
	c_remove_entry(dir, 99);
	EXPECT_EQ((std::vector<std::string>{"a", "b"}), listing_order(dir));

	c_make_empty_entry(dir);
	EXPECT_EQ(nullptr, dir->entries);
	EXPECT_EQ(dir, c_find_dir(&fCache, 1));
}

TEST_F(DirCache, ARenamedOlderEntryDoesNotHideANewerOneOfTheSameName)
{
	c_dir* const dir = c_add_dir(&fCache, "/", 1);
	add(dir, "old", 10);
	c_entry* const newer = add(dir, "x", 11);
	// Number 10 was written last but still lies behind 11 in the list. The lookup by name must go
	// by list position, not by the time of the renaming, and must forget "old".
	c_entry* const reused = add(dir, "x", 10);  // keeps its older place
	EXPECT_NE(newer, reused);
	EXPECT_EQ(newer, c_find_entry_name(dir, "x"));
	EXPECT_EQ(nullptr, c_find_entry_name(dir, "old"));
	c_remove_entry(dir, 11);
	EXPECT_EQ(reused, c_find_entry_name(dir, "x"));
}

// Large listings: every entry is found by name and by inode, also after
// removals, the same as by a walk of the list.
TEST_F(DirCache, ManyEntries)
{
	c_dir* const dir = c_add_dir(&fCache, "/big", 2);
	const int count = 5000;
	for (int i = 0; i < count; i++)
		add(dir, "name-" + std::to_string(i % 4000), 1000 + i);
	// Names 0 to 999 occur twice, at n and n + 4000. Since 4000 % 3 is 1, at most one of a pair
	// goes: of name-3 the older, of name-2 the newer (4002), so the lookup has to fall back to the
	// older; name-1 keeps both.
	for (int i = 0; i < count; i += 3)
		c_remove_entry(dir, 1000 + i);

	for (int i = 0; i < count; i++) {
		const c_entry* const entry = c_find_entry_vnid(dir, 1000 + i);
		if (i % 3 == 0) {
			EXPECT_EQ(nullptr, entry) << i;
			continue;
		}
		ASSERT_NE(nullptr, entry) << i;
		EXPECT_EQ("name-" + std::to_string(i % 4000), entry->name);
	}
	for (int n = 0; n < 4000; n++) {
		const std::string name = "name-" + std::to_string(n);
		// The first match from the head is the newest entry left, or null when none is, as for
		// name-1002.
		const c_entry* expected = nullptr;
		for (const c_entry* entry = dir->entries; entry != nullptr;
			 entry = entry->next) {
			if (name == entry->name) {
				expected = entry;
				break;
			}
		}
		EXPECT_EQ(expected, c_find_entry_name(dir, name.c_str())) << name;
	}
	// The multiples of 3 from 0 to 4998 are gone: (5000 + 2) / 3 = 1667, which leaves 3333.
	EXPECT_EQ(size_t(count - (count + 2) / 3), listing_order(dir).size());
}

}  // namespace

// A listing fetched again takes the place of the old one, which lives on
// while something holds it; many folders are all found by their ids.
TEST_F(DirCache, AReplacedListingLivesWhileItIsHeld)
{
	for (vnode_id vnid = 1; vnid <= 20000; vnid++)
		ASSERT_NE(nullptr, c_add_dir(&fCache, "/d", vnid * 7919));
	c_dir* const old = c_find_dir(&fCache, 7919 * 500);
	ASSERT_NE(nullptr, old);
	add(old, "kept", 3);
	// A second reference beside the cache's own; without it the release below would end the old
	// listing while it is still being read.
	c_retain_dir(old);

	c_dir* const fresh = c_new_dir("/d", 7919 * 500);
	add(fresh, "new", 4);
	c_dir* replaced = nullptr;
	// The new listing now belongs to the cache, so the test does not release it. The old one comes
	// back together with the reference the cache had on it.
	ASSERT_TRUE(c_replace_dir(&fCache, fresh, &replaced));
	EXPECT_EQ(old, replaced);
	c_release_dir(replaced);  // the cache's reference
	EXPECT_EQ(fresh, c_find_dir(&fCache, 7919 * 500));
	EXPECT_EQ(std::vector<std::string>{"kept"}, listing_order(old));
	c_release_dir(old);

	// The swap must leave the other directories findable; number 7919 * 500 now leads to the new
	// listing.
	for (vnode_id vnid = 1; vnid <= 20000; vnid++)
		EXPECT_EQ(vnid * 7919, c_find_dir(&fCache, vnid * 7919)->vnid);
	c_remove_dir(&fCache, 7919 * 500);
	EXPECT_EQ(nullptr, c_find_dir(&fCache, 7919 * 500));
}
