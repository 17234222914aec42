/*
 * Turns small settings texts into TConfig models and checks what they hold. Most tests write a
 * text to a temporary settings file, load it into a new model and compare the result with one line
 * of text from render. That line covers the global options, users and shares together, so an
 * unexpected entry fails a test just as a missing one does. Other tests look at what a failed
 * load, a second load and an unload leave behind, and at lookups by name.
 */
#include "global.h"

#include <gtest/gtest.h>

#include <string>

#include "TempSettingsFile.h"

namespace {

// global options | users | shares, in one line
std::string
render(const TConfig& model)
{
	// The flags pass through to_string and so read as 1 or 0. The first String() is wrapped in a
	// std::string because two plain C strings cannot be joined with +.
	std::string out = "log=" + std::string(model.logfile.String())
		+ " comment=" + model.comment.String()
		+ " browsable=" + std::to_string(model.browsable)
		+ " writable=" + std::to_string(model.writable)
		+ " guest_ok=" + std::to_string(model.guest_ok) + " | users:";
	for (int32 i = 0; i < model.users.CountItems(); i++) {
		// The list hands out untyped pointers, so the cast has to name the type that the list
		// really holds.
		const user_entry* const user = static_cast<const user_entry*>(
			model.users.ItemAt(i));
		out += std::string(" ") + user->name.String() + "="
			+ user->password.String();
	}
	out += " | shares:";
	for (int32 i = 0; i < model.shares.CountItems(); i++) {
		const share_entry* const share = static_cast<const share_entry*>(
			model.shares.ItemAt(i));
		// A share reads name(path,user,writable,guest_ok). Nothing is escaped, so a comma may
		// belong to a value: in s(/s,alice,,0,0) the user is "alice," with its comma.
		out += std::string(" ") + share->name.String() + "("
			+ share->path.String() + "," + share->user.String() + ","
			+ std::to_string(share->writable) + ","
			+ std::to_string(share->guest_ok) + ")";
	}
	return out;
}

// The first part of the line for a model whose global options were never set.
const std::string kNoGlobals =
	"log= comment= browsable=0 writable=0 guest_ok=0";

}  // namespace

