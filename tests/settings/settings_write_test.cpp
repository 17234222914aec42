/*
 * Pins the exact text that settings_text produces from a TSettingsContent, down to tabs and blank
 * lines, and the quoting done by quoted_word. Whole strings are compared, so a change in layout,
 * order or defaults shows up as a failure.
 */
#include <gtest/gtest.h>

#include "settings_write.h"

namespace {

TEST(SettingsText, DefaultWindowGivesGlobalAndEmptyPasswordSection)
{
	// Only the log file is set, so the other expected lines pin the defaults.
	TSettingsContent content;
	content.logfile = "/var/log/tamseld.log";
	EXPECT_EQ(settings_text(content),
		"global {\n"
		"\tlogfile = \"/var/log/tamseld.log\"\n"
		"\tcomment = \"\"\n"
		"\tbrowsable = yes\n"
		"\twritable = no\n"
		"\tguest_ok = no\n"
		"}\n"
		"\n"
		"password {\n"
		"}\n"
		"\n");
}

TEST(SettingsText, UsersAndSharesInOrder)
{
	TSettingsContent content;
	content.logfile = "/tmp/log";
	content.comment = "my server";
	content.browsable = false;
	content.writable = true;
	content.guest_ok = true;
	content.users = {{"alice", "$argon2id$a"}, {"bob", ""}};
	// The two shares have opposite flags, so swapping writable and guest_ok would fail; the second
	// also shows that empty fields are still written.
	content.shares = {{"docs", "/boot/home/docs", "alice, bob", true, false},
		{"empty", "", "", false, true}};
	EXPECT_EQ(settings_text(content),
		"global {\n"
		"\tlogfile = \"/tmp/log\"\n"
		"\tcomment = \"my server\"\n"
		"\tbrowsable = no\n"
		"\twritable = yes\n"
		"\tguest_ok = yes\n"
		"}\n\n"
		"password {\n"
		"\t\"alice\" = \"$argon2id$a\"\n"
		"\t\"bob\" = \"\"\n"
		"}\n\n"
		"\"docs\" {\n"
		"\tpath = \"/boot/home/docs\"\n"
		"\tuser = \"alice, bob\"\n"
		"\twritable = yes\n"
		"\tguest_ok = no\n"
		"}\n\n"
		"\"empty\" {\n"
		"\tpath = \"\"\n"
		"\tuser = \"\"\n"
		"\twritable = no\n"
		"\tguest_ok = yes\n"
		"}\n\n");
}

TEST(SettingsText, QuotedWordEscapesOnlyQuoteAndBackslash)
{
	const struct {
		const char* value;
		const char* word;
	} cases[] = {
		{"", "\"\""},
		{"plain", "\"plain\""},
		{"say \"hi\"", "\"say \\\"hi\\\"\""},
		{"C:\\dir\\", "\"C:\\\\dir\\\\\""},
		{"it's # {a} ; b=c", "\"it's # {a} ; b=c\""},
		{"two\nlines", "\"two\nlines\""},
	};
	// Streaming the value names the failing case.
	for (const auto& c : cases)
		EXPECT_EQ(quoted_word(c.value), c.word) << c.value;
}

}  // namespace
