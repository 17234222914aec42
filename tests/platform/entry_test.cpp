/*
 * Checks how BEntry classifies a file, a link to it, a dangling link and a missing name, with and
 * without following links. The fixture gives each test its own temporary directory and empties it
 * before removing it.
 */
#include "Entry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

class BEntryTest : public testing::Test {
protected:
	void SetUp() override
	{
		// mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
		// a pointer to a literal.
		char templ[] = "/tmp/tamsel-entry-XXXXXX";
		ASSERT_NE(mkdtemp(templ), nullptr);
		fDir = templ;
		const int fd = open((fDir + "/file").c_str(), O_CREAT | O_WRONLY, 0644);
		ASSERT_GE(fd, 0);
		close(fd);
		// Both link targets are relative, so they resolve against the directory that holds the
		// link.
		ASSERT_EQ(symlink("file", (fDir + "/link").c_str()), 0);
		ASSERT_EQ(symlink("missing", (fDir + "/dangling").c_str()), 0);
	}

	void TearDown() override
	{
		for (const char* name : {"/file", "/link", "/dangling"})
			unlink((fDir + name).c_str());
		// rmdir refuses a directory that still has entries, so a name newly created in SetUp must
		// also join the list above.
		rmdir(fDir.c_str());
	}

	std::string Path(const char* name) const { return fDir + "/" + name; }

	std::string fDir;
};

}  // namespace

TEST_F(BEntryTest, SymbolicLinkTestDoesNotFollowTheLink)
{
	struct Case {
		const char* name;
		bool traverse;
		status_t init;
		bool symLink;
		bool file;
	};
	const Case cases[] = {
		{"file", false, B_OK, false, true},
		{"link", false, B_OK, true, false},
		{"dangling", false, B_OK, true, false},
		{"link", true, B_OK, false, true},
		{"dangling", true, B_ENTRY_NOT_FOUND, false, false},
		{"missing", false, B_ENTRY_NOT_FOUND, false, false},
	};
	for (const Case& c : cases) {
		const BEntry entry(Path(c.name).c_str(), c.traverse);
		EXPECT_EQ(entry.InitCheck(), c.init) << c.name;
		EXPECT_EQ(entry.IsSymLink(), c.symLink) << c.name;
		EXPECT_EQ(entry.IsFile(), c.file) << c.name;
	}
	EXPECT_TRUE(BEntry(fDir.c_str()).IsDirectory());
	EXPECT_STREQ(BEntry(Path("link").c_str()).Name(), "link");
	EXPECT_EQ(BEntry().InitCheck(), B_NO_INIT);
	EXPECT_EQ(BEntry(nullptr).InitCheck(), B_BAD_VALUE);
}
