#include "Preference.h"

#include <cstring>

#include <Alert.h>
#include <Application.h>
#include <Button.h>
#include <CheckBox.h>
#include <ListView.h>
#include <Menu.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <OS.h>
#include <PopUpMenu.h>
#include <ScrollView.h>
#include <TabView.h>
#include <TextControl.h>
#include <View.h>

#include "Global.h"
#include "HomeFolder.h"
#include "Password.h"
#include "ShareMenuItem.h"
#include "StoredForm.h"
#include "UserListItem.h"

namespace {

// What the menu field shows while no share is marked; RemoveShareClicked() puts it back.
const char kNoShareLabel[] = "(Select)";

// Stores `child` in `member` when the names match and the class fits.
template <typename T>
void
bind_named(BView* child, const char* name, T*& member)
{
	if (std::strcmp(child->Name(), name) != 0)
		return;
	// A view with the right name but another class leaves the member as it was, so AllViewsBound()
	// reports it like a missing one.
	if (T* view = dynamic_cast<T*>(child))
		member = view;
}

}  // namespace

TPreference::TPreference(BRect frame, const std::string& settingsPath)
	: BWindow(frame, "Tamsel Server Preference", B_TITLED_WINDOW,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE, B_CURRENT_WORKSPACE),
	  fBGView(nullptr),
	  fTab(nullptr),
	  fOKButton(nullptr),
	  fLogFile(nullptr),
	  fComment(nullptr),
	  fBrowsable(nullptr),
	  fGlWritable(nullptr),
	  fGlGuest(nullptr),
	  fUserList(nullptr),
	  fNewUser(nullptr),
	  fRemoveUser(nullptr),
	  fChangePasswd(nullptr),
	  fShareMenu(nullptr),
	  fNewShare(nullptr),
	  fRemoveShare(nullptr),
	  fApplyShare(nullptr),
	  fShareName(nullptr),
	  fSharePath(nullptr),
	  fUsers(nullptr),
	  fWritable(nullptr),
	  fGuest(nullptr),
	  fInitialized(false),
	  fSettingsPath(settingsPath),
	  fUnreadableFile(false)
{
	if (GetBGView("Preference", &fBGView) != 0)
		return;
	fit_window_to_tree(this, fBGView);

	find_view(fBGView, this);
	if (!AllViewsBound())
		return;

	fUserList = new BListView(BRect(7, 10, 225, 172), "UserList",
		B_SINGLE_SELECTION_LIST, B_FOLLOW_ALL_SIDES,
		B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE);
	BScrollView* scroller = new BScrollView("UserListScrollView", fUserList,
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_FRAME_EVENTS, false, true,
		B_FANCY_BORDER);
	fTab->TabAt(1)->View()->AddChild(scroller);

	BPopUpMenu* menu = new BPopUpMenu(kNoShareLabel, true, true,
		B_ITEMS_IN_COLUMN);
	fShareMenu = new BMenuField(BRect(17, 14, 100, 20), "ShareMenu", "Share",
		menu, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	fShareMenu->SetDivider(40);
	fTab->TabAt(2)->View()->AddChild(fShareMenu);

	fOKButton->SetMessage(new BMessage(kMsgOK));
	fNewUser->SetMessage(new BMessage(kMsgNewUser));
	fRemoveUser->SetMessage(new BMessage(kMsgRemoveUser));
	fChangePasswd->SetMessage(new BMessage(kMsgChangePassword));
	fNewShare->SetMessage(new BMessage(kMsgNewShare));
	fRemoveShare->SetMessage(new BMessage(kMsgRemoveShare));
	fApplyShare->SetMessage(new BMessage(kMsgApplyShare));

	// The server never writes, whatever the flags say.
	fGlWritable->SetToolTip(kReadOnlyToolTip);
	fWritable->SetToolTip(kReadOnlyToolTip);

	fTab->Select(fTab->TabAt(0));
	fInitialized = true;
}

TPreference::~TPreference()
{
	if (fUserList == nullptr)
		return;
	// A BListView does not delete its items, so they are deleted here, from the end so that no
	// index shifts. The share items need no such loop, as a menu deletes its own.
	for (int32 i = fUserList->CountItems() - 1; i >= 0; i--)
		delete fUserList->RemoveItem(i);
}

void
TPreference::MessageReceived(BMessage* message)
{
	switch (message->what) {
	// Passed on by the application object. The settings file is read only now, not in the
	// constructor.
	case kMsgAuthorize:
		LoadSettings();
		break;
	case kMsgOK:
		SaveSettings();
		break;
	case kMsgNewUser:
		NewUserClicked();
		break;
	case kMsgRemoveUser:
		RemoveUserClicked();
		break;
	case kMsgChangePassword:
		ChangePasswdClicked();
		break;
	case kMsgNewShare:
		NewShareClicked();
		break;
	case kMsgRemoveShare:
		RemoveShareClicked();
		break;
	case kMsgApplyShare:
		ApplyShareClicked();
		break;
	case kMsgShareSelected:
		ShareMenuSelected(message);
		break;
	default:
		BWindow::MessageReceived(message);
		break;
	}
}

bool
TPreference::QuitRequested()
{
	// The password dialog's loop keeps running while it is hidden, so closing this window alone
	// would not end the program.
	post_quit_request();
	return true;
}

bool
TPreference::AllViewsBound() const
{
	const struct {
		const char* name;
		const BView* view;
	} bound[] = {
		{"Tab", fTab},
		{"OKButton", fOKButton},
		{"LogFile", fLogFile},
		{"Comment", fComment},
		{"Browsable", fBrowsable},
		{"GlWritable", fGlWritable},
		{"GlGuest", fGlGuest},
		{"NewUser", fNewUser},
		{"RemoveUser", fRemoveUser},
		{"ChangePasswd", fChangePasswd},
		{"NewShare", fNewShare},
		{"RemoveShare", fRemoveShare},
		{"ApplyShare", fApplyShare},
		{"ShareName", fShareName},
		{"SharePath", fSharePath},
		{"Users", fUsers},
		{"Writable", fWritable},
		{"Guest", fGuest},
	};
	bool complete = true;
	// Goes on after the first gap, so that one run reports every missing view.
	for (const auto& entry : bound) {
		if (entry.view == nullptr) {
			report_missing_view(entry.name);
			complete = false;
		}
	}
	// The user list and the share menu go on the second and the third page.
	if (complete) {
		// The first name only keeps the index equal to the tab number: i = 2 reports "Share".
		const char* pages[] = {"Generic", "Users", "Share"};
		for (int32 i = 1; i < 3; i++) {
			if (fTab->TabAt(i) == nullptr
				|| fTab->TabAt(i)->View() == nullptr) {
				report_missing_view(pages[i]);
				complete = false;
			}
		}
	}
	return complete;
}

void
find_view(BView* parent, TPreference* window)
{
	for (int32 i = 0; i < parent->CountChildren(); i++) {
		BView* child = parent->ChildAt(i);
		bind_named(child, "Tab", window->fTab);
		bind_named(child, "OKButton", window->fOKButton);
		bind_named(child, "LogFile", window->fLogFile);
		bind_named(child, "Comment", window->fComment);
		bind_named(child, "Browsable", window->fBrowsable);
		bind_named(child, "GlWritable", window->fGlWritable);
		bind_named(child, "GlGuest", window->fGlGuest);
		bind_named(child, "UserList", window->fUserList);
		bind_named(child, "NewUser", window->fNewUser);
		bind_named(child, "RemoveUser", window->fRemoveUser);
		bind_named(child, "ChangePasswd", window->fChangePasswd);
		bind_named(child, "ShareMenu", window->fShareMenu);
		bind_named(child, "ShareName", window->fShareName);
		bind_named(child, "NewShare", window->fNewShare);
		bind_named(child, "RemoveShare", window->fRemoveShare);
		bind_named(child, "ApplyShare", window->fApplyShare);
		bind_named(child, "SharePath", window->fSharePath);
		bind_named(child, "Users", window->fUsers);
		bind_named(child, "Writable", window->fWritable);
		bind_named(child, "Guest", window->fGuest);

		// A tab view has only the selected page attached as a child, so a plain walk over the
		// children would miss the controls on the others. TabAt() gives null past the last tab,
		// which ends the loop.
		if (BTabView* tabs = dynamic_cast<BTabView*>(child)) {
			for (int32 j = 0; tabs->TabAt(j) != nullptr; j++) {
				if (BView* page = tabs->TabAt(j)->View())
					find_view(page, window);
			}
		} else {
			find_view(child, window);
		}
	}
}

// Users

void
TPreference::NewUserClicked()
{
	// The item joins the list only after the dialog is confirmed; until then it belongs to this
	// method, which deletes it on a cancel or a failed conversion.
	TUserListItem* item = new TUserListItem("NewUser", "");
	if (ChangePassword(item))
		fUserList->AddItem(item);
	else
		delete item;
}

void
TPreference::ChangePasswdClicked()
{
	const int32 index = fUserList->CurrentSelection(0);
	if (index < 0)
		return;
	// The cast holds because only TUserListItem objects are added to this list.
	ChangePassword(static_cast<TUserListItem*>(fUserList->ItemAt(index)));
}

void
TPreference::RemoveUserClicked()
{
	const int32 index = fUserList->CurrentSelection(0);
	if (index < 0)
		return;
	delete fUserList->RemoveItem(index);
}

bool
TPreference::ChangePassword(TUserListItem* item)
{
	// The dialog's lock is given up before the wait, because its own thread needs it to handle the
	// user's input. This window handles no other message meanwhile, so no button can remove the
	// item under edit.
	PasswordWindow->Lock();
	PasswordWindow->Open(item->Text());
	PasswordWindow->Unlock();

	// Only the dialog's answer, a close of the dialog or the end of the
	// application ends the wait.
	while (PasswordWindow->Result() == TPassword::kNoAnswer
		&& !PasswordWindow->IsQuitting() && !be_app->IsQuitting()) {
		// Looks again every 10000 microseconds, or 10 ms. The window's message loop stands still
		// here, so pending redraws have to be done by hand.
		snooze(10000);
		UpdateIfNeeded();
	}
	// A wait ended by quitting can leave kNoAnswer, which counts as a cancel.
	if (PasswordWindow->Result() != TPassword::kConfirmed)
		return false;

	// The name and the stored form are copied under the lock, before ForgetPasswords() empties the
	// fields. The plain password is not kept in this window.
	PasswordWindow->Lock();
	const std::string stored = stored_form(PasswordWindow->Password());
	const std::string name = PasswordWindow->UserName();
	PasswordWindow->ForgetPasswords();
	PasswordWindow->Unlock();
	if (stored.empty()) {
		show_alert("The password could not be stored; nothing was changed.",
			"OK");
		return false;
	}
	item->SetText(name.c_str());
	item->SetPassword(stored.c_str());
	fUserList->InvalidateItem(fUserList->IndexOf(item));
	return true;
}

// Shares

void
TPreference::ShareMenuSelected(BMessage* message)
{
	void* source = nullptr;
	if (message->FindPointer("source", &source) != B_OK || source == nullptr)
		return;
	// The item may have been deleted since the message was sent: only an
	// item that is still in the menu is looked at.
	BMenu* menu = fShareMenu->Menu();
	// The pointer from the message is only compared, not followed, until a live item matches it.
	for (int32 i = 0; i < menu->CountItems(); i++) {
		BMenuItem* item = menu->ItemAt(i);
		if (static_cast<void*>(item) == source) {
			ShareMenuSelected(dynamic_cast<TShareMenuItem*>(item));
			return;
		}
	}
}

void
TPreference::ShareMenuSelected(TShareMenuItem* item)
{
	// With no share, the fields are emptied and disabled along with Apply and Remove. Showing
	// another share overwrites text that was typed but not applied.
	const bool shown = item != nullptr;
	fShareName->SetText(shown ? item->Label() : "");
	fSharePath->SetText(shown ? item->Path() : "");
	fUsers->SetText(shown ? item->Users() : "");
	fWritable->SetValue(shown && item->IsWritable() ? 1 : 0);
	fGuest->SetValue(shown && item->IsGuestAllowed() ? 1 : 0);
	fRemoveShare->SetEnabled(shown);
	fShareName->SetEnabled(shown);
	fSharePath->SetEnabled(shown);
	fUsers->SetEnabled(shown);
	fWritable->SetEnabled(shown);
	fGuest->SetEnabled(shown);
	fApplyShare->SetEnabled(shown);
}

void
TPreference::NewShareClicked()
{
	TShareMenuItem* item = new TShareMenuItem("New shared folder",
		home_folder().c_str(), "", false, false,
		new BMessage(kMsgShareSelected));
	fShareMenu->Menu()->AddItem(item);
	item->SetMarked(true);
	ShareMenuSelected(item);
}

TShareMenuItem*
TPreference::MarkedShare() const
{
	return dynamic_cast<TShareMenuItem*>(fShareMenu->Menu()->FindMarked());
}

void
TPreference::ApplyShareClicked()
{
	TShareMenuItem* item = MarkedShare();
	if (item == nullptr)
		return;
	item->SetLabel(fShareName->Text());
	item->SetPath(fSharePath->Text());
	item->SetUsers(fUsers->Text());
	item->SetWritable(fWritable->Value() != 0);
	item->SetGuestAllowed(fGuest->Value() != 0);
	// The menu field took its label when the item was marked; a later rename does not reach it by
	// itself.
	fShareMenu->MenuItem()->SetLabel(item->Label());
}

void
TPreference::RemoveShareClicked()
{
	TShareMenuItem* item = MarkedShare();
	if (item == nullptr)
		return;
	// RemoveItem() hands the item back without deleting it. It must leave the menu before it is
	// deleted, or the menu would keep a dangling pointer.
	fShareMenu->Menu()->RemoveItem(item);
	delete item;
	fShareMenu->MenuItem()->SetLabel(kNoShareLabel);
	// The cast picks the overload: a bare nullptr would fit the BMessage version equally well and
	// not compile.
	ShareMenuSelected(static_cast<TShareMenuItem*>(nullptr));
}
