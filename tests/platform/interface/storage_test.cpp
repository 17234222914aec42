/*
 * Checks joining and normalizing of paths, creating folders with their parents, and reading a file
 * at an offset. The path test touches no files, while the Storage tests build theirs below the
 * fixture's fFolder. Failures are expected as status codes or a null path, and ReadAt gives a byte
 * count or an error in the same return value.
 */
#include <gtest/gtest.h>

#include "TempFolderTest.h"

#include <cstdlib>
#include <fstream>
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
	// With normalize set, "/a//b/./c/../d/" loses its empty and "." parts, ".." takes c away, and
	// "/a/b/d" is left.
	struct {
		const char* dir;
		const char* leaf;
		bool normalize;
		const char* path;
	} const cases[] = {
		{"/boot/home/config/settings/tamsel", "tamsel.conf", false,
			"/boot/home/config/settings/tamsel/tamsel.conf"},
		{"/a/b/", "c", false, "/a/b/c"},
		{"/a//b/./c/../d/", nullptr, true, "/a/b/d"},
		{"/..", nullptr, true, "/"},
		{"/", nullptr, false, "/"},
	};
	for (const auto& entry : cases) {
		const BPath path(entry.dir, entry.leaf, entry.normalize);
		EXPECT_STREQ(path.Path(), entry.path) << entry.dir;
	}
	EXPECT_EQ(BPath("/a", "/b").Path(), nullptr) << "an absolute leaf";
	EXPECT_EQ(BPath("").Path(), nullptr);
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
	std::ofstream(file) << "x";
	EXPECT_NE(create_directory(file.c_str(), 0755), B_OK)
		<< "a file is in the way";
	EXPECT_NE(create_directory((file + "/below").c_str(), 0755), B_OK);
}

TEST_F(Storage, FileReadsAndReportsErrors)
{
	const std::string path = fFolder + "/data";
	std::ofstream(path) << "hello";
	const entry_ref ref(path.c_str());
	BFile file(&ref, B_READ_ONLY);
	ASSERT_EQ(file.InitCheck(), B_OK);
	char buffer[8] = {};
	// Bytes 1 to 3 of "hello" are "ell"; the zeroed buffer supplies the terminating null for the
	// comparison.
	EXPECT_EQ(file.ReadAt(1, buffer, 3), 3);
	EXPECT_STREQ(buffer, "ell");
	EXPECT_EQ(file.ReadAt(5, buffer, 3), 0) << "at the end";

	const entry_ref none((fFolder + "/none").c_str());
	BFile missing(&none, B_READ_ONLY);
	EXPECT_EQ(missing.InitCheck(), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(missing.ReadAt(0, buffer, 1), B_NO_INIT);
	EXPECT_EQ(BFile(nullptr, B_READ_ONLY).InitCheck(), B_BAD_VALUE);
}
