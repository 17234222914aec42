/*
 * Runs the preference application on a settings file in a temporary folder, for tests that drive
 * it through a TUiScript. A test writes its settings and master password, adds Unlock and its own
 * steps to a script, and passes that to RunEditor, which returns when the application has ended.
 * The free functions look views up by name on each call, so the main or password window they
 * search has to exist by then.
 */
#include "editor_fixture.h"

#include <cstdlib>

#include <QApplication>

#include <Authorization.h>
#include <Button.h>
#include <CheckBox.h>
#include <ListView.h>
#include <Menu.h>
#include <MenuField.h>
#include <TextControl.h>

#include "AtomicFile.h"
#include "Global.h"
#include "MasterPassword.h"
#include "Password.h"
#include "Preference.h"
#include "ShareMenuItem.h"
#include "TamselPrefApp.h"
#include "UserListItem.h"

void
EditorTest::SetUp()
{
	char name[] = "/tmp/tamsel-editor-XXXXXX";
	ASSERT_NE(mkdtemp(name), nullptr);
	fFolder = name;
	fSettings = fFolder + "/tamsel.conf";
	if (const char* home = std::getenv("HOME"))
		fHome = home;
}

void
EditorTest::TearDown()
{
	// HOME belongs to the whole process, so it is put back, or unset if it was not set before.
	if (fHome)
		setenv("HOME", fHome->c_str(), 1);
	else
		unsetenv("HOME");
	// rm can't delete entries from a folder that isn't writable, so write permission is given back
	// first.
	std::system(
		("chmod -R u+w '" + fFolder + "' 2>/dev/null; rm -rf '" + fFolder + "'")
			.c_str());
}

std::string
EditorTest::MasterPasswordFile() const
{
	return master_password_path(fSettings);
}

void
EditorTest::SetMasterPassword(const char* password)
{
	ASSERT_EQ(store_master_password(MasterPasswordFile(), password), 0);
}

void
EditorTest::WriteSettings(const std::string& text)
{
	ASSERT_EQ(replace_file(fSettings, text), 0);
}

std::string
EditorTest::ReadSettings() const
{
	std::string text;
	if (read_whole_file(fSettings, text) != 0)
		return "(no file)";
	return text;
}

void
EditorTest::RunEditor(TUiScript& script, int timeout, bool quitAtEnd)
{
	// QApplication keeps using argc and argv after its constructor, so they are static.
	static int argc = 1;
	static char program[] = "preference_window_test";
	static char* argv[] = {program, nullptr};
	QApplication qt(argc, argv);
	qt.setQuitOnLastWindowClosed(false);
	script.Start(timeout, quitAtEnd);
	{
		// The inner block destroys the application before its QApplication and before the script
		// is checked.
		TTamselPrefApp app(fSettings);
		app.Run();
	}
	EXPECT_TRUE(script.Finished()) << "stopped at: " << script.FailedStep();
}

void
EditorTest::Unlock(TUiScript& script, const char* password)
{
	// Copied because the step runs after Unlock has returned, when the caller's pointer may no
	// longer be valid.
	const std::string entry = password;
	script.When(
		"the master-password dialog is shown",
		[] {
			return AuthorizationWindow != nullptr
				&& !AuthorizationWindow->IsHidden();
		},
		[entry] {
			BTextControl* field = view_named<BTextControl>(AuthorizationWindow,
				"MasterPassword");
			type_text(field, entry.c_str());
			press_enter(field);
		});
	// A hidden dialog alone doesn't show that the settings have been loaded, so a filled field is
	// awaited too.
	script.WaitFor("the settings are loaded", [] {
		return AuthorizationWindow->IsHidden()
			&& text_field("LogFile")->Text()[0] != '\0';
	});
}

BTextControl*
text_field(const char* name)
{
	return view_named<BTextControl>(PreferenceWindow, name);
}

BTextControl*
share_users_field()
{
	return view_named<BTextControl>(view_named<BView>(PreferenceWindow,
										"Share"),
		"Users");
}

BCheckBox*
check_box(const char* name)
{
	return view_named<BCheckBox>(PreferenceWindow, name);
}

BButton*
main_button(const char* name)
{
	return view_named<BButton>(PreferenceWindow, name);
}

BListView*
user_list()
{
	return view_named<BListView>(PreferenceWindow, "UserList");
}

TUserListItem*
user_at(int index)
{
	return dynamic_cast<TUserListItem*>(user_list()->ItemAt(index));
}

BMenuField*
share_field()
{
	return view_named<BMenuField>(PreferenceWindow, "ShareMenu");
}

TShareMenuItem*
share_at(int index)
{
	return dynamic_cast<TShareMenuItem*>(share_field()->Menu()->ItemAt(index));
}

BTextControl*
password_field(const char* name)
{
	return view_named<BTextControl>(PasswordWindow, name);
}

BButton*
password_button(const char* name)
{
	return view_named<BButton>(PasswordWindow, name);
}
