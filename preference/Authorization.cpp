/*
 * Runs the lock dialog as a small state machine. The OK button sends kMsgAuthorize, EntryGiven
 * passes the typed text to the handler of the current step, and that handler moves fStep on. With
 * a stored password the path is kChecking to kAccepted; without one it is kChoosing, kRetyping,
 * kAccepted, and a mismatch or a failed store leads back to kChoosing. Acceptance hides the window
 * and sends the same code, kMsgAuthorize, to the application.
 */
#include "Authorization.h"

#include <algorithm>
#include <cstring>

#include <Alert.h>
#include <AppDefs.h>
#include <Application.h>
#include <Button.h>
#include <Directory.h>
#include <Message.h>
#include <TextControl.h>
#include <View.h>

#include "Global.h"
#include "MasterPassword.h"
#include "StoredForm.h"

// Members are initialised in the order of their declaration, so fFile, fConfigured and fStep must
// stay declared in that order: fStep is derived from fConfigured. An early return leaves
// fInitialized false, which a caller sees through IsInitialized().
TAuthorization::TAuthorization(BRect frame,
	const std::string& masterPasswordFile)
	: BWindow(frame, "Authorization", B_MODAL_WINDOW_LOOK,
		B_MODAL_APP_WINDOW_FEEL, B_NOT_RESIZABLE | B_NOT_ZOOMABLE,
		B_CURRENT_WORKSPACE),
	  fInitialized(false),
	  fBGView(nullptr),
	  fMasterPassword(nullptr),
	  fOKButton(nullptr),
	  fFile(masterPasswordFile),
	  fConfigured(read_master_password(masterPasswordFile)),
	  fStep(fConfigured.empty() ? kChoosing : kChecking)
{
	if (GetBGView("Authorization", &fBGView) != 0)
		return;
	fit_window_to_tree(this, fBGView);

	// Controls are looked up through the window, so the tree has to be attached first.
	if ((fMasterPassword = bind_view<BTextControl>(this, "MasterPassword"))
			== nullptr
		|| (fOKButton = bind_view<BButton>(this, "OKButton")) == nullptr)
		return;

	fMasterPassword->TextView()->HideTyping(true);
	fMasterPassword->MakeFocus(true);
	fOKButton->SetTarget(this, nullptr);
	fOKButton->SetMessage(new BMessage(kMsgAuthorize));
	// Escape is the same close request as the window's close button.
	AddShortcut(B_ESCAPE, new BMessage(B_QUIT_REQUESTED));
	if (fStep == kChoosing)
		SetTitle(kChooseTitle);
	fInitialized = true;
}

TAuthorization::~TAuthorization()
{
	ForgetChoice();
}

void
TAuthorization::MessageReceived(BMessage* message)
{
	if (message->what == kMsgAuthorize)
		EntryGiven();
	else
		BWindow::MessageReceived(message);
}

// Closing the dialog does not unlock anything: the application is asked to quit along with the
// window.
bool
TAuthorization::QuitRequested()
{
	post_quit_request();
	return true;
}

void
TAuthorization::EntryGiven()
{
	const std::string entry = fMasterPassword->Text();
	switch (fStep) {
	case kChecking:
		Check(entry.c_str());
		break;
	case kChoosing:
		Choose(entry.c_str());
		break;
	case kRetyping:
		Retype(entry.c_str());
		break;
	// A second kMsgAuthorize may already be queued when the first is accepted; dropping it keeps
	// the application from being told twice.
	case kAccepted:
		break;
	}
}

void
TAuthorization::Check(const char* entry)
{
	// The whole entry, letter case significant and nothing trimmed.
	if (matches_password(fConfigured, entry))
		Accept();
}

void
TAuthorization::Choose(const char* entry)
{
	if (entry[0] == '\0') {
		show_alert("The master password must not be empty.", "OK");
		return;
	}
	fChosen = entry;
	fMasterPassword->SetText("");
	fMasterPassword->MakeFocus(true);
	fStep = kRetyping;
	SetTitle(kRetypeTitle);
}

void
TAuthorization::Retype(const char* entry)
{
	if (fChosen != entry) {
		RestartChoice("The two entries differ. Choose the master password "
					  "again.");
		return;
	}
	// The result is not looked at: if the folder is still missing, storing fails and its errno
	// text reaches the user.
	create_directory(folder_of(fFile).c_str(), 0755);
	if (const int error = store_master_password(fFile, fChosen)) {
		const std::string why = "The master password could not be stored in \""
			+ fFile + "\": " + std::strerror(error);
		RestartChoice(why.c_str());
		return;
	}
	fConfigured = read_master_password(fFile);
	Accept();
}

// The dialog is back at its first step before the alert runs, because show_alert returns only
// after a button is pressed.
void
TAuthorization::RestartChoice(const char* why)
{
	ForgetChoice();
	fMasterPassword->SetText("");
	fStep = kChoosing;
	SetTitle(kChooseTitle);
	show_alert(why, "OK");
	fMasterPassword->MakeFocus(true);
}

void
TAuthorization::Accept()
{
	ForgetChoice();
	// The dialog is never shown again: the entry need not be kept.
	fMasterPassword->SetText("");
	fStep = kAccepted;
	Hide();
	BMessage authorized(kMsgAuthorize);
	be_app_messenger.SendMessage(&authorized);
}

void
TAuthorization::ForgetChoice()
{
	// clear() alone only sets the length to zero and leaves the characters in the buffer, so they
	// are overwritten first.
	std::fill(fChosen.begin(), fChosen.end(), '\0');
	fChosen.clear();
}
