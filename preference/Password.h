// The dialog in which a user's name and password (typed twice) are given.
#ifndef TAMSEL_PREFERENCE_PASSWORD_H
#define TAMSEL_PREFERENCE_PASSWORD_H

#include <atomic>

#include <Window.h>

class BButton;
class BMessage;
class BTextControl;
class BView;

class TPassword : public BWindow {
public:
	// The answers the dialog gives.
	enum : int32 {
		kNoAnswer = 0,
		kConfirmed = 1,
		kCancelled = 2
	};

	explicit TPassword(BRect frame);

	// Prepares the dialog for that user and shows it. The caller holds the
	// dialog's lock.
	void Open(const char* name);

	void MessageReceived(BMessage* message) override;
	bool QuitRequested() override;

	bool IsInitialized() const { return fInitialized; }
	// Read without the lock while waiting: it is only ever written whole.
	int32 Result() const { return fResult.load(); }
	// Read under the dialog's lock once the answer is kConfirmed.
	const char* UserName() const;
	const char* Password() const;
	// Empties both password fields once the caller has read the entry.
	void ForgetPasswords();

private:
	void Confirm();
	void Answer(int32 result);

	bool fInitialized;
	std::atomic<int32> fResult;
	BView* fBGView;
	BTextControl* fUserName;
	BTextControl* fPassword;
	BTextControl* fRetype;
	BButton* fOKButton;
	BButton* fCancelButton;
};

#endif
