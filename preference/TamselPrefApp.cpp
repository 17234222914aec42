/*
 * Makes the three windows, shows them only if all are initialized, and passes the authorization
 * message on to the settings window, which then loads its file.
 */
#include "TamselPrefApp.h"

#include <Alert.h>
#include <Message.h>
#include <Messenger.h>

#include "Authorization.h"
#include "Global.h"
#include "MasterPassword.h"
#include "Password.h"
#include "Preference.h"

TTamselPrefApp::TTamselPrefApp(const std::string& settingsPath)
	: BApplication(kAppSignature)
{
	AuthorizationWindow = new TAuthorization(BRect(250, 250, 0, 0),
		master_password_path(settingsPath));
	PreferenceWindow = new TPreference(BRect(200, 200, 0, 0), settingsPath);
	PasswordWindow = new TPassword(BRect(250, 250, 0, 0));

	if (PreferenceWindow->IsInitialized()
		&& AuthorizationWindow->IsInitialized()
		&& PasswordWindow->IsInitialized()) {
		PreferenceWindow->Show();
		AuthorizationWindow->Show();
		// Its loop runs from now on, while it stays hidden until it is used.
		PasswordWindow->Show();
		PasswordWindow->Hide();
		return;
	}

	// Go() without an invoker waits for the button, so the quit request follows only once the
	// alert has been read.
	BAlert* alert = new BAlert("", "Internal Error!", "Quit", nullptr, nullptr,
		B_WIDTH_AS_USUAL, B_INFO_ALERT);
	alert->Go();
	post_quit_request();
}

void
TTamselPrefApp::MessageReceived(BMessage* message)
{
	if (message->what == kMsgAuthorize) {
		// With an infinite timeout the send waits for room in the window's queue instead of
		// failing when it is full.
		BMessenger(PreferenceWindow)
			.SendMessage(message, nullptr, B_INFINITE_TIMEOUT);
		return;
	}
	BApplication::MessageReceived(message);
}
