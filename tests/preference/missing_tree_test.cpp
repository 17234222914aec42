// This program carries the trees "Preference" and "Password" but not
// "Authorization".
#include <Alert.h>
#include <Authorization.h>

#include "Global.h"
#include "Password.h"
#include "Preference.h"
#include "editor_fixture.h"

namespace {

bool
no_window_shown()
{
	return PreferenceWindow->IsHidden() && AuthorizationWindow->IsHidden()
		&& PasswordWindow->IsHidden();
}

TEST_F(EditorTest, AMissingTreeShowsOnlyTheAlertAndEnds)
{
	SetMasterPassword("pw");
	TUiScript script;
	script
		.When(
			"the alert", [] { return BAlert::Current() != nullptr; },
			[] {
				// The alert runs inside the application's constructor.
				ASSERT_NE(PasswordWindow, nullptr);
				EXPECT_FALSE(AuthorizationWindow->IsInitialized());
				EXPECT_TRUE(PreferenceWindow->IsInitialized());
				EXPECT_TRUE(PasswordWindow->IsInitialized());
				EXPECT_TRUE(no_window_shown());
			})
		.AnswerAlert("Internal Error!", {"Quit"}, 0);
	// After "Quit" the application ends by itself.
	RunEditor(script, 10000, false);
}

}  // namespace
