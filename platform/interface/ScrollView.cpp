/*
 * Puts a border and scroll bars around a single target view. The constructors compute the frame or
 * read it from an archive, add the target, and then call ApplyScrollBars, which needs the target
 * in place as child 0. If the target's widget is a QAbstractScrollArea, each new bar is linked
 * with the area's own hidden bar in both directions, so either can move the other.
 */
#include <ScrollView.h>

#include <QAbstractScrollArea>
#include <QFrame>
#include <QScrollBar>

#include <Message.h>

#include "ArchiveFields.h"
#include "QtGlue.h"

namespace {

float
border_width(border_style border)
{
	switch (border) {
	case B_FANCY_BORDER:
		return 2;
	case B_PLAIN_BORDER:
		return 1;
	case B_NO_BORDER:
		break;
	}
	return 0;
}

// A target at (10, 10, 110, 60) with a fancy border grows to (8, 8, 112, 62); a vertical bar then
// adds B_V_SCROLL_BAR_WIDTH to the right edge, and a horizontal one adds its height to the bottom.
// A null target counts as (0, 0, 0, 0).
BRect
scroll_frame(BView* target, bool horizontal, bool vertical, border_style border)
{
	BRect frame = target != nullptr ? target->Frame() : BRect(0, 0, 0, 0);
	const float inset = border_width(border);
	frame.InsetBy(-inset, -inset);
	if (vertical)
		frame.right += B_V_SCROLL_BAR_WIDTH;
	if (horizontal)
		frame.bottom += B_H_SCROLL_BAR_HEIGHT;
	return frame;
}

QFrame*
make_frame(border_style border)
{
	QFrame* frame = new QFrame;
	switch (border) {
	case B_FANCY_BORDER:
		frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
		break;
	case B_PLAIN_BORDER:
		frame->setFrameStyle(QFrame::Box | QFrame::Plain);
		break;
	case B_NO_BORDER:
		frame->setFrameStyle(QFrame::NoFrame);
		break;
	}
	frame->setLineWidth(1);
	return frame;
}

// The scroll view's bar follows the target's own (hidden) bar and drives it.
void
couple_scroll_bars(QScrollBar* inner, QScrollBar* bar)
{
	QObject::connect(inner, &QScrollBar::rangeChanged, bar,
		&QScrollBar::setRange);
	// This link and the next form a loop that ends by itself, because QScrollBar emits
	// valueChanged only when the value really changes.
	QObject::connect(inner, &QScrollBar::valueChanged, bar,
		&QScrollBar::setValue);
	QObject::connect(bar, &QScrollBar::valueChanged, inner,
		&QScrollBar::setValue);
	// rangeChanged reports later changes only, so the present range is copied by hand.
	bar->setRange(inner->minimum(), inner->maximum());
}

}  // namespace

BScrollView::BScrollView(const char* name, BView* target, uint32 resizingMode,
	uint32 flags, bool horizontal, bool vertical, border_style border)
	: BView(scroll_frame(target, horizontal, vertical, border), name,
		resizingMode, flags, make_frame(border)),
	  fHorizontal(horizontal),
	  fVertical(vertical),
	  fBorder(border)
{
	if (target != nullptr) {
		const float inset = border_width(border);
		// The base constructor has already used the target's old frame, so the target can now move
		// to its place inside the border.
		target->MoveTo(inset, inset);
		AddChild(target);
	}
	ApplyScrollBars();
}

// The border is read twice because the frame widget must exist before BView is constructed, while
// fBorder can be set only afterwards.
BScrollView::BScrollView(BMessage* archive)
	: BView(archive,
		make_frame(
			archived_enum(archive, "border", B_FANCY_BORDER, B_NO_BORDER))),
	  fHorizontal(archived_bool(archive, "horizontal", false)),
	  fVertical(archived_bool(archive, "vertical", false)),
	  fBorder(archived_enum(archive, "border", B_FANCY_BORDER, B_NO_BORDER))
{
	InstantiateChildren(archive);
	ApplyScrollBars();
}

BScrollView::~BScrollView()
{
}

BArchivable*
BScrollView::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BScrollView"))
		return nullptr;
	return new BScrollView(archive);
}

status_t
BScrollView::Archive(BMessage* into, bool deep) const
{
	// A null message fails here, before the fields below would be added to it.
	const status_t status = BView::Archive(into, deep);
	if (status != B_OK)
		return status;
	into->AddBool("horizontal", fHorizontal);
	into->AddBool("vertical", fVertical);
	into->AddInt32("border", fBorder);
	return B_OK;
}

BView*
BScrollView::Target() const
{
	return ChildAt(0);
}

// A target that scrolls by itself (a list) hides its own bars; the scroll
// view's bars, beside it, drive the target's.
void
BScrollView::ApplyScrollBars()
{
	BView* target = Target();
	QAbstractScrollArea* area = target != nullptr
		? qobject_cast<QAbstractScrollArea*>(target->Widget())
		: nullptr;
	const BRect bounds = Bounds();
	const float inset = border_width(fBorder);
	if (area != nullptr) {
		area->setFrameStyle(QFrame::NoFrame);
		area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
		area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	}
	if (fVertical) {
		// The bar is a child of this view's widget and is deleted with it.
		QScrollBar* bar = new QScrollBar(Qt::Vertical, Widget());
		// With bounds.right 120 and a border of 2, the bar runs from 119 - B_V_SCROLL_BAR_WIDTH to
		// 118. It ends above the horizontal bar when there is one, which leaves the corner free.
		bar->setGeometry(
			to_qrect(BRect(bounds.right - inset - B_V_SCROLL_BAR_WIDTH + 1,
				inset, bounds.right - inset,
				bounds.bottom - inset
					- (fHorizontal ? B_H_SCROLL_BAR_HEIGHT : 0))));
		if (area != nullptr) {
			couple_scroll_bars(area->verticalScrollBar(), bar);
			bar->setPageStep(area->verticalScrollBar()->pageStep());
		}
		bar->show();
	}
	if (fHorizontal) {
		QScrollBar* bar = new QScrollBar(Qt::Horizontal, Widget());
		bar->setGeometry(to_qrect(
			BRect(inset, bounds.bottom - inset - B_H_SCROLL_BAR_HEIGHT + 1,
				bounds.right - inset - (fVertical ? B_V_SCROLL_BAR_WIDTH : 0),
				bounds.bottom - inset)));
		if (area != nullptr)
			couple_scroll_bars(area->horizontalScrollBar(), bar);
		bar->show();
	}
}
