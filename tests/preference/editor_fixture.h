// A settings folder of its own for every test and a run of the editor in
// this process, driven by a script.
#ifndef TAMSEL_TESTS_PREFERENCE_EDITOR_FIXTURE_H
#define TAMSEL_TESTS_PREFERENCE_EDITOR_FIXTURE_H

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ui_script.h"

class BCheckBox;
class BListView;
class BMenuField;
class BTextControl;
class TShareMenuItem;
class TUserListItem;

// What "Save" writes from the window as it stands without a settings file.
inline constexpr char kDefaultSettingsText[] =
	"global {\n"
	"\tlogfile = \"/var/log/tamseld.log\"\n"
	"\tcomment = \"\"\n"
	"\tbrowsable = yes\n"
	"\twritable = no\n"
	"\tguest_ok = no\n"
	"}\n\n"
	"password {\n"
	"}\n\n";

class EditorTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;

	void SetMasterPassword(const char* password);
	void WriteSettings(const std::string& text);
	std::string ReadSettings() const;
	std::string MasterPasswordFile() const;

	// Runs the editor until it ends; the script drives it meanwhile.
	void RunEditor(TUiScript& script, int timeout = 30000,
		bool quitAtEnd = true);

	// Steps that give the master password and wait until the settings are in
	// the main window.
	static void Unlock(TUiScript& script, const char* password);

	std::string fFolder;
	std::string fSettings;

private:
	// Tests may change HOME, where a new share starts; it is put back after
	// each.
	std::optional<std::string> fHome;
};

// The main window's controls.
BTextControl* text_field(const char* name);
BTextControl* share_users_field();
BCheckBox* check_box(const char* name);
BButton* main_button(const char* name);
BListView* user_list();
TUserListItem* user_at(int index);
BMenuField* share_field();
TShareMenuItem* share_at(int index);
// The password dialog's controls.
BTextControl* password_field(const char* name);
BButton* password_button(const char* name);

#endif
