/*
 * Reads directories through the add-on's operation table against a scripted share. Describe sets
 * up the listings; a test then finds a directory, opens a cursor, reads entries one per call and
 * closes the cursor. ListingsAsked shows which paths the server was asked to list, which is how
 * the tests tell a cached listing from a fetched one. The last fixture serves the same share with
 * compressed replies.
 */
#include "share_fixture.h"

#include <cstring>

namespace {

// 2,000 records of 80 bytes: more than two listing blocks of 65,535 bytes.
std::vector<listing_entry>
many_entries()
{
	std::vector<listing_entry> entries;
	// 2000 * 80 is 160000 bytes, above two blocks (131070) and below three (196605), so the
	// listing takes three replies.
	for (int i = 0; i < 2000; i++) {
		char name[41];
		// The name is 6 + 5 + 1 + 28 = 40 characters, which with the NUL fills the array exactly.
		snprintf(name, sizeof(name), "entry-%05d-%028d", i, 0);
		entries.push_back({1000 + i, 0100644, i, name});
	}
	return entries;
}

class DirectoryReading : public TShareTest {
protected:
	void Describe() override
	{
		// The names are deliberately not in alphabetical order, so sorted output would fail the
		// order test. "gone" is named here but has no listing of its own, which makes opening it
		// fail.
		fShare.directories["/"] = {
			{500, 040755, 0, "."},
			{400, 040755, 0, ".."},
			{30, 0100644, 1, "zeta"},
			{31, 0100644, 1, "a"},
			{32, 040755, 0, "big"},
			{33, 040755, 0, "empty"},
			{34, 040755, 0, "gone"},
		};
		fShare.directories["/big"] = many_entries();
		fShare.directories["/empty"] = {};
	}

	void* Open(void* dir)
	{
		void* cookie = nullptr;
		EXPECT_EQ(B_OK, addon_ops().opendir(Volume(), dir, &cookie));
		return cookie;
	}

	void Close(void* dir, void* cookie)
	{
		// The cursor is closed before it is freed, and it must not be used after that.
		EXPECT_EQ(B_OK, addon_ops().closedir(Volume(), dir, cookie));
		EXPECT_EQ(B_OK, addon_ops().free_dircookie(Volume(), dir, cookie));
	}

