/*
 * Launches the editor with a master password and settings already in place and checks what stands
 * on screen before anyone has unlocked it. Each test writes its preconditions first, builds a
 * TUiScript, and hands it to RunEditor. The script's conditions and checks reach the windows
 * through the globals PreferenceWindow, AuthorizationWindow and PasswordWindow, so they may be
 * evaluated once those windows exist.
 */
#include <Application.h>
#include <Authorization.h>
#include <Button.h>
#include <CheckBox.h>
#include <ListView.h>
#include <MenuField.h>
#include <TabView.h>
#include <TextControl.h>

#include "Global.h"
#include "Password.h"
#include "Preference.h"
#include "editor_fixture.h"

namespace {

// Width and height follow BRect, where Width() is right minus left: a left edge of 200 and a width
// of 355 put the right edge at 555. The title is added to the frame checks so that a failure tells
// which window was wrong.
void
expect_window(BWindow* window, const char* title, float left, float top,
	float width, float height)
{
	const BRect frame = window->Frame();
	EXPECT_STREQ(window->Title(), title);
	EXPECT_EQ(frame.left, left) << title;
	EXPECT_EQ(frame.top, top) << title;
	EXPECT_EQ(frame.Width(), width) << title;
	EXPECT_EQ(frame.Height(), height) << title;
}

TEST_F(EditorTest, StartShowsTheLockedMainWindowBehindTheDialog)
{
	SetMasterPassword("Secret");
	// The stored comment is there to be missed: the Comment field must still be empty below, which
	// shows that the settings have not been loaded yet.
	WriteSettings("global {\n comment \"not yet\"\n}\n");
	TUiScript script;
	script.When(
		"the windows are shown",
		[] {
			return !PreferenceWindow->IsHidden()
				&& !AuthorizationWindow->IsHidden();
		},
		[] {
			expect_window(PreferenceWindow, "Tamsel Server Preference", 200,
				200, 355, 253);
			expect_window(AuthorizationWindow, "Authorization", 250, 250, 235,
				85);
			expect_window(PasswordWindow, "Password", 250, 250, 270, 109);
			EXPECT_TRUE(PasswordWindow->IsHidden());
			EXPECT_EQ(AuthorizationWindow->Feel(), B_MODAL_APP_WINDOW_FEEL);
			EXPECT_EQ(AuthorizationWindow->Look(), B_MODAL_WINDOW_LOOK);
			EXPECT_EQ(PasswordWindow->Feel(), B_MODAL_APP_WINDOW_FEEL);
			EXPECT_TRUE(AuthorizationWindow->IsModal());

			BTabView* tabs = view_named<BTabView>(PreferenceWindow, "Tab");
			// ASSERT_NE leaves just this lambda, before the null pointer would be used in the
			// lines after it.
			ASSERT_NE(tabs, nullptr);
			EXPECT_EQ(tabs->Selection(), 0);
			EXPECT_STREQ(tabs->TabAt(0)->Label(), "Generic");

			// The stored defaults: nothing is loaded before the master password.
			EXPECT_STREQ(text_field("LogFile")->Text(), "");
			EXPECT_STREQ(text_field("Comment")->Text(), "");
			EXPECT_EQ(check_box("Browsable")->Value(), 1);
			EXPECT_EQ(check_box("GlWritable")->Value(), 0);
			EXPECT_EQ(check_box("GlGuest")->Value(), 0);
			EXPECT_EQ(user_list()->CountItems(), 0);
			EXPECT_STREQ(share_field()->ShownLabel(), "(Select)");
			for (const char* name : {"ShareName", "SharePath"})
				EXPECT_FALSE(text_field(name)->IsEnabled()) << name;
			EXPECT_FALSE(share_users_field()->IsEnabled());
			EXPECT_FALSE(main_button("RemoveShare")->IsEnabled());
			EXPECT_FALSE(main_button("ApplyShare")->IsEnabled());
			EXPECT_FALSE(main_button("OKButton")->IsDefault());
			EXPECT_TRUE(view_named<BButton>(AuthorizationWindow, "OKButton")
							->IsDefault());
			EXPECT_TRUE(
				view_named<BTextControl>(AuthorizationWindow, "MasterPassword")
					->TextView()
					->IsTypingHidden());
			EXPECT_TRUE(
				password_field("Password")->TextView()->IsTypingHidden());
			EXPECT_TRUE(password_field("Retype")->TextView()->IsTypingHidden());
			EXPECT_FALSE(
				password_field("UserName")->TextView()->IsTypingHidden());
		});
	RunEditor(script);
}

TEST_F(EditorTest, OtherMessagesReachTheApplicationUntouched)
{
	SetMasterPassword("Secret");
	TUiScript script;
	// The pause gives the posted message time to be dispatched. Without it the checks could pass
	// merely because the message was still waiting in the queue.
	script
		.When(
			"the windows are shown",
			[] { return !AuthorizationWindow->IsHidden(); },
			[] { be_app->PostMessage(0x12345678); })
		.Pause(100)
		.Then("nothing changed", [] {
			EXPECT_FALSE(AuthorizationWindow->IsHidden());
			EXPECT_STREQ(text_field("LogFile")->Text(), "");
		});
	RunEditor(script);
}

}  // namespace
