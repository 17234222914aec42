/*
 * Implements the view tree on top of a parallel tree of Qt widgets. Each view owns one QWidget and
 * its child views, and AddChild and RemoveChild change both trees together. Only a top-level view
 * stores its window; the others find it by walking up the parents, so attach and detach notices
 * must be sent while those links are in place. Archive writes a view and its children into nested
 * messages, from which InitFromArchive and InstantiateChildren rebuild them. Visibility is a
 * counter, not a flag.
 */
#include <View.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <QPalette>
#include <QWidget>

#include <Button.h>
#include <CheckBox.h>
#include <ListView.h>
#include <MenuField.h>
#include <Message.h>
#include <ScrollView.h>
#include <TabView.h>
#include <TextControl.h>
#include <Window.h>

#include "ArchiveFields.h"
#include "QtGlue.h"
#include "WindowData.h"

namespace {

// The most derived class of this layer that the view belongs to.
const char*
archive_class_name(const BView* view)
{
	if (dynamic_cast<const BTextControl*>(view) != nullptr)
		return "BTextControl";
	if (dynamic_cast<const BButton*>(view) != nullptr)
		return "BButton";
	if (dynamic_cast<const BCheckBox*>(view) != nullptr)
		return "BCheckBox";
	if (dynamic_cast<const BTabView*>(view) != nullptr)
		return "BTabView";
	if (dynamic_cast<const BListView*>(view) != nullptr)
		return "BListView";
	if (dynamic_cast<const BScrollView*>(view) != nullptr)
		return "BScrollView";
	if (dynamic_cast<const BMenuField*>(view) != nullptr)
		return "BMenuField";
	// dynamic_cast also matches subclasses, so a class derived from BButton is stored as
	// "BButton"; a view that matches none of the above is stored as a plain BView.
	return "BView";
}

rgb_color
archived_color(const BMessage* archive, const char* name, rgb_color fallback)
{
	rgb_color color;
	return archive->FindColor(name, &color) == B_OK ? color : fallback;
}

}  // namespace

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
	: BView(frame, name, resizingMode, flags, nullptr)
{
}

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags,
	QWidget* widget)
	: BHandler(name)
{
	Init(frame, resizingMode, flags, widget);
}

BView::BView(BMessage* archive)
	: BView(archive, nullptr)
{
	// Only this constructor restores the children by itself. Derived classes use the one that
	// takes a widget and call InstantiateChildren when they are ready, as BScrollView does, or
	// read their own fields, as BTabView does with its pages.
	InstantiateChildren(archive);
}

BView::BView(BMessage* archive, QWidget* widget)
	: BHandler(nullptr)
{
	InitFromArchive(archive, widget);
}

void
BView::Init(BRect frame, uint32 resizingMode, uint32 flags, QWidget* widget)
{
	// The view owns this widget and deletes it in its destructor.
	fWidget = widget != nullptr ? widget : new QWidget;
	fParent = nullptr;
	fOwnerWindow = nullptr;
	fResizingMode = resizingMode;
	fFlags = flags;
	fViewColor = ui_color(B_PANEL_BACKGROUND_COLOR);
	fHighColor = make_color(0, 0, 0);
	fLowColor = ui_color(B_PANEL_BACKGROUND_COLOR);
	fHideLevel = 0;
	fWidget->setObjectName(QString::fromUtf8(Name()));
	fWidget->setGeometry(to_qrect(frame));
	// During construction this runs BView's own version, not an override, which is why
	// BTextControl calls ApplyColors again once its parts exist.
	ApplyColors();
}

void
BView::InitFromArchive(BMessage* archive, QWidget* widget)
{
	BRect frame;
	archive->FindRect("frame", &frame);
	// The name comes before Init, which passes it on to the widget.
	SetName(archived_string(archive, "name").c_str());
	Init(frame,
		uint32(
			archived_int32(archive, "resizing", B_FOLLOW_LEFT | B_FOLLOW_TOP)),
		uint32(archived_int32(archive, "flags", int32(B_WILL_DRAW))), widget);
	// Init has filled in the default colours, and they stay wherever the archive has none.
	fViewColor = archived_color(archive, "view_color", fViewColor);
	fHighColor = archived_color(archive, "high_color", fHighColor);
	fLowColor = archived_color(archive, "low_color", fLowColor);
	ApplyColors();
	if (archived_bool(archive, "hidden", false))
		Hide();
}

void
BView::InstantiateChildren(BMessage* archive)
{
	BMessage childArchive;
	for (int32 i = 0; archive->FindMessage("child", i, &childArchive) == B_OK;
		 i++) {
		BArchivable* object = instantiate_object(&childArchive);
		BView* child = dynamic_cast<BView*>(object);
		// An object that is not a view cannot join the tree, so it is freed and the loop goes on
		// with the next child.
		if (child == nullptr) {
			delete object;
			continue;
		}
		AddChild(child);
	}
}