	std::vector<std::string> ReadN(void* dir, void* cookie, int n)
	{
		std::vector<std::string> names;
		alignas(8) char buffer[512];
		for (int i = 0; i < n; i++) {
			// Starts at -1 so that a count readdir did not set is not taken for an entry; the end
			// of the directory is B_OK with a count of 0.
			int32 count = -1;
			EXPECT_EQ(B_OK,
				addon_ops().readdir(Volume(), dir, cookie, &count,
					reinterpret_cast<be_dirent*>(buffer), sizeof(buffer)));
			if (count != 1)
				break;
			names.emplace_back(buffer + BE_DIRENT_NAME_OFFSET);
		}
		return names;
	}
};

TEST_F(DirectoryReading, EntriesComeInTheServersOrder)
{
	void* const cookie = Open(Root());
	EXPECT_EQ((std::vector<std::string>{".", "..", "zeta", "a", "big", "empty",
				  "gone"}),
		ReadAll(Root(), cookie));
	Close(Root(), cookie);
	// The request for the root carries the one byte "/".
	EXPECT_EQ(std::vector<std::string>{"/"}, ListingsAsked());
}

TEST_F(DirectoryReading, EntryRecord)
{
	void* const cookie = Open(Root());
	alignas(8) char buffer[64];
	// The pattern makes a field that readdir leaves alone recognizable below.
	memset(buffer, 0x5a, sizeof(buffer));
	be_dirent* const entry = reinterpret_cast<be_dirent*>(buffer);
	int32 count = 0;
	ASSERT_EQ(B_OK,
		addon_ops().readdir(Volume(), Root(), cookie, &count, entry,
			sizeof(buffer)));
	// "." with the inode the server reported.
	EXPECT_EQ(1, count);
	EXPECT_EQ(500, entry->d_ino);
	EXPECT_EQ(Namespace(), entry->d_dev);
	// The record lengths in these tests are 27 bytes plus the name: 28 for "." and 31 for "zeta".
	EXPECT_EQ(28, entry->d_reclen);
	EXPECT_STREQ(".", buffer + BE_DIRENT_NAME_OFFSET);
	EXPECT_EQ(0x5a5a5a5a, entry->d_pdev);  // not written

	EXPECT_EQ((std::vector<std::string>{"..", "zeta"}),
		ReadN(Root(), cookie, 2));
	ASSERT_EQ(B_OK,
		addon_ops().readdir(Volume(), Root(), cookie, &count, entry,
			sizeof(buffer)));
	EXPECT_EQ(31, entry->d_ino);
	EXPECT_EQ(28, entry->d_reclen);  // "a"
	Close(Root(), cookie);
}

TEST_F(DirectoryReading, ABufferTooSmallLeavesTheCursorInPlace)
{
	void* const cookie = Open(Root());
	ReadN(Root(), cookie, 2);
	alignas(8) char buffer[64];
	int32 count = -1;
	// "zeta" needs 31 bytes.
	EXPECT_EQ(B_BAD_VALUE,
		addon_ops().readdir(Volume(), Root(), cookie, &count,
			reinterpret_cast<be_dirent*>(buffer), 30));
	// The refused entry is not lost: the next call with enough room returns it.
	EXPECT_EQ(std::vector<std::string>{"zeta"}, ReadN(Root(), cookie, 1));
	Close(Root(), cookie);
}

TEST_F(DirectoryReading, AListingInThreeReplies)
{
	void* const big = Lookup("/big");
	ASSERT_NE(nullptr, big);
	void* const cookie = Open(big);
	const std::vector<std::string> names = ReadAll(big, cookie);
	Close(big, cookie);
	const std::vector<listing_entry> expected = many_entries();
	ASSERT_EQ(expected.size(), names.size());
	for (size_t i = 0; i < names.size(); i++)
		ASSERT_EQ(expected[i].name, names[i]) << i;
}

TEST_F(DirectoryReading, EmptyListing)
{
	void* const empty = Lookup("/empty");
	ASSERT_NE(nullptr, empty);
	void* const cookie = Open(empty);
	int32 count = -1;
	alignas(8) char buffer[512];
	EXPECT_EQ(B_OK,
		addon_ops().readdir(Volume(), empty, cookie, &count,
			reinterpret_cast<be_dirent*>(buffer), sizeof(buffer)));
	EXPECT_EQ(0, count);
	Close(empty, cookie);
}

TEST_F(DirectoryReading, RewindAndTheEnd)
{
	void* const cookie = Open(Root());
	EXPECT_EQ(7u, ReadAll(Root(), cookie).size());
	// Reading on past the end keeps succeeding with a count of 0, which ReadN checks, until the
	// cursor is rewound.
	EXPECT_TRUE(ReadN(Root(), cookie, 3).empty());
	EXPECT_EQ(B_OK, addon_ops().rewinddir(Volume(), Root(), cookie));
	EXPECT_EQ((std::vector<std::string>{".", ".."}), ReadN(Root(), cookie, 2));
	// This rewind comes from the middle of the listing, the one before it from the end.
	EXPECT_EQ(B_OK, addon_ops().rewinddir(Volume(), Root(), cookie));
	EXPECT_EQ(std::vector<std::string>{"."}, ReadN(Root(), cookie, 1));
	Close(Root(), cookie);
}

TEST_F(DirectoryReading, TwoCursorsMoveIndependently)
{
	void* const first = Open(Root());
	void* const second = Open(Root());
	EXPECT_EQ((std::vector<std::string>{".", "..", "zeta"}),
		ReadN(Root(), first, 3));
	EXPECT_EQ(std::vector<std::string>{"."}, ReadN(Root(), second, 1));
	EXPECT_EQ(std::vector<std::string>{"a"}, ReadN(Root(), first, 1));
	EXPECT_EQ(std::vector<std::string>{".."}, ReadN(Root(), second, 1));
	Close(Root(), first);
	Close(Root(), second);
	// Listed once for both.
	EXPECT_EQ(std::vector<std::string>{"/"}, ListingsAsked());
}

TEST_F(DirectoryReading, ACachedListingIsNeverFetchedAgain)
{
	// Opening alone fetches the listing, and it stays cached after the cursor is gone: the entry
	// added to the share below does not show, and the server is asked just once.
	Close(Root(), Open(Root()));
	fShare.directories["/"].push_back({35, 0100644, 1, "new"});
	void* const cookie = Open(Root());
	EXPECT_EQ(7u, ReadAll(Root(), cookie).size());
	Close(Root(), cookie);
	EXPECT_EQ(std::vector<std::string>{"/"}, ListingsAsked());
}

TEST_F(DirectoryReading, AFailedListingLeavesNoTrace)
{
	void* const gone = Lookup("/gone");
	ASSERT_NE(nullptr, gone);
	void* cookie = &cookie;
	// The share has no "/gone" listing yet. The failure must not be cached as an empty directory,
	// so the next open sends a second request for the same path.
	EXPECT_EQ(B_IO_ERROR, addon_ops().opendir(Volume(), gone, &cookie));
	// The server can list it now: it is asked again.
	fShare.directories["/gone"] = {{40, 0100644, 1, "back"}};
	cookie = Open(gone);
	EXPECT_EQ(std::vector<std::string>{"back"}, ReadAll(gone, cookie));
	Close(gone, cookie);
	EXPECT_EQ((std::vector<std::string>{"/", "/gone", "/gone"}),
		ListingsAsked());
}

TEST_F(DirectoryReading, MissingArguments)
{
	void* cookie = nullptr;
	// Each call leaves out one argument and passes usable ones otherwise, so the error can be put
	// down to that argument.
	EXPECT_EQ(B_BAD_VALUE, addon_ops().opendir(nullptr, Root(), &cookie));
	EXPECT_EQ(B_BAD_VALUE, addon_ops().opendir(Volume(), nullptr, &cookie));
	EXPECT_EQ(B_BAD_VALUE, addon_ops().opendir(Volume(), Root(), nullptr));
	cookie = Open(Root());
	int32 count = 0;
	alignas(8) char buffer[512];
	be_dirent* const entry = reinterpret_cast<be_dirent*>(buffer);
	EXPECT_EQ(B_BAD_VALUE,
		addon_ops().readdir(Volume(), Root(), nullptr, &count, entry, 512));
	EXPECT_EQ(B_BAD_VALUE,
		addon_ops().readdir(Volume(), Root(), cookie, nullptr, entry, 512));
	EXPECT_EQ(B_BAD_VALUE,
		addon_ops().readdir(Volume(), Root(), cookie, &count, nullptr, 512));
	EXPECT_EQ(B_BAD_VALUE, addon_ops().rewinddir(Volume(), nullptr, cookie));
	EXPECT_EQ(B_BAD_VALUE, addon_ops().closedir(Volume(), Root(), nullptr));
	// A refused call must leave the cursor alive, because Close still closes and frees it below.
	EXPECT_EQ(B_BAD_VALUE, addon_ops().free_dircookie(nullptr, Root(), cookie));
	Close(Root(), cookie);
}

class CompressedDirectoryReading : public DirectoryReading {
protected:
	void Describe() override
	{
		// The base call supplies the same directories; only the packing of the replies differs.
		DirectoryReading::Describe();
		fShare.packing = reply_packing::compressed;
	}
};

TEST_F(CompressedDirectoryReading, AListingInThreeCompressedReplies)
{
	void* const big = Lookup("/big");
	ASSERT_NE(nullptr, big);
	void* const cookie = Open(big);
	const std::vector<std::string> names = ReadAll(big, cookie);
	Close(big, cookie);
	ASSERT_EQ(2000u, names.size());
	// Count and last name together show that the third reply was unpacked to its end.
	EXPECT_EQ(many_entries().back().name, names.back());
	// Neither mounting nor reading may have written a debug line.
	EXPECT_TRUE(Lines().empty());
}

}  // namespace
