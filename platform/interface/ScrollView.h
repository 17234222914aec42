// BScrollView: a border and scroll bars around one target view.
//
// The scroll view's frame is the target's frame grown by the border and the
// scroll bars; the target becomes its only child.
#ifndef TAMSEL_INTERFACE_SCROLLVIEW_H
#define TAMSEL_INTERFACE_SCROLLVIEW_H

#include <View.h>

class BScrollView : public BView {
public:
	BScrollView(const char* name, BView* target,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = 0,
		bool horizontal = false, bool vertical = false,
		border_style border = B_FANCY_BORDER);
	explicit BScrollView(BMessage* archive);
	virtual ~BScrollView();

	static BArchivable* Instantiate(BMessage* archive);
	// Adds "horizontal", "vertical", "border"; the target is the child.
	status_t Archive(BMessage* into, bool deep = true) const override;

	BView* Target() const;

private:
	void ApplyScrollBars();

	bool fHorizontal;
	bool fVertical;
	border_style fBorder;
};

#endif
