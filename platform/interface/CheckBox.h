// BCheckBox: a labelled box; Value() is 1 when ticked, 0 when not.
#ifndef TAMSEL_INTERFACE_CHECKBOX_H
#define TAMSEL_INTERFACE_CHECKBOX_H

#include <Control.h>

class BCheckBox : public BControl {
public:
	BCheckBox(BRect frame, const char* name, const char* label,
		BMessage* message, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	explicit BCheckBox(BMessage* archive);
	virtual ~BCheckBox();

	static BArchivable* Instantiate(BMessage* archive);

protected:
	void LabelChanged() override;
	// Runs after each SetValue() and during construction. Any value other than B_CONTROL_OFF ticks
	// the box, so 2 shows as ticked while Value() still returns 2.
	void ValueChanged() override;
};

#endif
