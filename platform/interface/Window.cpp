/*
 * Ties a window's message loop to a top-level Qt widget. Close requests and key presses reach the
 * widget, which posts messages to the window or invokes its default button; calls on the window
 * change the widget in turn. Both sides share one WindowData, whose focus and default button
 * pointers ViewRemoved clears when a view leaves. The constructors go through Init, which creates
 * the widget that the other methods use without checking it.
 */
#include <Window.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaObject>

#include <AppDefs.h>
#include <Application.h>
#include <Button.h>
#include <TextControl.h>
#include <View.h>

#include "LooperData.h"
#include "QtGlue.h"
#include "WindowData.h"

namespace {

Qt::WindowFlags
qt_window_flags(window_look look, window_feel feel, uint32 flags)
{
	Qt::WindowFlags result;
	switch (look) {
	case B_MODAL_WINDOW_LOOK:
		result = Qt::Dialog;
		break;
	case B_FLOATING_WINDOW_LOOK:
		result = Qt::Tool;
		break;
	case B_BORDERED_WINDOW_LOOK:
	case B_NO_BORDER_WINDOW_LOOK:
		result = Qt::Window | Qt::FramelessWindowHint;
		break;
	default:
		result = Qt::Window;
		break;
	}
	if (feel == B_FLOATING_APP_WINDOW_FEEL
		|| feel == B_FLOATING_SUBSET_WINDOW_FEEL
		|| feel == B_FLOATING_ALL_WINDOW_FEEL)
		result |= Qt::WindowStaysOnTopHint;
	// CustomizeWindowHint switches off Qt's default title bar buttons, so just the ones added here
	// appear. On a titled window, for example, B_NOT_ZOOMABLE leaves close and minimize.
	if ((result & Qt::FramelessWindowHint) == 0) {
		result |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
		if ((flags & B_NOT_CLOSABLE) == 0)
			result |= Qt::WindowCloseButtonHint;
		if ((flags & B_NOT_ZOOMABLE) == 0)
			result |= Qt::WindowMaximizeButtonHint;
		if ((flags & B_NOT_MINIMIZABLE) == 0 && look != B_MODAL_WINDOW_LOOK)
			result |= Qt::WindowMinimizeButtonHint;
	}
	return result;
}

bool
is_modal_feel(window_feel feel)
{
	return feel == B_MODAL_APP_WINDOW_FEEL || feel == B_MODAL_SUBSET_WINDOW_FEEL
		|| feel == B_MODAL_ALL_WINDOW_FEEL;
}

window_look
look_of(window_type type)
{
	switch (type) {
	case B_MODAL_WINDOW:
		return B_MODAL_WINDOW_LOOK;
	case B_DOCUMENT_WINDOW:
		return B_DOCUMENT_WINDOW_LOOK;
	case B_BORDERED_WINDOW:
		return B_BORDERED_WINDOW_LOOK;
	case B_FLOATING_WINDOW:
		return B_FLOATING_WINDOW_LOOK;
	default:
		return B_TITLED_WINDOW_LOOK;
	}
}

window_feel
feel_of(window_type type)
{
	switch (type) {
	case B_MODAL_WINDOW:
		return B_MODAL_APP_WINDOW_FEEL;
	case B_FLOATING_WINDOW:
		return B_FLOATING_APP_WINDOW_FEEL;
	default:
		return B_NORMAL_WINDOW_FEEL;
	}
}

// True when view is inside the subtree of root (or is root).
bool
within(const BView* view, const BView* root)
{
	for (; view != nullptr; view = view->Parent()) {
		if (view == root)
			return true;
	}
	return false;
}

// The view whose widget is, or holds, the given widget; text controls answer
// with their text view.
BView*
view_for_widget(BView* view, const QWidget* widget)
{
	// The text view of a control is not in its child list, so the loop below would miss it and the
	// control itself would be returned.
	if (BTextControl* control = dynamic_cast<BTextControl*>(view)) {
		BTextView* text = control->TextView();
		if (text->Widget() == widget || text->Widget()->isAncestorOf(widget))
			return text;
	}
	for (int32 i = 0; i < view->CountChildren(); i++) {
		if (BView* found = view_for_widget(view->ChildAt(i), widget))
			return found;
	}
	// Tested after the children because a parent's widget is also an ancestor of what its children
	// hold; testing it first would return the outermost view.
	if (view->Widget() == widget || view->Widget()->isAncestorOf(widget))
		return view;
	return nullptr;
}

// The first text view below `view`, in tree order, that can take typing.
BTextView*
first_text_view(BView* view)
{
	if (view->IsHidden())
		return nullptr;
	if (BTextControl* control = dynamic_cast<BTextControl*>(view))
		return control->IsEnabled() ? control->TextView() : nullptr;
	for (int32 i = 0; i < view->CountChildren(); i++) {
		if (BTextView* found = first_text_view(view->ChildAt(i)))
			return found;
	}
	return nullptr;
}

// The shortcut key of a key press without modifiers, or 0.
uint32
shortcut_key(const QKeyEvent* event)
{
	// Keypad keys carry a modifier of their own, masked out so that a keypad 5 counts like the 5
	// of the main row. Shift counts as held, so a character typed with it yields 0.
	const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
	if (held != Qt::NoModifier)
		return 0;
	if (event->key() == Qt::Key_Escape)
		return B_ESCAPE;
	const QString text = event->text();
	// Takes printable ASCII above the space: "a" yields 97, while a space, a Return or a longer
	// text yields 0, which PostShortcut refuses.
	if (text.size() == 1 && text[0].unicode() > 0x20
		&& text[0].unicode() < 0x7f)
		return text[0].unicode();
	return 0;
}

// After a hidden window, the keyboard goes to the modal window that is
// shown, else to another shown window, as a window manager would pass it on.
void
activate_next_window(const QWidget* hidden)
{
	QWidget* next = QApplication::activeModalWidget();
	const QWidgetList windows = QApplication::topLevelWidgets();
	// Does nothing when a modal window was found, because next is then already set.
	for (qsizetype i = windows.size() - 1; next == nullptr && i >= 0; i--) {
		QWidget* window = windows[i];
		if (window != hidden && window->isVisible() && !window->isMinimized()
			&& (window->windowType() == Qt::Window
				|| window->windowType() == Qt::Dialog))
			next = window;
	}
	if (next != nullptr && next != hidden)
		next->activateWindow();
}

}  // namespace

