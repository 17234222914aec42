/*
 * Drives the share part of the main window as a user would and checks its menu, fields and
 * buttons. Each test first builds a list of steps in a TUiScript, starting with the ones Unlock
 * adds, and nothing happens until RunEditor runs them. An action's effect may show only after the
 * event loop has run, so the next step waits for a visible sign of it, such as a name in the field
 * or an item count, before it checks anything.
 */
#include <cstdlib>

#include <Button.h>
#include <CheckBox.h>
#include <Menu.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <TextControl.h>

#include "Global.h"
#include "Preference.h"
#include "ShareMenuItem.h"
#include "editor_fixture.h"

namespace {

// Whether the share fields show the item (or, with nullptr, nothing) and are
// enabled accordingly.
void
expect_share_area(const char* name, const char* path, const char* users,
	int writable, int guest)
{
	// A null name stands for "no share picked"; path and users are then ignored, but the two flags
	// are still compared, so callers pass 0 for both.
	const bool shown = name != nullptr;
	EXPECT_STREQ(text_field("ShareName")->Text(), shown ? name : "");
	EXPECT_STREQ(text_field("SharePath")->Text(), shown ? path : "");
	EXPECT_STREQ(share_users_field()->Text(), shown ? users : "");
	EXPECT_EQ(check_box("Writable")->Value(), writable);
	EXPECT_EQ(check_box("Guest")->Value(), guest);
	EXPECT_STREQ(share_field()->ShownLabel(), shown ? name : "(Select)");
	for (const char* control : {"ShareName", "SharePath"})
		EXPECT_EQ(text_field(control)->IsEnabled(), shown) << control;
	EXPECT_EQ(share_users_field()->IsEnabled(), shown);
	EXPECT_EQ(check_box("Writable")->IsEnabled(), shown);
	EXPECT_EQ(check_box("Guest")->IsEnabled(), shown);
	EXPECT_EQ(main_button("RemoveShare")->IsEnabled(), shown);
	EXPECT_EQ(main_button("ApplyShare")->IsEnabled(), shown);
}

void
pick(int index)
{
	// The fields may not show the new share yet when this returns, so callers follow it with a
	// step that waits on showing().
	BMenu* menu = share_field()->Menu();
	menu->PickItem(menu->ItemAt(index));
}

// Whether the share fields show the share of that name.
TUiScript::TCondition
showing(const char* name)
{
	// The condition runs long after this function has returned, so it keeps its own copy of the
	// name instead of the pointer.
	const std::string expected = name;
	return [expected] { return text_field("ShareName")->Text() == expected; };
}

// Starts each test with two shares whose menu indexes the tests rely on: docs is 0 and music is 1.
// Their flags are opposite, so stale check boxes show up when switching between them.
class SharesTest : public EditorTest {
protected:
	void SetUp() override
	{
		EditorTest::SetUp();
		SetMasterPassword("pw");
		WriteSettings(
			"docs {\n path /d\n user \"alice, bob\"\n writable yes\n}\n"
			"music {\n path /m\n guest_ok YES\n}\n");
	}
};

TEST_F(SharesTest, PickingAShareShowsIt)
{
	TUiScript script;
	Unlock(script, "pw");
	script
		.Then("nothing picked",
			[] {
				ASSERT_EQ(share_field()->Menu()->CountItems(), 2);
				expect_share_area(nullptr, nullptr, nullptr, 0, 0);
				pick(1);
			})
		.When("music", showing("music"),
			[] {
				expect_share_area("music", "/m", "", 0, 1);
				pick(0);
			})
		.When("docs", showing("docs"),
			[] { expect_share_area("docs", "/d", "alice, bob", 1, 0); });
	RunEditor(script);
}

TEST_F(SharesTest, NewSharedFolderTwiceGivesTwoItems)
{
	// The path of a new share comes from HOME, so it is set before the editor runs and expected
	// again as "/home/ann" below.
	setenv("HOME", "/home/ann", 1);
	TUiScript script;
	Unlock(script, "pw");
	script.Then("new", [] { click(main_button("NewShare")); })
		.When(
			"new again",
			[] { return share_field()->Menu()->CountItems() == 3; },
			[] { click(main_button("NewShare")); })
		.When(
			"two new items, the second marked",
			[] { return share_field()->Menu()->CountItems() == 4; },
			[] {
				BMenu* menu = share_field()->Menu();
				ASSERT_EQ(menu->CountItems(), 4);
				EXPECT_STREQ(menu->ItemAt(2)->Label(), "New shared folder");
				EXPECT_STREQ(menu->ItemAt(3)->Label(), "New shared folder");
				// A second share of the same name is allowed, and the newest one becomes the
				// marked item: indexes 0 and 1 are docs and music, 2 and 3 the new ones.
				EXPECT_EQ(menu->FindMarkedIndex(), 3);
				expect_share_area("New shared folder", "/home/ann", "", 0, 0);
			});
	RunEditor(script);
}

TEST_F(SharesTest, EditsCountOnlyAfterApply)
{
	TUiScript script;
	Unlock(script, "pw");
	script.Then("edit music without Apply", [] { pick(1); })
		.When("edit", showing("music"),
			[] {
				// The typed name lives only in the field; picking another share refills the fields
				// from that item and drops it, so item 1 is still called "music" in the next step.
				type_text(text_field("ShareName"), "lost");
				pick(0);
			})
		.When("the edit is gone", showing("docs"),
			[] {
				EXPECT_STREQ(share_at(1)->Label(), "music");
				pick(1);
			})
		.When("edit and apply", showing("music"),
			[] {
				expect_share_area("music", "/m", "", 0, 1);
				type_text(text_field("ShareName"), "songs");
				type_text(text_field("SharePath"), "/s");
				type_text(share_users_field(), "carol");
				// Each click flips a box. Music starts as not writable with guests allowed (0, 1),
				// so the two clicks give the 1, 0 expected at the end.
				click(check_box("Writable"));
				click(check_box("Guest"));
				click(main_button("ApplyShare"));
			})
		.When(
			"renamed at once",
			[] { return std::string(share_at(1)->Label()) == "songs"; },
			[] {
				EXPECT_STREQ(share_field()->ShownLabel(), "songs");
				// Leaving the share and coming back makes the fields refill from the menu item,
				// which proves that Apply stored the values there and that they are not just the
				// typed text still standing.
				pick(0);
			})
		.When("back to the applied share", showing("docs"), [] { pick(1); })
		.When("kept", showing("songs"), [] {
			expect_share_area("songs", "/s", "carol", 1, 0);
			EXPECT_STREQ(share_at(1)->Path(), "/s");
			EXPECT_TRUE(share_at(1)->IsWritable());
			EXPECT_FALSE(share_at(1)->IsGuestAllowed());
		});
	RunEditor(script);
}

TEST_F(SharesTest, DeleteRemovesTheMarkedShare)
{
	TUiScript script;
	Unlock(script, "pw");
	script.Then("pick docs", [] { pick(0); })
		.When("delete", showing("docs"),
			[] { click(main_button("RemoveShare")); })
		.When(
			"gone", [] { return share_field()->Menu()->CountItems() == 1; },
			[] {
				ASSERT_EQ(share_field()->Menu()->CountItems(), 1);
				EXPECT_STREQ(share_at(0)->Label(), "music");
				// The remaining share is not picked in place of the deleted one: the fields are
				// empty and disabled until the user chooses again.
				expect_share_area(nullptr, nullptr, nullptr, 0, 0);
				// Nothing is marked now: the messages change nothing.
				PreferenceWindow->PostMessage(kMsgApplyShare);
				// Both buttons are disabled in this state, so the messages go straight to the
				// window. The pause that follows lets it handle them before the menu is checked
				// again.
				PreferenceWindow->PostMessage(kMsgRemoveShare);
			})
		.Pause(100)
		.Then("unchanged", [] {
			ASSERT_EQ(share_field()->Menu()->CountItems(), 1);
			EXPECT_STREQ(share_at(0)->Label(), "music");
		});
	RunEditor(script);
}

}  // namespace
