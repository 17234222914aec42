/*
 * Exercises the user list of the unlocked editor: adding, changing and removing users through the
 * password dialog. The scripts click a button in the main window, wait until the dialog is shown,
 * fill it in, and wait until it is hidden again. The main window updates its list after the dialog
 * has been hidden, so the tests wait for the list as well before they check it. Scripts are built
 * completely before RunEditor plays them, which is why values are captured by copy or through
 * shared pointers.
 */
#include <Alert.h>
#include <memory>

#include <Button.h>
#include <ListView.h>
#include <TextControl.h>

#include "Global.h"
#include "Password.h"
#include "Preference.h"
#include "StoredForm.h"
#include "UserListItem.h"
#include "editor_fixture.h"

namespace {

const char kMismatch[] = "パスワードが一致していません。";

bool
dialog_shown()
{
	return !PasswordWindow->IsHidden();
}

bool
dialog_hidden()
{
	return PasswordWindow->IsHidden();
}

// Fills the dialog and presses one of its buttons.
void
answer(TUiScript& script, const char* name, const char* password,
	const char* retype, const char* button)
{
	// The lambda runs later, when the script is played, so it keeps its own copies of the strings.
	const std::string n = name, p = password, r = retype, b = button;
	script.When("the dialog is open", dialog_shown, [n, p, r, b] {
		type_text(password_field("UserName"), n.c_str());
		type_text(password_field("Password"), p.c_str());
		type_text(password_field("Retype"), r.c_str());
		click(password_button(b.c_str()));
	});
}

// The tests start from two users, alice at index 0 and bob at index 1, and the indexes and counts
// below depend on that order. SetMasterPassword must match the password given to Unlock.
class UsersTest : public EditorTest {
protected:
	void SetUp() override
	{
		EditorTest::SetUp();
		SetMasterPassword("pw");
		WriteSettings("password {\n alice apple\n bob banana\n}\n");
	}
};

TEST_F(UsersTest, NewUserIsAddedOnlyWhenConfirmed)
{
	// An empty password, an empty name and a name already in the list are all accepted when OK is
	// pressed. Cancel alone adds nothing. Starting from two users, the expected counts after the
	// five cases are 3, 4, 4, 5 and 6.
	const struct {
		const char* name;
		const char* password;
		const char* retype;
		const char* button;
		bool added;
	} cases[] = {
		{"NewUser", "", "", "OKButton", true},
		{"carol", "Cherry", "Cherry", "OKButton", true},
		{"dave", "typed", "typed", "CancelButton", false},
		{"", "x", "x", "OKButton", true},
		{"alice", "again", "again", "OKButton", true},
	};
	TUiScript script;
	Unlock(script, "pw");
	int expected = 2;
	for (const auto& c : cases) {
		script.Then("New User", [] { click(main_button("NewUser")); })
			.When("the dialog is open", dialog_shown, [] {
				// The dialog must come up fresh in each round, with nothing left from the entries
				// of the round before.
				EXPECT_STREQ(password_field("UserName")->Text(), "NewUser");
				EXPECT_STREQ(password_field("Password")->Text(), "");
				EXPECT_STREQ(password_field("Retype")->Text(), "");
				EXPECT_TRUE(password_field("UserName")->IsFocus()
					|| password_field("UserName")->TextView()->IsFocus());
			});
		answer(script, c.name, c.password, c.retype, c.button);
		// Counted while the script is being built. The lambdas below capture the current value, so
		// each round keeps its own number.
		if (c.added)
			expected++;
		const std::string name = c.name, password = c.password;
		const bool added = c.added;
		// Hiding the dialog comes before the list changes, hence the second wait. In the cancelled
		// case the count is already right and that wait ends at once.
		script.WaitFor("the dialog is hidden", dialog_hidden)
			.WaitFor("the main window's wait is over",
				[expected] { return user_list()->CountItems() == expected; })
			.Then("the list", [expected, name, password, added] {
				ASSERT_EQ(user_list()->CountItems(), expected) << name;
				if (!added)
					return;
				// New users go to the end of the list, so with three users expected the new one is
				// at index 2. This also tells the second alice from the first.
				TUserListItem* item = user_at(expected - 1);
				EXPECT_EQ(item->Text(), name);
				// The item must hold a stored form of the password, which can be matched against
				// the typed text but is not compared with it directly.
				EXPECT_TRUE(is_stored_form(item->Password()));
				EXPECT_TRUE(matches_password(item->Password(), password));
			});
	}
	RunEditor(script, 60000);
}

TEST_F(UsersTest, DifferentEntriesShowTheAlertAndKeepTheDialog)
{
	TUiScript script;
	Unlock(script, "pw");
	script.Then("New User", [] { click(main_button("NewUser")); });
	// The two entries differ only in the case of one letter, so the comparison has to be
	// case-sensitive to raise the alert.
	answer(script, "erin", "Secret", "secret", "OKButton");
	script.AnswerAlert(kMismatch, {"OK"}, 0)
		.Pause(50)
		.Then("the dialog stays as it was",
			[] {
				EXPECT_TRUE(dialog_shown());
				// Answering the alert must not count as an answer to the dialog; the result
				// changes only with the cancel below.
				EXPECT_EQ(PasswordWindow->Result(), TPassword::kNoAnswer);
				EXPECT_STREQ(password_field("UserName")->Text(), "erin");
				EXPECT_STREQ(password_field("Password")->Text(), "Secret");
				EXPECT_STREQ(password_field("Retype")->Text(), "secret");
				// Enter in a field confirms nothing.
				press_enter(password_field("Retype"));
				press_enter(password_field("UserName"));
			})
		.Pause(150)
		.Then("still open",
			[] {
				EXPECT_TRUE(dialog_shown());
				// The entries still differ, so an Enter that pressed OK would have raised the
				// mismatch alert again.
				EXPECT_EQ(BAlert::Current(), nullptr);
				click(password_button("CancelButton"));
			})
		.WaitFor("the dialog is hidden", dialog_hidden)
		.Pause(50)
		.Then("nobody added", [] {
			EXPECT_EQ(PasswordWindow->Result(), TPassword::kCancelled);
			EXPECT_EQ(user_list()->CountItems(), 2);
		});
	RunEditor(script);
}

TEST_F(UsersTest, ChangePasswordActsOnTheSelectedUser)
{
	TUiScript script;
	Unlock(script, "pw");
	// Filled in while the script plays and read by a later step, so the lambdas share one string.
	auto previous = std::make_shared<std::string>();
	// Nothing is selected yet, so the button must not open the dialog. The pause gives a wrongly
	// opened dialog time to appear.
	script.Then("no selection", [] { click(main_button("ChangePasswd")); })
		.Pause(150)
		.Then("nothing opened",
			[previous] {
				EXPECT_TRUE(dialog_hidden());
				*previous = user_at(1)->Password();
				user_list()->Select(1);
				click(main_button("ChangePasswd"));
			})
		.When("the dialog shows the user", dialog_shown, [] {
			EXPECT_STREQ(password_field("UserName")->Text(), "bob");
			EXPECT_STREQ(password_field("Password")->Text(), "");
		});
	answer(script, "bobby", "ignored", "ignored", "CancelButton");
	script.WaitFor("cancelled", dialog_hidden)
		.Pause(50)
		.Then("unchanged", [previous] {
			// Cancel must discard the typed name too. The click that follows relies on bob still
			// being selected.
			EXPECT_STREQ(user_at(1)->Text(), "bob");
			EXPECT_EQ(user_at(1)->Password(), *previous);
			click(main_button("ChangePasswd"));
		});
	answer(script, "bobby", "Blueberry", "Blueberry", "OKButton");
	script.WaitFor("confirmed", dialog_hidden)
		.WaitFor("renamed",
			[] { return std::string(user_at(1)->Text()) == "bobby"; })
		.Then("renamed with the new password", [] {
			// The user is changed in place: the count stays at two, bobby keeps index 1, the old
			// password no longer matches and alice is untouched.
			ASSERT_EQ(user_list()->CountItems(), 2);
			EXPECT_STREQ(user_at(1)->Text(), "bobby");
			EXPECT_TRUE(matches_password(user_at(1)->Password(), "Blueberry"));
			EXPECT_FALSE(matches_password(user_at(1)->Password(), "banana"));
			EXPECT_TRUE(matches_password(user_at(0)->Password(), "apple"));
		});
	RunEditor(script);
}

TEST_F(UsersTest, RemoveUserTakesTheSelectedOne)
{
	TUiScript script;
	Unlock(script, "pw");
	script
		.Then("no selection",
			[] {
				// Clears the selection explicitly, so the first click must find no user to remove.
				user_list()->DeselectAll();
				click(main_button("RemoveUser"));
			})
		.Pause(100)
		.Then("nothing removed",
			[] {
				EXPECT_EQ(user_list()->CountItems(), 2);
				// Index 0 is alice. After her removal bob moves up from index 1 to index 0, which
				// the last step checks.
				user_list()->Select(0);
				click(main_button("RemoveUser"));
			})
		.WaitFor("removed", [] { return user_list()->CountItems() == 1; })
		.Then("alice removed", [] {
			ASSERT_EQ(user_list()->CountItems(), 1);
			EXPECT_STREQ(user_at(0)->Text(), "bob");
		});
	RunEditor(script);
}

TEST_F(UsersTest, ClosingThePasswordDialogEndsTheWait)
{
	TUiScript script;
	Unlock(script, "pw");
	script.Then("New User", [] { click(main_button("NewUser")); })
		.When("the dialog is open", dialog_shown, [] {
			// The dialog is closed with an entry half made, while the main window is still waiting
			// for its answer.
			type_text(password_field("Password"), "half typed");
			close_window(PasswordWindow);
		});
	// The application ends by itself once the main window's wait is over.
	RunEditor(script, 10000, false);
	// The file must be exactly what SetUp wrote, so leaving the editor this way saves nothing.
	EXPECT_EQ(ReadSettings(), "password {\n alice apple\n bob banana\n}\n");
}

}  // namespace
