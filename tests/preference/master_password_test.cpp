/*
 * Tests the master password's own small file: where it lies, what is stored in it, and how it is
 * set without a screen. store_master_password() writes it, read_master_password() gives back the
 * stored form or an empty string, and matches_password() compares that form with an offered
 * password. SetFrom() drives the set-up over ordinary C streams, so input and error text stay in
 * memory. Each test works in a temporary folder.
 */
#include <gtest/gtest.h>

#include "TempFolderTest.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "AtomicFile.h"
#include "MasterPassword.h"
#include "StoredForm.h"

namespace {

class MasterPasswordTest : public TTempFolderTest {
protected:
	void SetUp() override
	{
		ASSERT_NO_FATAL_FAILURE(TTempFolderTest::SetUp());
		fFile = master_password_path(fFolder + "/tamsel.conf");
	}

	// Runs the set-up without a screen with `input` on its standard input.
	int SetFrom(const std::string& input, std::string& errors)
	{
		// The cast is harmless because a stream opened with "r" does not write to the buffer.
		FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
		// /dev/null stands for empty input: the first read meets the end of the file.
		if (input.empty())
			in = std::fopen("/dev/null", "r");
		char* text = nullptr;
		size_t size = 0;
		FILE* err = open_memstream(&text, &size);
		FILE* out = std::fopen("/dev/null", "w");
		const int code = set_master_password_from(in, out, err, fFile);
		std::fclose(in);
		std::fclose(out);
		// open_memstream() sets text and size for certain only on a flush or close, so this comes
		// before they are read. The buffer then belongs to the caller, who frees it.
		std::fclose(err);
		errors.assign(text, size);
		std::free(text);
		return code;
	}

	std::string fFile;
};

TEST_F(MasterPasswordTest, FileLivesBesideTheServersSettings)
{
	// Everything after the last slash is replaced by the fixed file name. A path without a slash
	// gets "." as its folder, and for "/tamsel.conf" the root's slash is followed by the joining
	// one, hence two.
	EXPECT_EQ(master_password_path("/a/b/tamsel.conf"),
		"/a/b/tamsel-preference.conf");
	EXPECT_EQ(master_password_path("tamsel.conf"), "./tamsel-preference.conf");
	EXPECT_EQ(master_password_path("/tamsel.conf"), "//tamsel-preference.conf");
}

TEST_F(MasterPasswordTest, StoredFormOwnerOnlyAndCheckedExactly)
{
	// No file exists yet, and that reads as an empty string rather than as an error.
	EXPECT_EQ(read_master_password(fFile), "");
	ASSERT_EQ(store_master_password(fFile, "Open Sesame"), 0);
	struct stat info {};
	ASSERT_EQ(stat(fFile.c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 07777, 0600u);
	std::string text;
	ASSERT_EQ(read_whole_file(fFile, text), 0);
	// The password itself must not be readable anywhere in the file.
	EXPECT_EQ(text.find("Open Sesame"), std::string::npos);

	const std::string stored = read_master_password(fFile);
	EXPECT_TRUE(is_stored_form(stored));
	const struct {
		const char* offered;
		bool matches;
	} cases[] = {
		{"Open Sesame", true},
		{"open sesame", false},
		{"OPEN SESAME", false},
		{" Open Sesame", false},
		{"Open Sesame ", false},
		{"", false},
	};
	for (const auto& c : cases)
		EXPECT_EQ(matches_password(stored, c.offered), c.matches) << c.offered;
}

TEST_F(MasterPasswordTest, NoUsableValueMeansNoneConfigured)
{
	// Three ways to have no value: another key, the key without a value, and text that does not
	// parse. Each must read like a missing file.
	const char* texts[] = {"other_key \"x\"\n", "master_password\n",
		"broken {\n"};
	for (const char* text : texts) {
		ASSERT_EQ(replace_file(fFile, text), 0);
		EXPECT_EQ(read_master_password(fFile), "") << text;
	}
}

TEST_F(MasterPasswordTest, EmptyPasswordIsRefused)
{
	EXPECT_EQ(store_master_password(fFile, ""), EINVAL);
	EXPECT_EQ(read_master_password(fFile), "");
}

TEST_F(MasterPasswordTest, SetFromStandardInput)
{
	// Only the first line counts, and its line end is dropped: "crlf line\r\nignored\n" sets "crlf
	// line". An empty first line is refused with code 1, as is no input at all.
	const struct {
		const char* input;
		int code;
		const char* accepted;
	} cases[] = {
		{"first one\n", 0, "first one"},
		{"crlf line\r\nignored\n", 0, "crlf line"},
		{"no line end", 0, "no line end"},
		{"", 1, nullptr},
		{"\n", 1, nullptr},
	};
	for (const auto& c : cases) {
		// Without this, a refused row would find the password of the row before it.
		std::remove(fFile.c_str());
		std::string errors;
		EXPECT_EQ(SetFrom(c.input, errors), c.code) << c.input;
		const std::string stored = read_master_password(fFile);
		if (c.accepted == nullptr) {
			EXPECT_EQ(stored, "");
			EXPECT_NE(errors, "");
		} else {
			EXPECT_TRUE(matches_password(stored, c.accepted)) << c.input;
		}
	}
}

TEST_F(MasterPasswordTest, SetIntoMissingFolderSaysWhy)
{
	// The folder is not created on demand, so the system's reason, ENOENT, has to reach the error
	// text.
	fFile = fFolder + "/missing/" + kMasterPasswordLeaf;
	std::string errors;
	EXPECT_EQ(SetFrom("pw\n", errors), 1);
	EXPECT_NE(errors.find(std::strerror(ENOENT)), std::string::npos) << errors;
}

}  // namespace
