// The state of a window, shared by the window and its views.
#ifndef TAMSEL_INTERFACE_WINDOWDATA_H
#define TAMSEL_INTERFACE_WINDOWDATA_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include <Message.h>
#include <Window.h>

class QCloseEvent;
class QKeyEvent;

// The top-level widget: a close request becomes B_QUIT_REQUESTED, Enter
// presses the default button and a shortcut key posts its message.
class TWindowWidget : public QWidget {
public:
	explicit TWindowWidget(BWindow* window);

protected:
	void closeEvent(QCloseEvent* event) override;
	void keyPressEvent(QKeyEvent* event) override;

private:
	BWindow* fWindow;
};

struct BWindow::WindowData {
	TWindowWidget* widget = nullptr;
	std::vector<BView*> children;
	std::string title;
	window_look look = B_TITLED_WINDOW_LOOK;
	window_feel feel = B_NORMAL_WINDOW_FEEL;
	uint32 flags = 0;
	uint32 workspace = 0;
	BButton* defaultButton = nullptr;
	BView* focusView = nullptr;
	std::map<uint32, std::unique_ptr<BMessage>> shortcuts;
	int hideLevel = 1;
};

#endif
