/*
 * Drives the editor through loading and saving its settings file, then compares the file on disk
 * with what the windows showed. A test first writes the file, or leaves it out, then queues steps
 * on a script; nothing in the steps runs until RunEditor is called. State passed between steps, or
 * from a step to the code after the run, therefore lives in shared pointers or captured copies.
 * Checks after RunEditor see the file as the finished editor left it.
 */
#include <cerrno>
#include <cstdio>
#include <memory>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <Alert.h>
#include <Button.h>
#include <CheckBox.h>
#include <ListView.h>
#include <Menu.h>
#include <MenuField.h>
#include <TextControl.h>

#include "AtomicFile.h"
#include "Global.h"
#include "Preference.h"
#include "SettingsText.h"
#include "StoredForm.h"
#include "UserListItem.h"
#include "editor_fixture.h"

namespace {

// Each test starts with the master password "pw", which the scripts give to Unlock, and with no
// settings text unless the test writes one.
class LoadSaveTest : public EditorTest {
protected:
	void SetUp() override
	{
		EditorTest::SetUp();
		SetMasterPassword("pw");
	}

	// Presses "Save" and waits until the file has changed.
	void Save(TUiScript& script)
	{
		// Save returns before its steps run, so a plain local captured by reference would be gone
		// by then. The text is read just before the click, not here, so that earlier steps may
		// change the file. The wait ends only if the new text differs: a test that saves identical
		// content can't use this helper.
		auto before = std::make_shared<std::string>();
		script
			.Then("Save",
				[this, before] {
					*before = ReadSettings();
					click(main_button("OKButton"));
				})
			.WaitFor("the file is written",
				[this, before] { return ReadSettings() != *before; });
	}
};

TEST_F(LoadSaveTest, WithoutAFileTheDefaultsAreShownAndSaved)
{
	TUiScript script;
	Unlock(script, "pw");
	script.Then("the defaults", [] {
		EXPECT_STREQ(text_field("LogFile")->Text(), "/var/log/tamseld.log");
		EXPECT_STREQ(text_field("Comment")->Text(), "");
		EXPECT_EQ(check_box("Browsable")->Value(), 1);
		EXPECT_EQ(check_box("GlWritable")->Value(), 0);
		EXPECT_EQ(check_box("GlGuest")->Value(), 0);
		EXPECT_EQ(user_list()->CountItems(), 0);
		EXPECT_EQ(share_field()->Menu()->CountItems(), 0);
	});
	Save(script);
	RunEditor(script);
	EXPECT_EQ(ReadSettings(), kDefaultSettingsText);
}

TEST_F(LoadSaveTest, AFileIsShownAndSavedInTheEditorsLayout)
{
	const std::string stored = stored_form("kept");
	// The input mixes forms on purpose. Key and section names match in any case; "YES" counts as
	// yes but "true" does not, so browsable ends up off. The second global section is ignored,
	// which leaves guest_ok off. Of the two paths the last one wins, the word after "docs" is
	// dropped, and the nested block is skipped.
	WriteSettings(
		"# a comment that goes\n"
		"global {\n LOGFILE = /var/log/x\xe9.log\n comment \"The \\\"best\\\"\"\n"
		" browsable true\n writable YES\n other 1\n}\n"
		"password {\n alice apple\n bob \""
		+ stored
		+ "\"\n}\n"
		  "Global {\n guest_ok yes\n}\n"
		  "docs extra {\n path /a\n path /boot/home/docs\n user \"alice, bob\"\n"
		  " writable yes\n sub { x y }\n}\n");
	TUiScript script;
	Unlock(script, "pw");
	script.Then("the file's content", [stored] {
		// A byte that is not UTF-8 stays as it was.
		EXPECT_STREQ(text_field("LogFile")->Text(), "/var/log/x\xe9.log");
		EXPECT_STREQ(text_field("Comment")->Text(), "The \"best\"");
		EXPECT_EQ(check_box("Browsable")->Value(), 0);
		EXPECT_EQ(check_box("GlWritable")->Value(), 1);
		EXPECT_EQ(check_box("GlGuest")->Value(), 0);
		// ASSERT leaves only this step's lambda, which keeps user_at from being asked for missing
		// items; the script itself goes on.
		ASSERT_EQ(user_list()->CountItems(), 2);
		EXPECT_TRUE(matches_password(user_at(0)->Password(), "apple"));
		EXPECT_EQ(user_at(1)->Password(), stored);
		ASSERT_EQ(share_field()->Menu()->CountItems(), 1);
	});
	Save(script);
	// Alice's plain "apple" is turned into a stored form on loading. That form is taken from the
	// list while the editor still runs, because the expected file needs its exact text.
	auto alicePassword = std::make_shared<std::string>();
	script.Then("remember",
		[alicePassword] { *alicePassword = user_at(0)->Password(); });
	RunEditor(script);

	TSettingsContent expected;
	expected.logfile = "/var/log/x\xe9.log";
	expected.comment = "The \"best\"";
	expected.browsable = false;
	expected.writable = true;
	expected.users = {{"alice", *alicePassword}, {"bob", stored}};
	expected.shares = {{"docs", "/boot/home/docs", "alice, bob", true, false}};
	EXPECT_EQ(ReadSettings(), settings_text(expected));
	// settings_text is the expectation above, so a wrong escape in it could go unnoticed there;
	// this line checks the escaped quotes literally.
	EXPECT_NE(ReadSettings().find("\tcomment = \"The \\\"best\\\"\"\n"),
		std::string::npos);
}

TEST_F(LoadSaveTest, QuotesAndBackslashesReadBackAsTyped)
{
	TUiScript script;
	Unlock(script, "pw");
	script
		.Then("type",
			[] {
				// Typed as C:\logs\a "b".log, so both characters that need escaping occur in one
				// value.
				type_text(text_field("LogFile"), "C:\\logs\\a \"b\".log");
				type_text(text_field("Comment"), "say \"hi\" \\ ok");
				click(main_button("NewShare"));
			})
		.When(
			"name the share",
			[] { return text_field("ShareName")->IsEnabled(); },
			[] {
				type_text(text_field("ShareName"), "my \"docs\"");
				type_text(text_field("SharePath"), "/x\\y");
				click(main_button("ApplyShare"));
			})
		.WaitFor("applied", [] {
			return std::string(share_field()->ShownLabel()) == "my \"docs\"";
		});
	Save(script);
	RunEditor(script);

	// A second run with a fresh script reads the values back from the file, not from the first
	// run's windows.
	TUiScript reload;
	Unlock(reload, "pw");
	reload
		.Then("read back",
			[] {
				EXPECT_STREQ(text_field("LogFile")->Text(),
					"C:\\logs\\a \"b\".log");
				EXPECT_STREQ(text_field("Comment")->Text(), "say \"hi\" \\ ok");
				ASSERT_EQ(share_field()->Menu()->CountItems(), 1);
				// Loading picks no share, so the share's fields stay disabled until its menu item
				// is picked.
				share_field()->Menu()->PickItem(
					share_field()->Menu()->ItemAt(0));
			})
		.When(
			"the share", [] { return text_field("ShareName")->IsEnabled(); },
			[] {
				EXPECT_STREQ(text_field("ShareName")->Text(), "my \"docs\"");
				EXPECT_STREQ(text_field("SharePath")->Text(), "/x\\y");
			});
	RunEditor(reload);
}

TEST_F(LoadSaveTest, AFolderThatCannotBeWrittenShowsTheSystemsError)
{
	const std::string text = "global {\n comment old\n}\n";
	WriteSettings(text);
	const std::string moved = fFolder + ".moved";
	TUiScript script;
	Unlock(script, "pw");
	// The folder is replaced by a plain file, which no one can write into,
	// not even the superuser.
	script
		.Then("the folder goes",
			[this, moved] {
				// The rename frees the name for the plain file. The settings path then has a file
				// where a folder belongs, which gives ENOTDIR.
				ASSERT_EQ(rename(fFolder.c_str(), moved.c_str()), 0);
				FILE* plain = std::fopen(fFolder.c_str(), "w");
				ASSERT_NE(plain, nullptr);
				std::fclose(plain);
				click(main_button("OKButton"));
			})
		.AnswerAlert(std::strerror(ENOTDIR), {"OK"}, 0)
		.Then("put back", [this, moved] {
			// The plain file must go first, since a folder can't be renamed over a file.
			// ReadSettings after the run needs the folder back.
			ASSERT_EQ(unlink(fFolder.c_str()), 0);
			ASSERT_EQ(rename(moved.c_str(), fFolder.c_str()), 0);
		});
	RunEditor(script);
	EXPECT_EQ(ReadSettings(), text);
}

TEST_F(LoadSaveTest, AFileThatCannotBeLoadedIsKeptAsBackup)
{
	// The quote is never closed, so the text is not valid settings syntax.
	const std::string broken = "global {\n comment \"never closed\n}\n";
	WriteSettings(broken);
	const std::string warning = "The settings file \"" + fSettings
		+ "\" could not be read (it is too long or not in the settings syntax). "
		  "Saving replaces it with what this window shows; the old file is kept "
		  "as \""
		+ fSettings + ".bak\".";
	TUiScript script;
	Unlock(script, "pw");
	script
		.Then("defaults shown",
			[] {
				EXPECT_STREQ(text_field("Comment")->Text(), "");
				click(main_button("OKButton"));
			})
		.AnswerAlert(warning.c_str(), {"Cancel", "Replace"}, 0)
		.Pause(100)
		.Then("not replaced",
			[this, broken] {
				// Button 0, "Cancel", left the file alone; the second click is answered with
				// button 1, "Replace".
				EXPECT_EQ(ReadSettings(), broken);
				click(main_button("OKButton"));
			})
		.AnswerAlert(warning.c_str(), {"Cancel", "Replace"}, 1)
		.WaitFor("replaced",
			[this] { return ReadSettings() == kDefaultSettingsText; })
		.Then("no more questions", [] { click(main_button("OKButton")); })
		.Pause(300)
		.Then("saved without a question",
			[] { EXPECT_EQ(BAlert::Current(), nullptr); });
	RunEditor(script);
	std::string backup;
	ASSERT_EQ(read_whole_file(fSettings + ".bak", backup), 0);
	EXPECT_EQ(backup, broken);
}

TEST_F(LoadSaveTest, ClosingTheMainWindowEndsWithoutWriting)
{
	const std::string text = "global {\n comment before\n}\n";
	WriteSettings(text);
	TUiScript script;
	Unlock(script, "pw");
	script.Then("edit and close", [] {
		type_text(text_field("Comment"), "after");
		click(main_button("NewShare"));
		close_window(PreferenceWindow);
	});
	// Closing the main window ends the editor, so the run is told not to quit it at the end.
	RunEditor(script, 10000, false);
	EXPECT_EQ(ReadSettings(), text);
}

TEST_F(LoadSaveTest, AnEmptyFileIsReplacedWithoutAQuestion)
{
	WriteSettings("");
	TUiScript script;
	Unlock(script, "pw");
	Save(script);
	script.Then("no question was asked",
		[] { EXPECT_EQ(BAlert::Current(), nullptr); });
	RunEditor(script);
	EXPECT_EQ(ReadSettings(), kDefaultSettingsText);
	struct stat info {};
	// stat fails when no backup exists: an empty file has nothing to keep.
	EXPECT_NE(stat((fSettings + ".bak").c_str(), &info), 0);
}

TEST_F(LoadSaveTest, TextTooLongForTheServerIsNotSaved)
{
	const std::string text = "global {\n comment small\n}\n";
	WriteSettings(text);
	TUiScript script;
	Unlock(script, "pw");
	script
		.Then("a long comment",
			[] {
				// The comment alone is as long as the limit, so the braces and other keys push the
				// whole text past it.
				text_field("Comment")->SetText(
					std::string(kMaxSettingsFileSize, 'c').c_str());
				click(main_button("OKButton"));
			})
		.When(
			"the alert", [] { return BAlert::Current() != nullptr; },
			[] {
				EXPECT_NE(std::string(BAlert::Current()->Text()).find("32767"),
					std::string::npos);
				BAlert::Current()->Dismiss(0);
			});
	RunEditor(script);
	EXPECT_EQ(ReadSettings(), text);
}

TEST_F(LoadSaveTest, SaveKeepsTheFilesPermissions)
{
	WriteSettings("global {\n}\n");
	// Under the common umask 022 a newly created file would get 0644, so 0640 shows that the mode
	// was carried over.
	ASSERT_EQ(chmod(fSettings.c_str(), 0640), 0);
	TUiScript script;
	Unlock(script, "pw");
	Save(script);
	RunEditor(script);
	struct stat info {};
	ASSERT_EQ(stat(fSettings.c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 07777, 0640u);
	EXPECT_EQ(ReadSettings(), kDefaultSettingsText);
}

}  // namespace