TWindowWidget::TWindowWidget(BWindow* window)
	: QWidget(nullptr),
	  fWindow(window)
{
}

void
TWindowWidget::closeEvent(QCloseEvent* event)
{
	// The window decides in QuitRequested, on its own turn.
	event->ignore();
	if (!fWindow->IsQuitting())
		fWindow->PostMessage(B_QUIT_REQUESTED);
}

void
TWindowWidget::keyPressEvent(QKeyEvent* event)
{
	// Qt offers a key to the focused widget first and passes it up only while it is not accepted,
	// so a key that a field uses for itself does not get here. With a disabled default button,
	// Enter goes on to shortcut_key, which gives 0 for it, and ends in the base class.
	BButton* button = fWindow->DefaultButton();
	const bool enter = event->key() == Qt::Key_Return
		|| event->key() == Qt::Key_Enter;
	if (enter && button != nullptr && button->IsEnabled()) {
		button->Invoke();
		event->accept();
		return;
	}
	if (fWindow->PostShortcut(shortcut_key(event))) {
		event->accept();
		return;
	}
	QWidget::keyPressEvent(event);
}

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags,
	uint32 workspace)
	: BLooper(title),
	  fWindowData(new WindowData)
{
	Init(frame, title, look_of(type), feel_of(type), flags, workspace);
}

BWindow::BWindow(BRect frame, const char* title, window_look look,
	window_feel feel, uint32 flags, uint32 workspace)
	: BLooper(title),
	  fWindowData(new WindowData)
{
	Init(frame, title, look, feel, flags, workspace);
}

