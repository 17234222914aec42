// The editor at the keyboard: where the focus is, what typing into a
// focused field replaces, and what Escape does in the two dialogs.
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <Authorization.h>
#include <Button.h>
#include <ListView.h>
#include <TextControl.h>

#include "Global.h"
#include "Password.h"
#include "Preference.h"
#include "UserListItem.h"
#include "editor_fixture.h"

namespace {

// The line edit that Qt gives the keyboard to now.
QLineEdit*
focused_edit()
{
	// Null when nothing has the focus or when the focused widget is not a line edit.
	return qobject_cast<QLineEdit*>(QApplication::focusWidget());
}

bool
has_focus(BTextControl* control)
{
	// Compares with the Qt widget inside the control's text view, since that is what takes the
	// keys. The null test keeps "no focus" from equalling a control without a widget.
	return focused_edit() != nullptr
		&& focused_edit() == control->TextView()->Widget();
}

void
press_escape()
{
	// Needs a focused widget, so the scripts wait for the focus before they call this.
	QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
}

// Starts with one user, bob, at index 0. A user added later makes the count 2 and is found at
// index 1.
class KeyboardTest : public EditorTest {
protected:
	void SetUp() override
	{
		EditorTest::SetUp();
		SetMasterPassword("pw");
		WriteSettings("password {\n bob banana\n}\n");
	}
};

TEST_F(KeyboardTest, FirstFieldsHaveTheFocusAndTypingReplacesTheirText)
{
	TUiScript script;
	script
		.When(
			"the master-password field has the focus",
			[] {
				// The window does not exist yet when the script starts, so the pointer is tested
				// before it is used.
				return AuthorizationWindow != nullptr
					&& !AuthorizationWindow->IsHidden()
					&& has_focus(view_named<BTextControl>(AuthorizationWindow,
						"MasterPassword"));
			},
			[] { QTest::keyClicks(focused_edit(), QStringLiteral("pw")); })
		.Then("Enter", [] { QTest::keyClick(focused_edit(), Qt::Key_Return); })
		.WaitFor("unlocked, the log file field has the focus",
			[] {
				return AuthorizationWindow->IsHidden()
					&& has_focus(text_field("LogFile"));
			})
		.Then("New User", [] { click(main_button("NewUser")); })
		.WaitFor("the user name field has the focus, its text selected",
			[] {
				// The selection is what makes typing replace the text. With "NewUser" unselected,
				// the keys for "alice" would be inserted into it and the name check below would
				// fail.
				return has_focus(password_field("UserName"))
					&& focused_edit()->selectedText()
					== QStringLiteral("NewUser");
			})
		.Then("a name typed over it",
			[] {
				QTest::keyClicks(focused_edit(), QStringLiteral("alice"));
				EXPECT_STREQ(password_field("UserName")->Text(), "alice");
				click(password_button("OKButton"));
			})
		.WaitFor("the user is added",
			[] { return user_list()->CountItems() == 2; })
		.Then("named as typed",
			[] { EXPECT_STREQ(user_at(1)->Text(), "alice"); });
	RunEditor(script);
}

TEST_F(KeyboardTest, EscapeCancelsThePasswordDialog)
{
	TUiScript script;
	Unlock(script, "pw");
	script
		.Then("Change Password for bob",
			[] {
				// bob has to be selected first, as the button acts on the selected user.
				user_list()->Select(0);
				click(main_button("ChangePasswd"));
			})
		.WaitFor("the dialog has the focus",
			[] {
				return !PasswordWindow->IsHidden()
					&& has_focus(password_field("UserName"));
			})
		.Then("typed, then Escape",
			[] {
				// Changes the name before Escape, so a dialog that wrongly accepted the entry
				// would show up as "carol" in the list.
				QTest::keyClicks(focused_edit(), QStringLiteral("carol"));
				press_escape();
			})
		.WaitFor("the dialog is gone",
			[] { return PasswordWindow->IsHidden(); })
		.Then("as Cancel: nothing changed", [] {
			// The result tells a cancel from an accepted entry, which a hidden dialog alone would
			// not. The main window must stay open, unlike after Escape in the master-password
			// dialog.
			EXPECT_EQ(PasswordWindow->Result(), TPassword::kCancelled);
			ASSERT_EQ(user_list()->CountItems(), 1);
			EXPECT_STREQ(user_at(0)->Text(), "bob");
			EXPECT_FALSE(PreferenceWindow->IsHidden());
		});
	RunEditor(script);
}

// The master password is never entered here, so the run has to end from the locked state and leave
// the file as it was.
TEST_F(KeyboardTest, EscapeClosesTheMasterPasswordDialogAndEndsTheEditor)
{
	const std::string before = ReadSettings();
	TUiScript script;
	// Any focused line edit will do, because Escape is sent to whatever widget has the focus.
	script.When(
		"the dialog has the focus",
		[] {
			return AuthorizationWindow != nullptr
				&& !AuthorizationWindow->IsHidden()
				&& focused_edit() != nullptr;
		},
		[] { press_escape(); });
	// The editor ends by itself, as when the dialog is closed.
	RunEditor(script, 10000, false);
	EXPECT_EQ(ReadSettings(), before);
}

}  // namespace
