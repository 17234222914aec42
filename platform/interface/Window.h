// BWindow: a top-level window and its message loop.
//
// Every window lives on the one GUI thread (see Looper.h). A window starts
// hidden; the first Show starts its loop. A close request from the desktop is
// posted to the window as B_QUIT_REQUESTED. B_MODAL_APP_WINDOW_FEEL makes the
// shown window modal to the whole application.
#ifndef TAMSEL_INTERFACE_WINDOW_H
#define TAMSEL_INTERFACE_WINDOW_H

#include <string>

#include <InterfaceDefs.h>
#include <Looper.h>
#include <Rect.h>
#include <SupportDefs.h>

class BButton;
class BMessage;
class BView;
class QWidget;

class BWindow : public BLooper {
public:
	BWindow(BRect frame, const char* title, window_type type, uint32 flags,
		uint32 workspace = B_CURRENT_WORKSPACE);
	BWindow(BRect frame, const char* title, window_look look, window_feel feel,
		uint32 flags, uint32 workspace = B_CURRENT_WORKSPACE);
	virtual ~BWindow();

	// Show and Hide nest: a window hidden twice needs two Shows. When it
	// appears, the view that asked for the focus last gets it again, or,
	// when none did, the first enabled text field in tree order.
	virtual void Show();
	virtual void Hide();
	bool IsHidden() const;

	// Hides the window and stops its loop. The object stays valid until the
	// application destroys it (when Run returns).
	void Quit() override;
	bool QuitRequested() override;
	void DispatchMessage(BMessage* message, BHandler* handler) override;
	void MessageReceived(BMessage* message) override;
	thread_id Run() override;

	// The views pass to the window.
	void AddChild(BView* child, BView* before = nullptr);
	// The first view of that name in tree order, or nullptr.
	BView* FindView(const char* name) const;
	BView* CurrentFocus() const;

	// Frames are the content area in screen coordinates, edges inclusive:
	// ResizeTo(355, 253) gives a Frame() whose Width() is 355.
	BRect Frame() const;
	void MoveTo(float x, float y);
	void ResizeTo(float width, float height);

	const char* Title() const;
	void SetTitle(const char* title);
	window_look Look() const;
	window_feel Feel() const;
	bool IsModal() const;

	// The key (a character, or B_ESCAPE) pressed anywhere in the window, with
	// no modifier key held, posts a copy of the message to the window. The
	// window owns the message; a second shortcut of the same key replaces
	// the first.
	void AddShortcut(uint32 key, BMessage* message);

	// Enter in the window presses the default button.
	void SetDefaultButton(BButton* button);
	BButton* DefaultButton() const;

	// Handles the events that are pending (drawing, input, other windows'
	// messages) and returns; this window's own messages keep waiting.
	void UpdateIfNeeded();

	// The widget behind the window, for code that drives the interface.
	QWidget* Widget() const;

	struct WindowData;

private:
	friend class BView;
	friend class TWindowWidget;
	// Posts the message of the shortcut of that key; false when none.
	bool PostShortcut(uint32 key);
	void Init(BRect frame, const char* title, window_look look,
		window_feel feel, uint32 flags, uint32 workspace);
	void ViewRemoved(BView* view);

	std::unique_ptr<WindowData> fWindowData;
};

#endif