void
BWindow::Init(BRect frame, const char* title, window_look look,
	window_feel feel, uint32 flags, uint32 workspace)
{
	WindowData& data = *fWindowData;
	// The fields are set before the geometry calls at the end because ResizeTo reads data.flags to
	// choose between a fixed and a free size.
	data.title = title != nullptr ? title : "";
	data.look = look;
	data.feel = feel;
	data.flags = flags;
	data.workspace = workspace;
	data.widget = new TWindowWidget(this);
	data.widget->setWindowFlags(qt_window_flags(look, feel, flags));
	data.widget->setWindowTitle(to_qstring(title));
	data.widget->setObjectName(to_qstring(title));
	if (is_modal_feel(feel))
		data.widget->setWindowModality(Qt::ApplicationModal);
	data.widget->setAutoFillBackground(true);
	QPalette palette = data.widget->palette();
	palette.setColor(QPalette::Window,
		to_qcolor(ui_color(B_PANEL_BACKGROUND_COLOR)));
	data.widget->setPalette(palette);
	MoveTo(frame.left, frame.top);
	ResizeTo(std::max(0.0f, frame.Width()), std::max(0.0f, frame.Height()));
	if (be_app != nullptr)
		be_app->AddWindow(this);
}

BWindow::~BWindow()
{
	WindowData& data = *fWindowData;
	data.widget->hide();
	// The views go before the widget: Qt deletes child widgets together with their parent, and the
	// views would then delete theirs again. The loop walks a copy, so it does not depend on what a
	// child's destructor does to data.children.
	const std::vector<BView*> children = data.children;
	for (BView* child : children)
		delete child;
	data.children.clear();
	delete data.widget;
	data.widget = nullptr;
	if (be_app != nullptr)
		be_app->RemoveWindow(this);
	// Posted messages still queued for this window go with its port.
	LooperData()->port.reset();
}

void
BWindow::Show()
{
	WindowData& data = *fWindowData;
	if (IsQuitting())
		return;
	if (!IsRunning())
		Run();
	// hideLevel starts at 1. A Hide before the first Show makes it 2, so that Show starts the loop
	// but only gets back to 1, and the next one reaches 0 and shows the widget. At 0 a further
	// Show changes nothing.
	if (data.hideLevel > 0 && --data.hideLevel == 0) {
		data.widget->show();
		data.widget->raise();
		data.widget->activateWindow();
		BView* focus = data.focusView;
		for (size_t i = 0; focus == nullptr && i < data.children.size(); i++)
			focus = first_text_view(data.children[i]);
		if (focus != nullptr)
			focus->MakeFocus(true);
	}
}

void
BWindow::Hide()
{
	WindowData& data = *fWindowData;
	// Only the step from 0 to 1 touches the widget. Whether it was active has to be read before
	// hide(), since a hidden widget no longer counts as active.
	if (data.hideLevel++ == 0) {
		// Activation may still be on its way to the window (shown and hidden
		// at once): a modal window that is shown takes it over in any case.
		const bool wasActive = data.widget->isActiveWindow();
		data.widget->hide();
		if (wasActive || QApplication::activeModalWidget() != nullptr)
			activate_next_window(data.widget);
	}
}

bool
BWindow::IsHidden() const
{
	return fWindowData->hideLevel > 0;
}

void
BWindow::Quit()
{
	if (IsQuitting())
		return;
	fWindowData->widget->hide();
	BLooper::Quit();
}

bool
BWindow::QuitRequested()
{
	return true;
}

void
BWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
	BLooper::DispatchMessage(message, handler);
}

void
BWindow::MessageReceived(BMessage* message)
{
	BLooper::MessageReceived(message);
}

thread_id
BWindow::Run()
{
	return BLooper::Run();
}

void
BWindow::AddChild(BView* child, BView* before)
{
	if (child == nullptr)
		return;
	if (child->fParent != nullptr || child->fOwnerWindow != nullptr) {
		fprintf(stderr, "AddChild: the view \"%s\" already has a parent\n",
			child->Name());
		return;
	}
	// A null before, or one that is not a child of this window, makes find return end(), so the
	// view is appended.
	auto& children = fWindowData->children;
	auto position = std::find(children.begin(), children.end(), before);
	children.insert(position, child);
	child->fOwnerWindow = this;
	QWidget* widget = child->fWidget;
	// setParent hides a widget and moves it to the parent's origin, so the geometry is saved and
	// put back, and visibility is set again from the view's own hide level. NotifyAttached comes
	// last, when the view is listed and its widget in place.
	const QRect geometry = widget->geometry();
	widget->setParent(fWindowData->widget);
	widget->setGeometry(geometry);
	widget->setVisible(child->fHideLevel <= 0);
	child->NotifyAttached(this);
}

BView*
BWindow::FindView(const char* name) const
{
	for (const BView* child : fWindowData->children) {
		if (BView* found = child->FindView(name))
			return found;
	}
	return nullptr;
}