BView::~BView()
{
	// This must come before the unlinking below, since Window() needs the parent chain. Derived
	// destructors have already run, so this view's own DetachedFromWindow override is no longer
	// called, while those of its children still are.
	if (Window() != nullptr)
		NotifyDetached();
	if (fParent != nullptr) {
		auto& siblings = fParent->fChildren;
		siblings.erase(std::remove(siblings.begin(), siblings.end(), this),
			siblings.end());
		fParent = nullptr;
	} else if (fOwnerWindow != nullptr) {
		auto& top = fOwnerWindow->fWindowData->children;
		top.erase(std::remove(top.begin(), top.end(), this), top.end());
		fOwnerWindow = nullptr;
	}
	// The list is moved out and each child's parent cleared, so that a child's destructor neither
	// edits the list being walked nor sends a second detach notice.
	const std::vector<BView*> children = std::move(fChildren);
	fChildren.clear();
	for (BView* child : children) {
		child->fParent = nullptr;
		delete child;
	}
	// Deleted after the children, because a QWidget deletes its child widgets too and the child
	// views would then free theirs a second time.
	delete fWidget;
}

BArchivable*
BView::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BView"))
		return nullptr;
	return new BView(archive);
}

status_t
BView::ArchiveOwnFields(BMessage* into) const
{
	into->AddString("name", Name());
	into->AddRect("frame", Frame());
	into->AddInt32("resizing", int32(fResizingMode));
	into->AddInt32("flags", int32(fFlags));
	into->AddColor("view_color", fViewColor);
	into->AddColor("high_color", fHighColor);
	into->AddColor("low_color", fLowColor);
	// Only the fact is stored, not the count: a view hidden three times comes back hidden once.
	if (fHideLevel > 0)
		into->AddBool("hidden", true);
	return B_OK;
}

status_t
BView::Archive(BMessage* into, bool deep) const
{
	if (into == nullptr)
		return B_BAD_VALUE;
	into->AddString("class", archive_class_name(this));
	ArchiveOwnFields(into);
	if (!deep)
		return B_OK;
	for (const BView* child : fChildren) {
		BMessage childArchive;
		const status_t status = child->Archive(&childArchive, true);
		if (status != B_OK)
			return status;
		into->AddMessage("child", &childArchive);
	}
	return B_OK;
}

void
BView::AttachedToWindow()
{
}

void
BView::DetachedFromWindow()
{
}

void
BView::AddChild(BView* child, BView* before)
{
	if (child == nullptr || child == this)
		return;
	if (child->fParent != nullptr || child->fOwnerWindow != nullptr) {
		fprintf(stderr, "AddChild: the view \"%s\" already has a parent\n",
			child->Name());
		return;
	}
	// With a null before, or one that is not a child here, find gives end() and the new view is
	// appended.
	const auto position = std::find(fChildren.begin(), fChildren.end(), before);
	// The insertion invalidates position.
	const bool beforeIsChild = before != nullptr && position != fChildren.end();
	fChildren.insert(position, child);
	child->fParent = this;
	// setParent moves a widget to (0, 0) and hides it, so the geometry is put back and the
	// visibility set again from the hide level.
	const QRect geometry = child->fWidget->geometry();
	child->fWidget->setParent(fWidget);
	child->fWidget->setGeometry(geometry);
	// Keeps the widgets' stacking in step with the order of the child list.
	if (beforeIsChild)
		child->fWidget->stackUnder(before->fWidget);
	child->fWidget->setVisible(child->fHideLevel <= 0);
	if (BWindow* window = Window())
		child->NotifyAttached(window);
}

bool
BView::RemoveChild(BView* child)
{
	const auto it = std::find(fChildren.begin(), fChildren.end(), child);
	if (child == nullptr || it == fChildren.end())
		return false;
	// Sent while the child is still linked, because NotifyDetached finds the window through its
	// parents.
	if (Window() != nullptr)
		child->NotifyDetached();
	fChildren.erase(it);
	child->fParent = nullptr;
	const QRect geometry = child->fWidget->geometry();
	// The hide level is left as it was, so a later AddChild shows the view again if it was
	// visible. The caller now owns the child.
	child->fWidget->hide();
	child->fWidget->setParent(nullptr);
	child->fWidget->setGeometry(geometry);
	return true;
}

int32
BView::CountChildren() const
{
	return int32(fChildren.size());
}

