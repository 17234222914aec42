// BButton: a push button; clicking it invokes its message.
#ifndef TAMSEL_INTERFACE_BUTTON_H
#define TAMSEL_INTERFACE_BUTTON_H

#include <Control.h>

class BButton : public BControl {
public:
	explicit BButton(BMessage* archive);
	virtual ~BButton();

	static BArchivable* Instantiate(BMessage* archive);
	// Adds "default" (bool) when the button is its window's default button.
	status_t Archive(BMessage* into, bool deep = true) const override;

	// The default button is pressed by Enter anywhere in its window. A button
	// made default before it is in a window becomes default when added.
	virtual void MakeDefault(bool isDefault);
	bool IsDefault() const;

	void AttachedToWindow() override;
	void DetachedFromWindow() override;

protected:
	void LabelChanged() override;

private:
	bool fWantsDefault;
};

#endif
