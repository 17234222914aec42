/*
 * Checks how the text of a settings file turns into a TSettingsContent, and that text made by
 * settings_text turns back into the same content. Load writes the text to a file in the test's
 * folder, parses it and has apply_settings_tree carry the parsed tree over into the caller's
 * content. The tests then compare that content, or the printed log that Load returns. Values the
 * text does not mention stay as they were in the content, so the tests load into a fresh one.
 */
#include <gtest/gtest.h>

#include "TempFolderTest.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "AtomicFile.h"
#include "SettingsLoad.h"
#include "StoredForm.h"
#include "settings_write.h"
#include "driver_settings.h"

namespace {

// A settings file in a folder of its own, removed at the end.
class SettingsLoadTest : public TTempFolderTest {
protected:
	// Loads `text` on top of `content`; returns what was printed.
	std::string Load(const std::string& text, TSettingsContent& content)
	{
		const std::string path = fFolder + "/tamsel.conf";
		EXPECT_EQ(replace_file(path, text), 0);
		void* handle = load_driver_settings_from_path(path.c_str());
		EXPECT_NE(handle, nullptr) << text;
		// A gtest ASSERT cannot be used in a function that returns a value, so the EXPECT records
		// the failed parse and this return keeps the null handle from being used.
		if (handle == nullptr)
			return std::string();
		char* printed = nullptr;
		size_t printedSize = 0;
		FILE* log = open_memstream(&printed, &printedSize);
		apply_settings_tree(*get_driver_settings(handle), content, log, stderr,
			is_stored_form, stored_form);
		// The buffer pointer and size of open_memstream are only valid after a flush or close, so
		// this comes before `printed` is read. The buffer then belongs to the caller, hence the
		// free below.
		std::fclose(log);
		unload_driver_settings(handle);
		std::string result(printed, printedSize);
		std::free(printed);
		return result;
	}
};

TEST_F(SettingsLoadTest, GlobalKeysAndFlags)
{
	// Only "yes", in any letter case, turns a flag on: "true", "on" and "1" leave all three false,
	// even browsable, which starts as true. Key names ignore case as well (LOGFILE), but the
	// section name does not: "Global" leaves writable false. Repeated keys and sections apply in
	// order, so /b replaces /a.
	const struct {
		const char* text;
		std::string logfile;
		std::string comment;
		bool browsable;
		bool writable;
		bool guest;
	} cases[] = {
		{"other { path /x }\n", "default", "", true, false, false},
		{"global {\n browsable = true\n writable on\n guest_ok 1\n}\n",
			"default", "", false, false, false},
		{"global {\n browsable = YES\n writable Yes\n guest_ok yEs\n}\n",
			"default", "", true, true, true},
		{"global {\n LOGFILE = /var/log/a\n Comment \"a b\"\n}\n", "/var/log/a",
			"a b", true, false, false},
		{"global {\n logfile = /a\n logfile = /b\n}\nglobal {\n comment c\n}\n",
			"/b", "c", true, false, false},
		// A key without a value is skipped; "key =" ends with an empty value.
		{"global {\n logfile\n browsable =\n}\n", "default", "", false, false,
			false},
		{"Global {\n writable yes\n}\n", "default", "", true, false, false},
	};
	for (const auto& c : cases) {
		TSettingsContent content;
		// This marks a logfile that no key has set; an empty string would look the same as a key
		// with an empty value.
		content.logfile = "default";
		Load(c.text, content);
		EXPECT_EQ(content.logfile, c.logfile) << c.text;
		EXPECT_EQ(content.comment, c.comment) << c.text;
		EXPECT_EQ(content.browsable, c.browsable) << c.text;
		EXPECT_EQ(content.writable, c.writable) << c.text;
		EXPECT_EQ(content.guest_ok, c.guest) << c.text;
	}
}

TEST_F(SettingsLoadTest, SharesNeedAPathAndTakeTheLastValue)
{
	TSettingsContent content;
	// Two of the four sections become shares. "Global" with a capital counts as a share name and,
	// like "nopath", is dropped because it has no path. In docs the later PATH /b replaces /a. The
	// last section takes its first value as the name and ignores "extra"; the path nested in path2
	// does not replace /c.
	Load("Global {\n writable yes\n}\n"
		 "docs {\n path /a\n PATH /b\n user \"alice, bob\"\n writable YES\n}\n"
		 "nopath {\n user x\n}\n"
		 "\"with space\" extra {\n path /c\n guest_ok yes\n other 1\n"
		 " path2 { path /d }\n}\n",
		content);
	ASSERT_EQ(content.shares.size(), 2u);
	EXPECT_EQ(content.shares[0].name, "docs");
	EXPECT_EQ(content.shares[0].path, "/b");
	EXPECT_EQ(content.shares[0].users, "alice, bob");
	EXPECT_TRUE(content.shares[0].writable);
	EXPECT_FALSE(content.shares[0].guest);
	EXPECT_EQ(content.shares[1].name, "with space");
	EXPECT_EQ(content.shares[1].path, "/c");
	EXPECT_EQ(content.shares[1].users, "");
	EXPECT_FALSE(content.shares[1].writable);
	EXPECT_TRUE(content.shares[1].guest);
	EXPECT_FALSE(content.writable);
}

TEST_F(SettingsLoadTest, PlainPasswordsBecomeStoredOnes)
{
	const std::string stored = stored_form("kept");
	ASSERT_FALSE(stored.empty());
	TSettingsContent content;
	Load("password {\n alice secret\n bob \"\"\n carol \"" + stored
			+ "\"\n"
			  " nobody\n}\npassword {\n dave Other\n}\n",
		content);
	// The first section gives three users, as "nobody" has no value and is skipped; the second
	// section adds dave to them instead of replacing them.
	ASSERT_EQ(content.users.size(), 4u);
	const struct {
		const char* name;
		const char* plain;
	} expected[] = {{"alice", "secret"}, {"bob", ""}, {"carol", "kept"},
		{"dave", "Other"}};
	for (size_t i = 0; i < 4; i++) {
		EXPECT_EQ(content.users[i].name, expected[i].name);
		EXPECT_TRUE(is_stored_form(content.users[i].password));
		EXPECT_TRUE(
			matches_password(content.users[i].password, expected[i].plain))
			<< expected[i].name;
	}
	// A value already in stored form is taken over unchanged. Converting it again would make it
	// match the stored text instead of "kept".
	EXPECT_EQ(content.users[2].password, stored);
	EXPECT_FALSE(matches_password(content.users[3].password, "other"));
}

TEST_F(SettingsLoadTest, PrintsSectionsAndKeysButNoPasswords)
{
	TSettingsContent content;
	const std::string printed = Load(
		"global {\n logfile /l\n comment\n}\npassword {\n alice secret\n}\n"
		"docs {\n path /d\n}\n",
		content);
	// The count covers keys without a value: global has 2, though only logfile gets a line. For
	// the password section just the heading is printed, without user names or passwords.
	EXPECT_EQ(printed,
		"name = global  parameter_count = 2\n"
		"  logfile = /l\n"
		"name = password  parameter_count = 1\n"
		"name = docs  parameter_count = 1\n"
		"  path = /d\n");
}

TEST_F(SettingsLoadTest, SavedTextReadsBackAsWritten)
{
	TSettingsContent written;
	// These values hold characters that the file syntax itself uses, and a line break, so they
	// survive only if the writer quotes or escapes them as the parser expects.
	written.logfile = "C:\\logs\\tamsel \"main\".log";
	written.comment = "it's a # {test}; a=b\nsecond line";
	written.browsable = false;
	written.writable = true;
	written.users = {{"al\\ice", stored_form("x")},
		{"\"bob\"", stored_form("")}};
	// The second share has an empty path and still comes back, unlike a section with no path key
	// at all, which is dropped on loading.
	written.shares = {{"my \"docs\"", "/boot/home/a\\b", "al\\ice, \"bob\"",
						  true, true},
		{"", "", "", false, false}};
	TSettingsContent read;
	read.browsable = true;
	Load(settings_text(written), read);
	EXPECT_EQ(read.logfile, written.logfile);
	EXPECT_EQ(read.comment, written.comment);
	EXPECT_EQ(read.browsable, written.browsable);
	EXPECT_EQ(read.writable, written.writable);
	EXPECT_EQ(read.guest_ok, written.guest_ok);
	ASSERT_EQ(read.users.size(), written.users.size());
	for (size_t i = 0; i < read.users.size(); i++) {
		EXPECT_EQ(read.users[i].name, written.users[i].name);
		EXPECT_EQ(read.users[i].password, written.users[i].password);
	}
	ASSERT_EQ(read.shares.size(), written.shares.size());
	for (size_t i = 0; i < read.shares.size(); i++) {
		EXPECT_EQ(read.shares[i].name, written.shares[i].name);
		EXPECT_EQ(read.shares[i].path, written.shares[i].path);
		EXPECT_EQ(read.shares[i].users, written.shares[i].users);
		EXPECT_EQ(read.shares[i].writable, written.shares[i].writable);
		EXPECT_EQ(read.shares[i].guest, written.shares[i].guest);
	}
}

TEST_F(SettingsLoadTest, ShareNamedLikeASectionReadsBackAsThatSection)
{
	TSettingsContent written;
	written.shares = {{"global", "/g", "", true, true},
		{"password", "/p", "u", false, false}};
	TSettingsContent read;
	Load(settings_text(written), read);
	// Neither share returns as a share: "global" was read as the global section, so its two flags
	// became the global flags checked next.
	EXPECT_TRUE(read.shares.empty());
	EXPECT_TRUE(read.writable);
	EXPECT_TRUE(read.guest_ok);
	// The keys of the "password" share became users.
	ASSERT_EQ(read.users.size(), 4u);
	// The four users are the share's path, user and two flag keys, so false flags are written out
	// too. The value "/p" was taken for a plain password and converted.
	EXPECT_EQ(read.users[0].name, "path");
	EXPECT_TRUE(matches_password(read.users[0].password, "/p"));
}

}  // namespace
