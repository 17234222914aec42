/*
 * Plays user sessions against the editor's password dialog. Each test prepares the master password
 * and settings, queues steps in a TUiScript, and then has RunEditor carry them out; checks on
 * files follow once it has returned. Inside the steps, a hidden AuthorizationWindow means
 * unlocked, and a filled LogFile field means the settings were loaded. Without a stored password
 * the same dialog asks for a new one, typed twice.
 */
#include <sys/stat.h>

#include <Authorization.h>
#include <Button.h>
#include <ListView.h>
#include <TextControl.h>

#include "Global.h"
#include "MasterPassword.h"
#include "Preference.h"
#include "StoredForm.h"
#include "editor_fixture.h"

namespace {

// Looks the field up anew at each call, so the steps hold no view pointer between them.
BTextControl*
master_field()
{
	return view_named<BTextControl>(AuthorizationWindow, "MasterPassword");
}

// Gives an entry with Enter and checks that the editor stays locked.
void
refuse(TUiScript& script, const char* entry)
{
	// The lambdas run later, after this function has returned, so each captures its own copy of
	// the text.
	const std::string text = entry;
	script
		.When(
			"the dialog waits", [] { return !AuthorizationWindow->IsHidden(); },
			[text] {
				type_text(master_field(), text.c_str());
				press_enter(master_field());
			})
		.Settle("the entry was checked")
		.Then("the editor stays locked", [text] {
			// The entry stays in the field after a refusal, and the empty LogFile shows that no
			// settings were loaded behind the dialog.
			EXPECT_FALSE(AuthorizationWindow->IsHidden()) << text;
			EXPECT_STREQ(text_field("LogFile")->Text(), "") << text;
			EXPECT_EQ(master_field()->Text(), text);
		});
}

TEST_F(EditorTest, OnlyTheExactMasterPasswordUnlocks)
{
	SetMasterPassword("Open Sesame");
	WriteSettings("global {\n logfile /var/log/mine.log\n}\n"
				  "password {\n alice a\n bob b\n}\n");
	TUiScript script;
	// Each entry misses by one property: letter case, a space before or after, nothing at all, or
	// only the beginning. All are tried in one run, so the correct password afterwards also has to
	// work after six refusals.
	for (const char* wrong : {"open sesame", "OPEN SESAME", " Open Sesame",
			 "Open Sesame ", "", "Open"})
		refuse(script, wrong);
	Unlock(script, "Open Sesame");
	script.Settle("nothing more to load")
		.Then("the settings are loaded once", [] {
			EXPECT_STREQ(text_field("LogFile")->Text(), "/var/log/mine.log");
			// alice and bob; a second load could show up here as duplicate users.
			EXPECT_EQ(user_list()->CountItems(), 2);
		});
	RunEditor(script);
}

TEST_F(EditorTest, OKButtonChecksLikeEnter)
{
	SetMasterPassword("pw");
	TUiScript script;
	script
		.When(
			"the dialog waits", [] { return !AuthorizationWindow->IsHidden(); },
			[] {
				type_text(master_field(), "pw");
				click(view_named<BButton>(AuthorizationWindow, "OKButton"));
			})
		.WaitFor("unlocked", [] { return AuthorizationWindow->IsHidden(); })
		.WaitFor("loaded", [] {
			// Loading is awaited separately, because the dialog may be hidden before the fields
			// are filled.
			return std::string(text_field("LogFile")->Text())
				== "/var/log/tamseld.log";
		});
	RunEditor(script);
}

TEST_F(EditorTest, ClosingTheDialogEndsWithoutLoadingOrWriting)
{
	SetMasterPassword("pw");
	const std::string text = "global {\n comment untouched\n}\n";
	WriteSettings(text);
	TUiScript script;
	script.When(
		"the dialog waits", [] { return !AuthorizationWindow->IsHidden(); },
		[] {
			// The correct password is typed but not confirmed: closing the window must not count
			// as giving it.
			type_text(master_field(), "pw");
			close_window(AuthorizationWindow);
		});
	RunEditor(script, 10000, false);
	// Compares the whole text, so even a rewrite with the same settings in another layout would
	// fail.
	EXPECT_EQ(ReadSettings(), text);
}

// No master password is set beforehand, so the dialog starts in choosing mode. The script goes
// through an empty entry, a first entry, a differing second one, and then a matching pair.
TEST_F(EditorTest, FirstRunChoosesAMasterPasswordTypedTwice)
{
	TUiScript script;
	script
		.When(
			"the dialog asks for a new one",
			[] { return !AuthorizationWindow->IsHidden(); },
			[] {
				EXPECT_TRUE(AuthorizationWindow->IsChoosing());
				EXPECT_STREQ(AuthorizationWindow->Title(),
					TAuthorization::kChooseTitle);
				press_enter(master_field());
			})
		.AnswerAlert("The master password must not be empty.", {"OK"}, 0)
		.Then("first entry",
			[] {
				type_text(master_field(), "New One");
				press_enter(master_field());
			})
		.WaitFor("asked again",
			[] {
				return std::string(AuthorizationWindow->Title())
					== TAuthorization::kRetypeTitle;
			})
		.Then("a different second entry",
			[] {
				// The field is emptied for the second entry; otherwise Enter alone would confirm
				// the first.
				EXPECT_STREQ(master_field()->Text(), "");
				// Differs from the first entry only in letter case, which is enough to be refused.
				type_text(master_field(), "new one");
				press_enter(master_field());
			})
		.AnswerAlert(
			"The two entries differ. Choose the master password again.", {"OK"},
			0)
		.Then("chosen again",
			[] {
				// A mismatch drops the first entry as well: the title is back at choosing, and two
				// new entries are needed.
				EXPECT_STREQ(AuthorizationWindow->Title(),
					TAuthorization::kChooseTitle);
				EXPECT_FALSE(AuthorizationWindow->IsHidden());
				type_text(master_field(), "New One");
				press_enter(master_field());
			})
		.WaitFor("asked again",
			[] {
				return std::string(AuthorizationWindow->Title())
					== TAuthorization::kRetypeTitle;
			})
		.Then("the same second entry",
			[] {
				type_text(master_field(), "New One");
				press_enter(master_field());
			})
		.WaitFor("unlocked", [] {
			// Waits for both signs, since unlocking after the choice must also load the settings.
			return AuthorizationWindow->IsHidden()
				&& text_field("LogFile")->Text()[0] != '\0';
		});
	RunEditor(script);

	// The file must hold the stored form that matches_password can check, not the typed text, and
	// be readable and writable by its owner alone.
	const std::string stored = read_master_password(MasterPasswordFile());
	EXPECT_TRUE(is_stored_form(stored));
	EXPECT_TRUE(matches_password(stored, "New One"));
	struct stat info {};
	ASSERT_EQ(stat(MasterPasswordFile().c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(EditorTest, AStoredMasterPasswordIsNotAskedForAgain)
{
	SetMasterPassword("pw");
	TUiScript script;
	script.When(
		"the dialog waits", [] { return !AuthorizationWindow->IsHidden(); },
		[] {
			// With a password already stored, the dialog must ask for it and not offer to choose
			// one.
			EXPECT_FALSE(AuthorizationWindow->IsChoosing());
			EXPECT_STREQ(AuthorizationWindow->Title(), "Authorization");
		});
	RunEditor(script);
}

}  // namespace
