// The dialog that keeps the editor locked until the master password is given.
// With no master password configured yet, it asks for a new one, typed
// twice, and stores it before it unlocks.
#ifndef TAMSEL_PREFERENCE_AUTHORIZATION_H
#define TAMSEL_PREFERENCE_AUTHORIZATION_H

#include <string>

#include <Window.h>

class BButton;
class BMessage;
class BTextControl;
class BView;

class TAuthorization : public BWindow {
public:
	// The title while a new master password is chosen, and while it is
	// typed the second time.
	static constexpr const char* kChooseTitle = "Choose a master password";
	static constexpr const char* kRetypeTitle = "Retype the master password";

	// masterPasswordFile: the editor's own setting, read here.
	TAuthorization(BRect frame, const std::string& masterPasswordFile);
	~TAuthorization() override;

	void MessageReceived(BMessage* message) override;
	bool QuitRequested() override;

	bool IsInitialized() const { return fInitialized; }
	// Whether a new master password is being chosen.
	bool IsChoosing() const { return fStep == kChoosing || fStep == kRetyping; }

private:
	enum TStep {
		kChecking,  // a master password is configured: check the entry
		kChoosing,  // none is: take the first entry of a new one
		kRetyping,  // the new one typed a second time
		kAccepted
	};

	void EntryGiven();
	void Check(const char* entry);
	void Choose(const char* entry);
	void Retype(const char* entry);
	void RestartChoice(const char* why);
	void Accept();
	void ForgetChoice();

	bool fInitialized;
	BView* fBGView;
	BTextControl* fMasterPassword;
	BButton* fOKButton;

	std::string fFile;
	std::string fConfigured;  // stored form; empty while none is configured
	std::string fChosen;  // the first entry of a new master password
	TStep fStep;
};

#endif
