// BCheckBox: a labelled box; Value() is 1 when ticked, 0 when not.
#ifndef TAMSEL_INTERFACE_CHECKBOX_H
#define TAMSEL_INTERFACE_CHECKBOX_H

#include <Control.h>

class BCheckBox : public BControl {
public:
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
