// What the editor's windows share: the message codes, the three windows and
// the loading of their stored view trees.
#ifndef TAMSEL_PREFERENCE_GLOBAL_H
#define TAMSEL_PREFERENCE_GLOBAL_H

#include <Rect.h>
#include <SupportDefs.h>
#include <Window.h>

class BView;
class TAuthorization;
class TPassword;
class TPreference;

// Every message of the editor is known by its code alone.
enum : uint32 {
	kMsgAuthorize = 0x61757468,  // 'auth'
	kMsgOK = 0x6f6b6274,  // 'okbt'
	kMsgNewUser = 0x6e777563,  // 'nwuc'
	kMsgRemoveUser = 0x726d7563,  // 'rmuc'
	kMsgChangePassword = 0x63687063,  // 'chpc'
	kMsgNewShare = 0x6e777363,  // 'nwsc'
	kMsgRemoveShare = 0x726d7363,  // 'rmsc'
	kMsgApplyShare = 0x61707363,  // 'apsc'
	kMsgShareSelected = 0x73687365,  // 'shse'
	kMsgCancel = 0x63616274  // 'cabt'
};

inline constexpr const char* kAppSignature =
	"application/x-vnd.tamsel-preference";

// Set once by the application's constructor.
extern TPreference* PreferenceWindow;
extern TAuthorization* AuthorizationWindow;
extern TPassword* PasswordWindow;

// Loads the view tree stored under `name` in the program's own file.
// 0 with the tree's root in *view (the caller owns it), or -1.
status_t GetBGView(const char* name, BView** view);

// Asks the application to quit; nothing waits for an answer.
void post_quit_request();

// Prints the line for a view that the stored tree lacks.
void report_missing_view(const char* name);

// Runs an alert with an empty title and the given buttons until one is
// pressed; returns the pressed button's index.
int32 show_alert(const char* text, const char* button0,
	const char* button1 = nullptr);

// Sizes the window to the tree's root and adds the tree to it.
void fit_window_to_tree(BWindow* window, BView* tree);

// The window's view of that name when it is of class T; else the missing
// name is reported and nullptr returned.
template <typename T>
T*
bind_view(BWindow* window, const char* name)
{
	T* view = dynamic_cast<T*>(window->FindView(name));
	if (view == nullptr)
		report_missing_view(name);
	return view;
}

#endif
