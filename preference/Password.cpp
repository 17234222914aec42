/*
 * Runs a reusable dialog that takes a user name and a password typed twice. Open resets the
 * outcome and shows the window; Cancel, or OK with matching entries, sets fResult and hides it.
 * The texts stay in the controls, where UserName() and Password() read them, until ForgetPasswords
 * empties both password fields.
 */
#include "Password.h"

#include <cstring>

#include <Alert.h>
#include <Button.h>
#include <Message.h>
#include <TextControl.h>
#include <View.h>

#include "Global.h"

TPassword::TPassword(BRect frame)
	: BWindow(frame, "Password", B_MODAL_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE, B_CURRENT_WORKSPACE),
	  fInitialized(false),
	  fResult(kNoAnswer),
	  fBGView(nullptr),
	  fUserName(nullptr),
	  fPassword(nullptr),
	  fRetype(nullptr),
	  fOKButton(nullptr),
	  fCancelButton(nullptr)
{
	if (GetBGView("Password", &fBGView) != 0)
		return;
	fit_window_to_tree(this, fBGView);

	if ((fUserName = bind_view<BTextControl>(this, "UserName")) == nullptr
		|| (fPassword = bind_view<BTextControl>(this, "Password")) == nullptr
		|| (fRetype = bind_view<BTextControl>(this, "Retype")) == nullptr
		|| (fOKButton = bind_view<BButton>(this, "OKButton")) == nullptr
		|| (fCancelButton = bind_view<BButton>(this, "CancelButton"))
			== nullptr)
		return;

	fPassword->TextView()->HideTyping(true);
	fRetype->TextView()->HideTyping(true);
	fOKButton->SetMessage(new BMessage(kMsgOK));
	fCancelButton->SetMessage(new BMessage(kMsgCancel));
	// Escape only cancels the dialog, whereas a close request also asks the application to quit.
	AddShortcut(B_ESCAPE, new BMessage(kMsgCancel));
	fInitialized = true;
}

void
TPassword::Open(const char* name)
{
	// Reset before Show(), or the answer of the previous round would pass for the new one.
	fResult = kNoAnswer;
	fUserName->SetText(name);
	fUserName->MakeFocus(true);
	fPassword->SetText("");
	fRetype->SetText("");
	Show();
}

void
TPassword::MessageReceived(BMessage* message)
{
	switch (message->what) {
	case kMsgCancel:
		Answer(kCancelled);
		break;
	case kMsgOK:
		Confirm();
		break;
	default:
		BWindow::MessageReceived(message);
		break;
	}
}

bool
TPassword::QuitRequested()
{
	// A close request while the main window waits ends that wait as a
	// Cancel; the dialog object itself lives until the application ends.
	int32 expected = kNoAnswer;
	// The exchange succeeds only while no answer has been given, so a kConfirmed that is already
	// set is not turned into a cancel.
	fResult.compare_exchange_strong(expected, kCancelled);
	post_quit_request();
	return true;
}

const char*
TPassword::UserName() const
{
	return fUserName->Text();
}

// The pointer refers to the control's own text: copy it before ForgetPasswords or the next Open
// changes that text.
const char*
TPassword::Password() const
{
	return fPassword->Text();
}

void
TPassword::ForgetPasswords()
{
	fPassword->SetText("");
	fRetype->SetText("");
}

void
TPassword::Confirm()
{
	// Two empty fields match as well, so an empty password is reported as kConfirmed. After a
	// mismatch the dialog stays open with its texts and fResult unchanged.
	if (std::strcmp(fPassword->Text(), fRetype->Text()) == 0) {
		Answer(kConfirmed);
		return;
	}
	BAlert* alert = new BAlert("", "パスワードが一致していません。", "OK",
		nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
	alert->Go();
}

void
TPassword::Answer(int32 result)
{
	// The result is set before the window hides, so it is already there once the dialog has gone.
	fResult = result;
	Hide();
}