// All these texts must load without an error, even where an entry has no effect, such as a share
// without a path or a user without a password.
TEST(TConfigTest, SettingsTextToModel)
{
	struct Case {
		const char* label;
		const char* text;
		std::string model;
	};
	// A repeated key replaces the earlier value, but one without a value leaves it: path /x and
	// then a bare path still give s(/x,,0,0). Repeated users and shares are all kept in file
	// order. Repeated global sections are laid over each other: the second one here turns comment
	// from a to b and leaves browsable at 1.
	const Case cases[] = {
		{"no global section", "docs {\n path /d\n}",
			kNoGlobals + " | users: | shares: docs(/d,,0,0)"},
		{"all global keys",
			"global {\n logfile /var/log/t.log\n comment \"My server\"\n browsable yes\n"
			" writable yes\n guest_ok yes\n}",
			"log=/var/log/t.log comment=My server browsable=1 writable=1 guest_ok=1 | users: | shares:"},
		{"flag letter case", "global {\n browsable = YES\n writable Yes\n}",
			"log= comment= browsable=1 writable=1 guest_ok=0 | users: | shares:"},
		{"flag words other than yes are off",
			"global {\n browsable = true\n writable on\n guest_ok 1\n}",
			kNoGlobals + " | users: | shares:"},
		{"keys ignore letter case",
			"global {\n LogFile /l\n}\nd {\n PATH /p\n Writable YES\n GUEST_OK yes\n}",
			"log=/l comment= browsable=0 writable=0 guest_ok=0 | users: | shares: d(/p,,1,1)"},
		{"Global is a share", "Global {\n path /g\n}",
			kNoGlobals + " | users: | shares: Global(/g,,0,0)"},
		{"quoted global and password are the sections",
			"\"global\" {\n comment hi\n}\n'password' {\n alice pw\n}",
			"log= comment=hi browsable=0 writable=0 guest_ok=0 | users: alice=pw | shares:"},
		{"share with only a path", "docs {\n path /d\n}",
			kNoGlobals + " | users: | shares: docs(/d,,0,0)"},
		{"duplicate users and shares kept in order",
			"password {\n bob one\n bob two\n}\ns {\n path /1\n}\ns {\n path /2\n}",
			kNoGlobals
				+ " | users: bob=one bob=two | shares: s(/1,,0,0) s(/2,,0,0)"},
		{"later key wins in a share",
			"s {\n path /a\n user x\n path /b\n user y\n}",
			kNoGlobals + " | users: | shares: s(/b,y,0,0)"},
		{"later key wins in global", "global {\n comment a\n comment b\n}",
			"log= comment=b browsable=0 writable=0 guest_ok=0 | users: | shares:"},
		{"user list without quotes keeps first value",
			"s {\n path /s\n user = alice, bob\n}",
			kNoGlobals + " | users: | shares: s(/s,alice,,0,0)"},
		{"user list in quotes", "s {\n path /s\n user = \"alice, bob\"\n}",
			kNoGlobals + " | users: | shares: s(/s,alice, bob,0,0)"},
		{"path without value skips the share", "s {\n path\n}",
			kNoGlobals + " | users: | shares:"},
		{"path without value after one with", "s {\n path /x\n path\n}",
			kNoGlobals + " | users: | shares: s(/x,,0,0)"},
		{"no path no share", "s {\n user alice\n writable yes\n}",
			kNoGlobals + " | users: | shares:"},
		{"only the first value counts",
			"global {\n comment a b c\n}\ns {\n path /p /q\n}",
			"log= comment=a browsable=0 writable=0 guest_ok=0 | users: | shares: s(/p,,0,0)"},
		{"values on a section line and deeper keys ignored",
			"docs /ignored {\n path /d {\n  path /deeper\n }\n unknown 1\n}",
			kNoGlobals + " | users: | shares: docs(/d,,0,0)"},
		{"several global sections",
			"global {\n comment a\n browsable yes\n}\nglobal {\n comment b\n}",
			"log= comment=b browsable=1 writable=0 guest_ok=0 | users: | shares:"},
		{"several password sections",
			"password {\n a 1\n}\nx {\n path /x\n}\npassword {\n b 2\n}",
			kNoGlobals + " | users: a=1 b=2 | shares: x(/x,,0,0)"},
		{"user without password ignored", "password {\n bob\n alice pw\n}",
			kNoGlobals + " | users: alice=pw | shares:"},
		{"stored password kept as written",
			"password {\n alice \"$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA\"\n}",
			kNoGlobals
				+ " | users: alice=$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA | shares:"},
		{"global switches do not pass to shares",
			"global {\n writable yes\n guest_ok yes\n}\nd {\n path /d\n}",
			"log= comment= browsable=0 writable=1 guest_ok=1 | users: | shares: d(/d,,0,0)"},
		{"top-level key without block", "path /x\nglobal yes",
			kNoGlobals + " | users: | shares:"},
	};
	for (const Case& c : cases) {
		TTempSettingsFile file(c.text);
		ASSERT_TRUE(file.Ok());
		// The model must be new for each case, since a load adds to the lists already there.
		TConfig model;
		EXPECT_EQ(model.Load(file.Path()), 0) << c.label;
		EXPECT_EQ(model.status, 0) << c.label;
		EXPECT_STREQ(model.message.String(), "") << c.label;
		EXPECT_EQ(render(model), c.model) << c.label;
	}
}

TEST(TConfigTest, FailedLoadTakesNothingOver)
{
	// The share is complete and the padding sits in a comment, so length alone must make this load
	// fail: 17 characters, 32768 times x and a newline are 32786 bytes.
	const std::string tooLong = "s {\n path /s\n}\n# " + std::string(32768, 'x')
		+ "\n";
	// In order: an empty text, a section that is never closed, a quote that is never closed, and
	// the long text.
	const std::string cases[] = {"", "s {\n path /s\n", "s {\n path \"/s\n}",
		tooLong};
	for (const std::string& text : cases) {
		TTempSettingsFile file(text);
		ASSERT_TRUE(file.Ok());
		TConfig model;
		EXPECT_EQ(model.Load(file.Path()), -1);
		EXPECT_STREQ(model.message.String(), "Unable to load config file.");
		EXPECT_EQ(model.status, -1);
		EXPECT_EQ(render(model), kNoGlobals + " | users: | shares:");
	}

	TTempSettingsFile good(
		"global {\n comment kept\n}\npassword {\n a 1\n}\ns {\n path /s\n}");
	// The extra brace comes after two complete sections, so this shows that nothing read before
	// the error reaches the model.
	TTempSettingsFile bad("global {\n comment lost\n}\nt {\n path /t\n}\n}");
	TConfig model;
	ASSERT_EQ(model.Load(good.Path()), 0);
	const std::string before = render(model);
	EXPECT_EQ(model.Load(bad.Path()), -1);
	EXPECT_EQ(model.Load("/nonexistent/tamsel.conf"), -1);
	EXPECT_STREQ(model.message.String(), "Unable to load config file.");
	// A failed load sets the message but leaves status at 0 from the good load, because the old
	// settings are still in the model.
	EXPECT_EQ(model.status, 0);
	EXPECT_EQ(render(model), before);
}