BView*
BView::ChildAt(int32 index) const
{
	if (index < 0 || size_t(index) >= fChildren.size())
		return nullptr;
	return fChildren[index];
}

BView*
BView::Parent() const
{
	return fParent;
}

BWindow*
BView::Window() const
{
	const BView* view = this;
	while (view->fParent != nullptr)
		view = view->fParent;
	return view->fOwnerWindow;
}

BView*
BView::FindView(const char* name) const
{
	if (name == nullptr)
		return nullptr;
	// The search tries the view itself first and then goes depth first in child order, so the
	// first of several equal names is found.
	if (strcmp(Name(), name) == 0)
		return const_cast<BView*>(this);
	for (const BView* child : fChildren) {
		if (BView* found = child->FindView(name))
			return found;
	}
	return nullptr;
}

BRect
BView::Frame() const
{
	return to_brect(fWidget->geometry());
}

BRect
BView::Bounds() const
{
	// A frame of (10, 20, 110, 70) gives bounds of (0, 0, 100, 50).
	const BRect frame = Frame();
	return BRect(0, 0, frame.Width(), frame.Height());
}

void
BView::MoveTo(float x, float y)
{
	fWidget->move(to_pixels(x), to_pixels(y));
}

void
BView::ResizeTo(float width, float height)
{
	// A width of 99 covers 100 pixels, as both edge columns count; a width of -1 or less gives 0
	// pixels.
	fWidget->resize(std::max(0, to_pixels(width) + 1),
		std::max(0, to_pixels(height) + 1));
}

void
BView::SetResizingMode(uint32 mode)
{
	fResizingMode = mode;
}
void
BView::SetFlags(uint32 flags)
{
	fFlags = flags;
}

void
BView::SetViewColor(rgb_color color)
{
	fViewColor = color;
	ApplyColors();
}

rgb_color
BView::HighColor() const
{
	return fHighColor;
}

void
BView::ApplyColors()
{
	QPalette palette = fWidget->palette();
	const bool transparent = fViewColor == B_TRANSPARENT_COLOR;
	// A transparent view keeps its palette's background colours and turns off the fill below, so
	// its parent shows through.
	if (!transparent) {
		palette.setColor(QPalette::Window, to_qcolor(fViewColor));
		palette.setColor(QPalette::Button, to_qcolor(fViewColor));
	}
	set_live_color(palette, QPalette::WindowText, to_qcolor(fHighColor));
	set_live_color(palette, QPalette::ButtonText, to_qcolor(fHighColor));
	fWidget->setPalette(palette);
	fWidget->setAutoFillBackground(!transparent);
}

void
BView::Show()
{
	// Calls are counted: after two Hide calls the widget returns only with the second Show. Extra
	// Show calls on a visible view do nothing, so the level does not drop below 0.
	if (fHideLevel > 0 && --fHideLevel == 0)
		fWidget->show();
}

void
BView::Hide()
{
	if (fHideLevel++ == 0)
		fWidget->hide();
}

bool
BView::IsHidden() const
{
	return fHideLevel > 0;
}

void
BView::MakeFocus(bool focus)
{
	BWindow* window = Window();
	if (focus) {
		if (window != nullptr)
			window->fWindowData->focusView = this;
		fWidget->setFocus(Qt::OtherFocusReason);
	} else {
		// Cleared only if this view holds the focus, so that giving it up does not wipe out
		// another view's entry.
		if (window != nullptr && window->fWindowData->focusView == this)
			window->fWindowData->focusView = nullptr;
		fWidget->clearFocus();
	}
}

bool
BView::IsFocus() const
{
	const BWindow* window = Window();
	return window != nullptr && window->CurrentFocus() == this;
}

void
BView::SetName(const char* name)
{
	BHandler::SetName(name);
	if (fWidget != nullptr)
		fWidget->setObjectName(QString::fromUtf8(Name()));
}

void
BView::SetToolTip(const char* text)
{
	fWidget->setToolTip(to_qstring(text));
}

QWidget*
BView::Widget() const
{
	return fWidget;
}

void
BView::NotifyAttached(BWindow* window)
{
	// The view is registered as a handler before its hook runs, and a parent is notified before
	// its children.
	window->AddHandler(this);
	AttachedToWindow();
	for (BView* child : fChildren)
		child->NotifyAttached(window);
}

void
BView::NotifyDetached()
{
	// Runs in the opposite order to NotifyAttached: children first, then the hook while the view
	// is still registered, and the handler is removed last.
	for (BView* child : fChildren)
		child->NotifyDetached();
	DetachedFromWindow();
	if (BWindow* window = Window())
		window->ViewRemoved(this);
	if (Looper() != nullptr)
		Looper()->RemoveHandler(this);
}
