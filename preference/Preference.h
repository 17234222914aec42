// The main settings window: global options, users and shares, and "Save".
#ifndef TAMSEL_PREFERENCE_PREFERENCE_H
#define TAMSEL_PREFERENCE_PREFERENCE_H

#include <string>

#include <Window.h>

#include "CommandLine.h"
#include "SettingsText.h"

class BButton;
class BCheckBox;
class BListView;
class BMenuField;
class BMessage;
class BTabView;
class BTextControl;
class BView;
class TShareMenuItem;
class TUserListItem;

// The tooltip of both "Writable" boxes.
inline constexpr const char* kReadOnlyToolTip =
	"Saved in the settings file, but the server shares folders read-only "
	"whatever this says.";

class TPreference : public BWindow {
public:
	explicit TPreference(BRect frame,
		const std::string& settingsPath = kDefaultSettingsPath);
	~TPreference() override;

	void MessageReceived(BMessage* message) override;
	bool QuitRequested() override;

	bool IsInitialized() const { return fInitialized; }

	// Asks for a user's name and password in the password dialog; true when
	// the user confirmed it and the item was updated.
	bool ChangePassword(TUserListItem* item);

	// Shows one share in the share fields, or none (nullptr).
	void ShareMenuSelected(TShareMenuItem* item);
	void ShareMenuSelected(BMessage* message);

	// The settings file's content as the window shows it now.
	TSettingsContent Content() const;

	const std::string& SettingsPath() const { return fSettingsPath; }

private:
	friend void find_view(BView* parent, TPreference* window);

	void LoadSettings();
	void SaveSettings();
	void ShowContent(const TSettingsContent& content);
	bool ConfirmReplacingUnreadableFile();

	void NewUserClicked();
	void RemoveUserClicked();
	void ChangePasswdClicked();
	void NewShareClicked();
	void RemoveShareClicked();
	void ApplyShareClicked();
	TShareMenuItem* MarkedShare() const;
	bool AllViewsBound() const;

	BView* fBGView;
	BTabView* fTab;
	BButton* fOKButton;
	BTextControl* fLogFile;
	BTextControl* fComment;
	BCheckBox* fBrowsable;
	BCheckBox* fGlWritable;
	BCheckBox* fGlGuest;
	BListView* fUserList;
	BButton* fNewUser;
	BButton* fRemoveUser;
	BButton* fChangePasswd;
	BMenuField* fShareMenu;
	BButton* fNewShare;
	BButton* fRemoveShare;
	BButton* fApplyShare;
	BTextControl* fShareName;
	BTextControl* fSharePath;
	BTextControl* fUsers;
	BCheckBox* fWritable;
	BCheckBox* fGuest;
	bool fInitialized;

	std::string fSettingsPath;
	// The file exists but could not be loaded: the first Save asks first
	// and keeps a copy of it.
	bool fUnreadableFile;
	std::string fUnreadableReason;
};

// Binds the named views below `parent` to the window's members; the pages
// of a tab view are searched through its tabs.
void find_view(BView* parent, TPreference* window);

#endif
