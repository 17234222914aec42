// The settings file as an ordinary user meets it: a file or a folder that
// may not be written or read. File access in this process is switched to an
// ordinary user for the run (the editor's files are all opened on the one
// thread that runs the windows).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Alert.h>
#include <Button.h>
#include <TextControl.h>

#include "Global.h"
#include "Preference.h"
#include "editor_fixture.h"

namespace {

const uid_t kUser = 65534;

// File access of this thread as the ordinary user while it lives.
class TOrdinaryUserFiles {
public:
	TOrdinaryUserFiles()
	{
		setfsgid(kUser);
		setfsuid(kUser);
	}
	~TOrdinaryUserFiles()
	{
		setfsuid(0);
		setfsgid(0);
	}
};

class FileRightsTest : public EditorTest {
protected:
	void SetUp() override
	{
		EditorTest::SetUp();
		SetMasterPassword("pw");
		WriteSettings(kOld);
		ASSERT_EQ(std::system(
					  ("chown -R 65534:65534 '" + fFolder + "'").c_str()),
			0);
	}

	void SetModes(mode_t folder, mode_t file)
	{
		ASSERT_EQ(chmod(fSettings.c_str(), file), 0);
		ASSERT_EQ(chmod(fFolder.c_str(), folder), 0);
	}

	void RunAsUser(TUiScript& script)
	{
		TOrdinaryUserFiles user;
		RunEditor(script);
	}

	static mode_t ModeOf(const std::string& path)
	{
		struct stat info {};
		EXPECT_EQ(stat(path.c_str(), &info), 0);
		return info.st_mode & 07777;
	}

	static ino_t InodeOf(const std::string& path)
	{
		struct stat info {};
		EXPECT_EQ(stat(path.c_str(), &info), 0);
		return info.st_ino;
	}

	static constexpr const char* kOld = "global {\n comment old\n}\n";
};

// Changes the comment and presses "Save".
void
edit_and_save(TUiScript& script)
{
	script.Then("edit and Save", [] {
		EXPECT_STREQ(text_field("Comment")->Text(), "old");
		text_field("Comment")->SetText("new");
		click(main_button("OKButton"));
	});
}

TEST_F(FileRightsTest, AFileThatMayNotBeWrittenIsNeverReplaced)
{
	SetModes(0755, 0444);
	const ino_t before = InodeOf(fSettings);
	TUiScript script;
	Unlock(script, "pw");
	edit_and_save(script);
	script.AnswerAlert(std::strerror(EACCES), {"OK"}, 0);
	RunAsUser(script);
	EXPECT_EQ(ReadSettings(), kOld);
	EXPECT_EQ(ModeOf(fSettings), 0444u);
	EXPECT_EQ(InodeOf(fSettings), before);
}

TEST_F(FileRightsTest, AWritableFileInAReadOnlyFolderIsWrittenInPlace)
{
	SetModes(0555, 0640);
	const ino_t before = InodeOf(fSettings);
	TUiScript script;
	Unlock(script, "pw");
	edit_and_save(script);
	script
		.WaitFor("the file is written",
			[this] {
				return ReadSettings().find("comment = \"new\"")
					!= std::string::npos;
			})
		.Then("without an alert",
			[] { EXPECT_EQ(BAlert::Current(), nullptr); });
	RunAsUser(script);
	EXPECT_EQ(InodeOf(fSettings), before);
	EXPECT_EQ(ModeOf(fSettings), 0640u);
	chmod(fFolder.c_str(), 0755);
}

TEST_F(FileRightsTest, AFileThatMayNotBeReadIsReportedWhenOpened)
{
	// Write-only: reported at the start; Save still asks before it replaces
	// what it could not read.
	SetModes(0755, 0200);
	const std::string question = "The settings file \"" + fSettings
		+ "\" could not be read (" + std::strerror(EACCES)
		+ "). Saving replaces "
		  "it with what this window shows; the old file is kept as \""
		+ fSettings + ".bak\".";
	TUiScript script;
	Unlock(script, "pw");
	script.AnswerAlert(std::strerror(EACCES), {"OK"}, 0)
		.Then("Save",
			[] {
				EXPECT_STREQ(text_field("Comment")->Text(), "");
				click(main_button("OKButton"));
			})
		.AnswerAlert(question.c_str(), {"Cancel", "Replace"}, 0);
	RunAsUser(script);
	chmod(fSettings.c_str(), 0644);
	EXPECT_EQ(ReadSettings(), kOld);
}

}  // namespace
