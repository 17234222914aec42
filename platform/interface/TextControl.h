// BTextControl: a label left of a one-line text entry. The entry starts at
// the divider (in the control's own coordinates).
#ifndef TAMSEL_INTERFACE_TEXTCONTROL_H
#define TAMSEL_INTERFACE_TEXTCONTROL_H

#include <memory>

#include <Control.h>
#include <TextView.h>

class BTextControl : public BControl {
public:
	explicit BTextControl(BMessage* archive);
	virtual ~BTextControl();

	static BArchivable* Instantiate(BMessage* archive);
	// Adds "text", "divider", "label_align", "text_align", "max_bytes",
	// "hide_typing".
	status_t Archive(BMessage* into, bool deep = true) const override;

	virtual void SetText(const char* text);
	const char* Text() const;
	float Divider() const;
	void SetAlignment(alignment forLabel, alignment forText);
	BTextView* TextView() const;

	void MakeFocus(bool focus = true) override;

protected:
	void LabelChanged() override;
	void EnabledChanged() override;
	void ApplyColors() override;

private:
	void Build(const char* initialText);
	void Layout();

	struct Parts;
	std::unique_ptr<Parts> fParts;
};

#endif