TEST(TConfigTest, UnloadEmptiesTheListsOnly)
{
	TTempSettingsFile file(
		"global {\n comment c\n}\npassword {\n a 1\n}\ns {\n path /s\n}");
	TConfig model;
	// A model counts as not loaded until its first successful load, and again after Unload.
	EXPECT_EQ(model.status, -1);
	ASSERT_EQ(model.Load(file.Path()), 0);
	// a second load adds to what is there
	ASSERT_EQ(model.Load(file.Path()), 0);
	// One user and one share in the file, loaded twice, make two of each.
	EXPECT_EQ(model.users.CountItems(), 2);
	EXPECT_EQ(model.shares.CountItems(), 2);
	model.Unload();
	EXPECT_EQ(model.status, -1);
	// The comment outlives Unload; the users and shares are gone.
	EXPECT_EQ(render(model),
		"log= comment=c browsable=0 writable=0 guest_ok=0 | users: | shares:");
	EXPECT_EQ(model.FindShare("s"), nullptr);
}

TEST(TConfigTest, FindTakesTheFirstExactMatch)
{
	TTempSettingsFile file(
		"password {\n bob one\n bob two\n Alice three\n}\n"
		"docs {\n path /1\n}\ndocs {\n path /2\n}\nMusic {\n path /m\n}");
	TConfig model;
	ASSERT_EQ(model.Load(file.Path()), 0);

	const user_entry* const bob = model.FindUser("bob");
	ASSERT_NE(bob, nullptr);
	// Both entries for bob are in the list, and the first in file order decides.
	EXPECT_STREQ(bob->password.String(), "one");
	// Names must match in letter case, unlike the keys of a section.
	EXPECT_EQ(model.FindUser("alice"), nullptr);
	EXPECT_NE(model.FindUser("Alice"), nullptr);
	EXPECT_EQ(model.FindUser(""), nullptr);
	// A null name is allowed and finds nothing.
	EXPECT_EQ(model.FindUser(nullptr), nullptr);

	const share_entry* const docs = model.FindShare("docs");
	ASSERT_NE(docs, nullptr);
	EXPECT_STREQ(docs->path.String(), "/1");
	EXPECT_EQ(model.FindShare("music"), nullptr);
	// The start of a name is not a match.
	EXPECT_EQ(model.FindShare("doc"), nullptr);
}

TEST(TConfigTest, ShareNames)
{
	struct Case {
		const char* text;
		const char* start;
		const char* names;
	};
	// A comma goes in when the text so far is not empty. A share with an empty name in first place
	// therefore leaves no trace, while between a and b the text grows from "a" to "a," and then to
	// "a,,b". Text already in the string counts too, which gives "HELLO,docs".
	const Case cases[] = {
		{"docs {\n path /d\n}\nmusic {\n path /m\n}", "", "docs,music"},
		{"global {\n comment x\n}", "", ""},
		{"docs {\n path /d\n}\ndocs {\n path /e\n}", "", "docs,docs"},
		{"docs {\n path /d\n}", "HELLO", "HELLO,docs"},
		{"\"\" {\n path /e\n}\ndocs {\n path /d\n}", "", "docs"},
		{"a {\n path /a\n}\n\"\" {\n path /e\n}\nb {\n path /b\n}", "", "a,,b"},
		{"skipped {\n user a\n}\ndocs {\n path /d\n}", "", "docs"},
	};
	for (const Case& c : cases) {
		TTempSettingsFile file(c.text);
		TConfig model;
		ASSERT_EQ(model.Load(file.Path()), 0) << c.text;
		BString out(c.start);
		model.ShareNames(&out);
		EXPECT_STREQ(out.String(), c.names) << c.text;
	}
}
