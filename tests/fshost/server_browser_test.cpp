// Reading servers' announcements and keeping the list of servers heard.
#include "server_browser.h"

#include <gtest/gtest.h>

using namespace fshost;

TEST(ServerBrowser, AnnouncementsAsTheServerSendsThem)
{
	// A datagram must start and end with a newline and carry the right version. Everything after
	// the comment's comma is the share list, commas included. The explicit length 19 keeps the NUL
	// after the 18 visible bytes, which a plain literal would lose.
	const struct {
		std::string datagram;
		bool parsed;
		bool hello;
		const char* comment;
		const char* shares;
	} cases[] = {
		{"\nTAMSELD1.0,HELLO,Office,docs,music\n", true, true, "Office",
			"docs,music"},
		{"\nTAMSELD1.0,HELLO,,\n", true, true, "", ""},
		{"\nTAMSELD1.0,HELLO,Office,\n", true, true, "Office", ""},
		{"\nTAMSELD1.0,BYE,,\n", true, false, "", ""},
		{"\nTAMSELD1.0,HELLO,Office,docs", false, false, "", ""},
		{"TAMSELD1.0,HELLO,Office,docs\n", false, false, "", ""},
		{"\nTAMSELD2.0,HELLO,Office,docs\n", false, false, "", ""},
		{"\nTAMSELD1.0,HELLO,nocomma\n", false, false, "", ""},
		{std::string("\nTAMSELD1.0,BYE,,\n\0", 19), false, false, "", ""},
		{"", false, false, "", ""},
	};
	for (const auto& test : cases) {
		server_announcement announcement;
		EXPECT_EQ(parse_announcement(test.datagram, &announcement), test.parsed)
			<< test.datagram;
		if (!test.parsed)
			continue;
		EXPECT_EQ(announcement.hello, test.hello) << test.datagram;
		EXPECT_EQ(announcement.comment, test.comment) << test.datagram;
		EXPECT_EQ(announcement.shares, test.shares) << test.datagram;
	}
}

TEST(ServerBrowser, ListOfServersComesAndGoes)
{
	TServerList servers;
	server_announcement office;
	ASSERT_TRUE(
		parse_announcement("\nTAMSELD1.0,HELLO,Office,docs\n", &office));
	server_announcement bye;
	ASSERT_TRUE(parse_announcement("\nTAMSELD1.0,BYE,,\n", &bye));

	EXPECT_EQ(servers.Apply("10.0.0.9", office), TServerList::kAdded);
	// Hearing the same announcement again is no change, so a server that repeats itself is
	// reported once.
	EXPECT_EQ(servers.Apply("10.0.0.9", office), TServerList::kNone);
	EXPECT_EQ(servers.Apply("10.0.0.10", office), TServerList::kAdded);
	office.shares = "docs,music";
	EXPECT_EQ(servers.Apply("10.0.0.9", office), TServerList::kChanged);
	EXPECT_EQ(servers.Lines(),
		"10.0.0.10\tOffice\tdocs\n"
		"10.0.0.9\tOffice\tdocs,music\n");
	EXPECT_EQ(servers.Apply("10.0.0.10", bye), TServerList::kRemoved);
	// A goodbye from a server no longer listed is ignored.
	EXPECT_EQ(servers.Apply("10.0.0.10", bye), TServerList::kNone);
	EXPECT_EQ(servers.Count(), 1u);
}

// Parsing accepts such text; Line replaces each control character with "?". That stops a terminal
// from acting on escape sequences and keeps the tab usable as the separator between fields.
TEST(ServerBrowser, ControlCharactersAreNotPrinted)
{
	server_announcement announcement;
	ASSERT_TRUE(parse_announcement("\nTAMSELD1.0,HELLO,\x1b]0;owned\x07,a\tb\n",
		&announcement));
	EXPECT_EQ(TServerList::Line("10.0.0.1", announcement),
		"10.0.0.1\t?]0;owned?\ta?b\n");
}
