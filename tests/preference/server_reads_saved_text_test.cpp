// The server's configuration model reads what the editor saves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "AtomicFile.h"
#include "settings_write.h"
#include "StoredForm.h"
#include "global.h"

namespace {

TEST(ServerReadsSavedText, EverythingArrivesAsTheEditorShowedIt)
{
	// mkdtemp replaces the six X's in place, so the template has to be a writable array and not a
	// string literal.
	char name[] = "/tmp/tamsel-server-read-XXXXXX";
	ASSERT_NE(mkdtemp(name), nullptr);
	const std::string folder = name;
	const std::string path = folder + "/tamsel.conf";

	TSettingsContent content;
	content.logfile = "/var/log/tamsel \"a\".log";
	content.comment = "back\\slash";
	// A fresh TSettingsContent holds true, false and false here; each flag is set to the opposite,
	// so the values saved are not simply its defaults.
	content.browsable = false;
	content.writable = true;
	content.guest_ok = true;
	content.users = {{"alice", stored_form("Apple")}, {"bob", stored_form("")}};
	// The two shares carry their writable and guest flags crosswise, true/false and false/true, so
	// a mix-up of the two keys fails the checks below.
	content.shares = {{"my docs", "/boot/home/docs", "alice, bob", true, false},
		{"music", "/m", "", false, true}};
	ASSERT_EQ(replace_file(path, settings_text(content)), 0);

	TConfig server;
	ASSERT_EQ(server.Load(path.c_str()), 0) << server.message.String();
	EXPECT_EQ(std::string(server.logfile.String()), content.logfile);
	EXPECT_EQ(std::string(server.comment.String()), content.comment);
	EXPECT_FALSE(server.browsable);
	EXPECT_TRUE(server.writable);
	EXPECT_TRUE(server.guest_ok);

	const user_entry* alice = server.FindUser("alice");
	ASSERT_NE(alice, nullptr);
	EXPECT_TRUE(matches_password(alice->password.String(), "Apple"));
	EXPECT_FALSE(matches_password(alice->password.String(), "apple"));
	const user_entry* bob = server.FindUser("bob");
	ASSERT_NE(bob, nullptr);
	// An empty password is a real one: it was saved as stored_form(""), and the user is found and
	// matches the empty string.
	EXPECT_TRUE(matches_password(bob->password.String(), ""));

	const share_entry* docs = server.FindShare("my docs");
	ASSERT_NE(docs, nullptr);
	EXPECT_STREQ(docs->path.String(), "/boot/home/docs");
	EXPECT_STREQ(docs->user.String(), "alice, bob");
	EXPECT_TRUE(docs->writable);
	EXPECT_FALSE(docs->guest_ok);
	const share_entry* music = server.FindShare("music");
	ASSERT_NE(music, nullptr);
	EXPECT_TRUE(music->guest_ok);

	BString names;
	server.ShareNames(&names);
	// The names come in the order they were saved, joined by a comma without a space; the space in
	// "my docs" is part of the name.
	EXPECT_STREQ(names.String(), "my docs,music");
	std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
