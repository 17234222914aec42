/*
 * Holds the label, value and enabled state that controls share and archives them with the
 * invocation message. Setters store the new state first and then call a hook, in which a subclass
 * updates its widget from the stored state. Invoke stamps a copy of the message and sends it to
 * the target or, without one, to the window.
 */
#include <Control.h>

#include <QWidget>

#include <Message.h>
#include <OS.h>
#include <Window.h>

#include "ArchiveFields.h"
#include "InvocationTarget.h"

BControl::BControl(BMessage* archive, QWidget* widget)
	: BView(archive, widget),
	  BInvoker(),
	  fLabel(archived_string(archive, "label")),
	  fValue(archived_int32(archive, "value", 0)),
	  fEnabled(archived_bool(archive, "enabled", true))
{
	// The invoker takes ownership of its message, so it gets a heap copy rather than this local
	// one.
	BMessage message;
	if (archive->FindMessage("message", &message) == B_OK)
		SetMessage(new BMessage(message));
}

BControl::~BControl()
{
}

status_t
BControl::Archive(BMessage* into, bool deep) const
{
	const status_t status = BView::Archive(into, deep);
	if (status != B_OK)
		return status;
	into->AddString("label", Label());
	into->AddInt32("value", fValue);
	into->AddBool("enabled", fEnabled);
	if (Message() != nullptr)
		into->AddMessage("message", Message());
	return B_OK;
}

void
BControl::SetLabel(const char* label)
{
	// A null label becomes an empty one, so Label() always has a string to return.
	fLabel = label != nullptr ? label : "";
	LabelChanged();
}

const char*
BControl::Label() const
{
	return fLabel.c_str();
}

void
BControl::SetValue(int32 value)
{
	fValue = value;
	ValueChanged();
}

int32
BControl::Value() const
{
	return fValue;
}

void
BControl::SetEnabled(bool enabled)
{
	fEnabled = enabled;
	EnabledChanged();
}

bool
BControl::IsEnabled() const
{
	return fEnabled;
}

void
BControl::EnabledChanged()
{
	Widget()->setEnabled(fEnabled);
}

status_t
BControl::Invoke(BMessage* message)
{
	// Stamping a copy keeps the time and source fields out of the control's own message, which can
	// then be sent again.
	BMessage copy;
	if (!stamped_invocation(*this, message, this, &copy))
		return B_BAD_VALUE;
	return send_invocation(*this, Window(), copy);
}
