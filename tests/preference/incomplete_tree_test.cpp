// This program carries an "Authorization" tree whose "OKButton" is of
// another class.
#include <Alert.h>
#include <Authorization.h>

#include "Global.h"
#include "Password.h"
#include "Preference.h"
#include "editor_fixture.h"

namespace {

TEST_F(EditorTest, AViewOfTheWrongClassIsReportedAndEnds)
{
	SetMasterPassword("pw");
	TUiScript script;
	script.AnswerAlert("Internal Error!", {"Quit"}, 0);
	testing::internal::CaptureStderr();
	RunEditor(script, 10000, false);
	const std::string errors = testing::internal::GetCapturedStderr();
	EXPECT_NE(errors.find("\"OKButton\" not found.\n"), std::string::npos)
		<< errors;
	EXPECT_EQ(errors.find("\"MasterPassword\" not found."), std::string::npos);
}

}  // namespace