BView*
BWindow::CurrentFocus() const
{
	// What Qt has focused wins while this window is the active one; the
	// view asked for last counts otherwise (a hidden or inactive window).
	const QWidget* focused = QApplication::focusWidget();
	if (focused != nullptr && focused->window() == fWindowData->widget) {
		for (BView* child : fWindowData->children) {
			if (BView* found = view_for_widget(child, focused))
				return found;
		}
	}
	return fWindowData->focusView;
}

BRect
BWindow::Frame() const
{
	return to_brect(fWindowData->widget->geometry());
}

void
BWindow::MoveTo(float x, float y)
{
	QWidget* widget = fWindowData->widget;
	QRect geometry = widget->geometry();
	geometry.moveTo(to_pixels(x), to_pixels(y));
	widget->setGeometry(geometry);
}

void
BWindow::ResizeTo(float width, float height)
{
	QWidget* widget = fWindowData->widget;
	// Edges are inclusive, so a width of 355 takes 356 pixels. The lower bound of 1 keeps a
	// negative size from giving an empty widget.
	const int w = std::max(1, to_pixels(width) + 1);
	const int h = std::max(1, to_pixels(height) + 1);
	// setFixedSize also pins the minimum and maximum, so a plain resize could not change such a
	// window later.
	if ((fWindowData->flags & B_NOT_RESIZABLE) != 0)
		widget->setFixedSize(w, h);
	else
		widget->resize(w, h);
}

const char*
BWindow::Title() const
{
	return fWindowData->title.c_str();
}

void
BWindow::SetTitle(const char* title)
{
	fWindowData->title = title != nullptr ? title : "";
	fWindowData->widget->setWindowTitle(to_qstring(title));
	SetName(title);
}

window_look
BWindow::Look() const
{
	return fWindowData->look;
}
window_feel
BWindow::Feel() const
{
	return fWindowData->feel;
}

bool
BWindow::IsModal() const
{
	return is_modal_feel(fWindowData->feel);
}

void
BWindow::AddShortcut(uint32 key, BMessage* message)
{
	if (message == nullptr)
		return;
	fWindowData->shortcuts[key].reset(message);
}

bool
BWindow::PostShortcut(uint32 key)
{
	const auto found = fWindowData->shortcuts.find(key);
	// Key 0 means no shortcut and is refused even if a message was stored under it. The map keeps
	// its message, so the key can post it again.
	if (key == 0 || found == fWindowData->shortcuts.end())
		return false;
	PostMessage(found->second.get());
	return true;
}

void
BWindow::SetDefaultButton(BButton* button)
{
	WindowData& data = *fWindowData;
	if (data.defaultButton == button)
		return;
	BButton* previous = data.defaultButton;
	// Stored before the MakeDefault calls, so that a call back into this method with the same
	// button ends at the check above.
	data.defaultButton = button;
	if (previous != nullptr)
		previous->MakeDefault(false);
	if (button != nullptr)
		button->MakeDefault(true);
}

BButton*
BWindow::DefaultButton() const
{
	return fWindowData->defaultButton;
}

void
BWindow::UpdateIfNeeded()
{
	Data* data = LooperData();
	// A counter rather than a flag, because processEvents can run code that calls this method
	// again; only the outermost call brings it back to 0.
	data->blocked++;
	QCoreApplication::processEvents(QEventLoop::AllEvents);
	data->blocked--;
	// The port is the context object of the queued call, so Qt drops the call if the port is
	// destroyed first, as ~BWindow does.
	if (data->blocked == 0 && !data->inDispatch && !data->queue.empty()
		&& data->port) {
		// Called outside a handler: the held messages follow on the loop's
		// next turn.
		QMetaObject::invokeMethod(
			data->port.get(), [data] { data->Drain(); }, Qt::QueuedConnection);
	}
}

QWidget*
BWindow::Widget() const
{
	return fWindowData->widget;
}

void
BWindow::ViewRemoved(BView* view)
{
	// Covers the view and what lies below it. within climbs the Parent links from the button or
	// focus view, so this has to run while the links up to view are intact.
	WindowData& data = *fWindowData;
	if (data.defaultButton != nullptr && within(data.defaultButton, view))
		data.defaultButton = nullptr;
	if (data.focusView != nullptr && within(data.focusView, view))
		data.focusView = nullptr;
}
