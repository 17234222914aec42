/*
 * Tests the storage classes at two levels. The path cases are pure string work on names that need
 * not exist, while the Storage tests create real folders and files below the fixture's fFolder.
 * Both cover the failures as well as the results, because callers tell the cases apart by the
 * error code.
 */
#include <gtest/gtest.h>

#include "TempFolderTest.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <Directory.h>
#include <File.h>
#include <Path.h>

namespace {

class Storage : public TTempFolderTest {};

}  // namespace

TEST(PathTest, JoinsAndNormalizes)
{
	// Joining adds a slash only where one is missing, even without normalizing. Normalizing
	// "/a//b/./c/../d/" merges the double slash, drops ".", lets ".." cancel "c" and cuts the last
	// slash, giving "/a/b/d". At the root ".." has nowhere to go, and the root's leaf is empty,
	// not null.
	struct {
		const char* dir;
		const char* leaf;
		bool normalize;
		const char* path;
		const char* leafName;
	} const cases[] = {
		{"/boot/home/config/settings/tamsel", "tamsel.conf", false,
			"/boot/home/config/settings/tamsel/tamsel.conf", "tamsel.conf"},
		{"/a/b/", "c", false, "/a/b/c", "c"},
		{"/a//b/./c/../d/", nullptr, true, "/a/b/d", "d"},
		{"/..", nullptr, true, "/", ""},
		{"/", nullptr, false, "/", ""},
	};
	for (const auto& entry : cases) {
		const BPath path(entry.dir, entry.leaf, entry.normalize);
		ASSERT_EQ(path.InitCheck(), B_OK) << entry.dir;
		EXPECT_STREQ(path.Path(), entry.path) << entry.dir;
		EXPECT_STREQ(path.Leaf(), entry.leafName) << entry.dir;
	}
	EXPECT_EQ(BPath("/a", "/b").InitCheck(), B_BAD_VALUE) << "an absolute leaf";
	EXPECT_EQ(BPath("").InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(BPath().Path(), nullptr);

	BPath parent;
	ASSERT_EQ(BPath("/a/b/c").GetParent(&parent), B_OK);
	EXPECT_STREQ(parent.Path(), "/a/b");
	EXPECT_EQ(BPath("/").GetParent(&parent), B_ENTRY_NOT_FOUND);
}

TEST_F(Storage, CreateDirectoryMakesMissingParents)
{
	const std::string nested = fFolder + "/home/config/settings/tamsel";
	ASSERT_EQ(create_directory(nested.c_str(), 0755), B_OK);
	struct stat info;
	ASSERT_EQ(stat(nested.c_str(), &info), 0);
	EXPECT_TRUE(S_ISDIR(info.st_mode));
	EXPECT_EQ(create_directory(nested.c_str(), 0755), B_OK)
		<< "an existing folder is fine";

	const std::string file = fFolder + "/plain";
	BFile created(file.c_str(), B_WRITE_ONLY | B_CREATE_FILE);
	ASSERT_EQ(created.InitCheck(), B_OK);
	EXPECT_NE(create_directory(file.c_str(), 0755), B_OK)
		<< "a file is in the way";
	// Here the file blocks a parent folder rather than the last name.
	EXPECT_NE(create_directory((file + "/below").c_str(), 0755), B_OK);
}

TEST_F(Storage, FileReadsWritesAndReportsErrors)
{
	const std::string path = fFolder + "/data";
	{
		BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
		ASSERT_EQ(file.InitCheck(), B_OK);
		EXPECT_TRUE(file.IsWritable());
		EXPECT_EQ(file.Write("hello", 5), 5);
		char buffer[8] = {};
		// Reads from offset 1, not from the end where the write stopped. The zeroed buffer
		// supplies the terminator for the string check.
		EXPECT_EQ(file.ReadAt(1, buffer, 3), 3);
		EXPECT_STREQ(buffer, "ell");
		off_t size = 0;
		ASSERT_EQ(file.GetSize(&size), B_OK);
		EXPECT_EQ(size, 5);
	}
	BFile reader(path.c_str(), B_READ_ONLY);
	ASSERT_EQ(reader.InitCheck(), B_OK);
	EXPECT_FALSE(reader.IsWritable());
	EXPECT_LT(reader.Write("x", 1), 0);

	BFile missing((fFolder + "/none").c_str(), B_READ_ONLY);
	EXPECT_EQ(missing.InitCheck(), B_ENTRY_NOT_FOUND);
	// A file that did not open reports that first, even for an empty read.
	EXPECT_EQ(missing.Read(nullptr, 0), B_NO_INIT);
	// The file left by the block above makes this exclusive create fail.
	BFile exclusive(path.c_str(),
		B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS);
	EXPECT_NE(exclusive.InitCheck(), B_OK);
}
