// Loading the settings file into the main window and saving it back.
#include "Preference.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Alert.h>
#include <CheckBox.h>
#include <Directory.h>
#include <ListView.h>
#include <Menu.h>
#include <MenuField.h>
#include <Message.h>
#include <Path.h>
#include <TextControl.h>

#include "AtomicFile.h"
#include "Global.h"
#include "MasterPassword.h"
#include "SettingsLoad.h"
#include "ShareMenuItem.h"
#include "StoredForm.h"
#include "UserListItem.h"
#include "driver_settings.h"
#include "settings_handle.h"
#include "settings_parse.h"

namespace {

// Shown before the file is read, and kept when the file names no log file.
const char kDefaultLogFile[] = "/var/log/tamseld.log";

// Why a file that is there cannot be opened for reading: an errno value,
// or 0 when it can be opened or is not there at all.
int
open_for_reading_error(const std::string& path)
{
	// O_NONBLOCK keeps the open from hanging on a pipe that has no writer, and O_NOCTTY keeps a
	// terminal from becoming the controlling one.
	const int fd = ::open(path.c_str(),
		O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (fd < 0)
		return errno == ENOENT ? 0 : errno;
	::close(fd);
	return 0;
}

// An empty file holds nothing that a save could lose.
bool
file_has_content(const std::string& path)
{
	struct stat info;
	return ::stat(path.c_str(), &info) == 0 && info.st_size > 0;
}

}  // namespace

void
TPreference::LoadSettings()
{
	fLogFile->SetText(kDefaultLogFile);
	const std::string folder = folder_of(fSettingsPath);
	create_directory(folder.c_str(), 0755);

	const BPath path(fSettingsPath.c_str());
	const TSettingsHandle settings(path.Path());
	if (settings.handle == nullptr) {
		fUnreadableFile = file_has_content(fSettingsPath);
		fUnreadableReason = "it is too long or not in the settings syntax";
		if (const int error = open_for_reading_error(fSettingsPath)) {
			fUnreadableReason = std::strerror(error);
			show_alert(std::strerror(error), "OK");
		}
		return;
	}
	TSettingsContent content = Content();
	content.users.clear();
	content.shares.clear();
	apply_settings_tree(*get_driver_settings(settings.handle), content, stdout,
		stderr, is_stored_form, stored_form);
	std::fflush(stdout);
	ShowContent(content);
}

TSettingsContent
TPreference::Content() const
{
	TSettingsContent content;
	content.logfile = fLogFile->Text();
	content.comment = fComment->Text();
	content.browsable = fBrowsable->Value() != 0;
	content.writable = fGlWritable->Value() != 0;
	content.guest_ok = fGlGuest->Value() != 0;
	// List and menu order become the order in the file.
	for (int32 i = 0; i < fUserList->CountItems(); i++) {
		const TUserListItem* user = static_cast<const TUserListItem*>(
			fUserList->ItemAt(i));
		content.users.push_back(TUserRecord{user->Text(), user->Password()});
	}
	const BMenu* menu = fShareMenu->Menu();
	for (int32 i = 0; i < menu->CountItems(); i++) {
		const TShareMenuItem* share = dynamic_cast<const TShareMenuItem*>(
			menu->ItemAt(i));
		if (share == nullptr)
			continue;
		content.shares.push_back(TShareRecord{share->Label(), share->Path(),
			share->Users(), share->IsWritable(), share->IsGuestAllowed()});
	}
	return content;
}

// Shows the global values and appends the users and shares of `content`.
void
TPreference::ShowContent(const TSettingsContent& content)
{
	fLogFile->SetText(content.logfile.c_str());
	fComment->SetText(content.comment.c_str());
	fBrowsable->SetValue(content.browsable ? 1 : 0);
	fGlWritable->SetValue(content.writable ? 1 : 0);
	fGlGuest->SetValue(content.guest_ok ? 1 : 0);
	for (const TUserRecord& user : content.users)
		fUserList->AddItem(
			new TUserListItem(user.name.c_str(), user.password.c_str()));
	// The new items are unmarked, so loading selects no share.
	for (const TShareRecord& share : content.shares)
		fShareMenu->Menu()->AddItem(new TShareMenuItem(share.name.c_str(),
			share.path.c_str(), share.users.c_str(), share.writable,
			share.guest, new BMessage(kMsgShareSelected)));
}

bool
TPreference::ConfirmReplacingUnreadableFile()
{
	const std::string text = "The settings file \"" + fSettingsPath
		+ "\" could not be read (" + fUnreadableReason
		+ "). Saving replaces "
		  "it with what this window shows; the old file is kept as \""
		+ fSettingsPath + ".bak\".";
	// Only the second button, index 1, goes on.
	if (show_alert(text.c_str(), "Cancel", "Replace") != 1)
		return false;
	// The copy is made before anything is written; if it fails, the save is given up and the old
	// file stays in place.
	if (const int error = keep_backup_copy(fSettingsPath)) {
		const std::string why = "The old settings file could not be kept as \""
			+ fSettingsPath + ".bak\": " + std::strerror(error)
			+ ". Nothing was saved.";
		show_alert(why.c_str(), "OK");
		return false;
	}
	return true;
}

void
TPreference::SaveSettings()
{
	// The size is checked before the disk is touched: a text of 32767 bytes passes, one of 32768
	// is refused.
	const std::string text = settings_text(Content());
	if (text.size() > kMaxSettingsFileSize) {
		const std::string why = "The settings would take "
			+ std::to_string(text.size())
			+ " bytes, but the server reads at "
			  "most "
			+ std::to_string(kMaxSettingsFileSize) + ". Nothing was saved.";
		show_alert(why.c_str(), "OK");
		return;
	}
	// A file that may not be written is refused before anything is asked.
	if (const int error = check_writable(fSettingsPath)) {
		show_alert(std::strerror(error), "OK");
		return;
	}
	// The content is tested again because the file may have been removed or emptied since it was
	// loaded; then there is nothing to ask about or to copy.
	if (fUnreadableFile && file_has_content(fSettingsPath)
		&& !ConfirmReplacingUnreadableFile())
		return;

	if (const int error = save_file(fSettingsPath, text)) {
		show_alert(std::strerror(error), "OK");
		return;
	}
	// The file now holds this window's own text, so later saves neither ask nor replace the
	// backup. A failed save leaves the flag set.
	fUnreadableFile = false;
}
