// BView: a rectangle of a window, with children drawn inside it.
//
// Every view is backed by one Qt widget. A view owns its children: deleting a
// view deletes its child views, which delete their widgets.
#ifndef TAMSEL_INTERFACE_VIEW_H
#define TAMSEL_INTERFACE_VIEW_H

#include <vector>

#include <GraphicsDefs.h>
#include <Handler.h>
#include <InterfaceDefs.h>
#include <Rect.h>
#include <SupportDefs.h>

class BMessage;
class BWindow;
class QWidget;

class BView : public BHandler {
public:
	BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
	explicit BView(BMessage* archive);
	virtual ~BView();

	static BArchivable* Instantiate(BMessage* archive);
	// Deep archives hold every child view, in order, as "child" fields.
	status_t Archive(BMessage* into, bool deep = true) const override;

	virtual void AttachedToWindow();
	virtual void DetachedFromWindow();

	// The child passes to this view. before: insert in front of that child.
	void AddChild(BView* child, BView* before = nullptr);
	// The child and its subtree pass back to the caller.
	bool RemoveChild(BView* child);
	int32 CountChildren() const;
	BView* ChildAt(int32 index) const;
	BView* Parent() const;
	BWindow* Window() const;
	// This view when it has the name, else the first match among the
	// descendants in tree order (depth first, children in order).
	BView* FindView(const char* name) const;

	BRect Frame() const;  // in the parent's coordinates
	BRect Bounds() const;  // in the view's own coordinates
	void MoveTo(float x, float y);
	void ResizeTo(float width, float height);

	void SetResizingMode(uint32 mode);
	void SetFlags(uint32 flags);

	void SetViewColor(rgb_color color);
	void SetViewColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255)
	{
		SetViewColor(make_color(red, green, blue, alpha));
	}
	rgb_color HighColor() const;

	virtual void Show();
	virtual void Hide();
	bool IsHidden() const;

	virtual void MakeFocus(bool focus = true);
	bool IsFocus() const;

	void SetName(const char* name) override;

	// The text shown while the pointer rests on the view; nullptr or "" for
	// none.
	void SetToolTip(const char* text);

	// The widget behind the view, for code that drives the interface.
	QWidget* Widget() const;

protected:
	// For subclasses that bring their own widget; the view takes it over.
	BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags,
		QWidget* widget);
	BView(BMessage* archive, QWidget* widget);

	// Name, frame, modes, flags, colours and hidden state, without children.
	status_t ArchiveOwnFields(BMessage* into) const;
	// Adds the archived "child" fields as child views.
	void InstantiateChildren(BMessage* archive);
	// Applies the view colour to the widget; subclasses paint inner parts.
	virtual void ApplyColors();

private:
	friend class BWindow;
	friend class BTextControl;  // owns its text view outside the child list
	void Init(BRect frame, uint32 resizingMode, uint32 flags, QWidget* widget);
	void InitFromArchive(BMessage* archive, QWidget* widget);
	void SetAttachedWindow(BWindow* window);
	void NotifyAttached(BWindow* window);
	void NotifyDetached();

	QWidget* fWidget = nullptr;
	BView* fParent = nullptr;
	BWindow* fOwnerWindow =
		nullptr;  // set on the views a window holds directly
	std::vector<BView*> fChildren;
	uint32 fResizingMode = 0;
	uint32 fFlags = 0;
	rgb_color fViewColor = {216, 216, 216, 255};
	rgb_color fHighColor = {0, 0, 0, 255};
	rgb_color fLowColor = {216, 216, 216, 255};
	int32 fHideLevel = 0;
};

#endif
