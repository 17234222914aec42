// BControl: a view with a label, a value and a message it sends when used.
// Without a target of its own, a control sends to its window.
#ifndef TAMSEL_INTERFACE_CONTROL_H
#define TAMSEL_INTERFACE_CONTROL_H

#include <string>

#include <Invoker.h>
#include <View.h>

class BControl : public BView, public BInvoker {
public:
	virtual ~BControl();

	status_t Archive(BMessage* into, bool deep = true) const override;

	virtual void SetLabel(const char* label);
	const char* Label() const;
	virtual void SetValue(int32 value);
	int32 Value() const;
	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const;

	// Adds "when" (int64) and "source" (this control as a BView*) to the message sent.
	status_t Invoke(BMessage* message = nullptr) override;

protected:
	BControl(BMessage* archive, QWidget* widget);

	// Bring the widget in line after a change.
	virtual void LabelChanged() {}
	virtual void ValueChanged() {}
	virtual void EnabledChanged();

private:
	std::string fLabel;
	int32 fValue;
	bool fEnabled;
};

#endif
