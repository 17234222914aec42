/*
 * Wraps a QCheckBox as a control whose value follows the tick. A user's click goes through
 * SetValue and then Invoke, while a SetValue from code comes back through ValueChanged to the
 * widget and sends nothing.
 */
#include <CheckBox.h>

#include <QCheckBox>

#include <Message.h>

#include "QtGlue.h"

namespace {

QCheckBox*
make_check_box(BCheckBox* box)
{
	// Connects to clicked, which setChecked does not emit, so ValueChanged cannot set off a second
	// invocation.
	QCheckBox* widget = new QCheckBox;
	// A click by the user changes the value first, then invokes.
	QObject::connect(widget, &QCheckBox::clicked, [box](bool checked) {
		box->SetValue(checked ? B_CONTROL_ON : B_CONTROL_OFF);
		if (box->Message() != nullptr)
			box->Invoke();
	});
	return widget;
}

}  // namespace

BCheckBox::BCheckBox(BMessage* archive)
	: BControl(archive, make_check_box(this))
{
	LabelChanged();
	ValueChanged();
	EnabledChanged();
}

BCheckBox::~BCheckBox()
{
}

BArchivable*
BCheckBox::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BCheckBox"))
		return nullptr;
	return new BCheckBox(archive);
}

void
BCheckBox::LabelChanged()
{
	static_cast<QCheckBox*>(Widget())->setText(to_qstring(Label()));
}

void
BCheckBox::ValueChanged()
{
	// Any value but 0 shows as ticked: an archived 5 ticks the box, and Value() still returns 5.
	static_cast<QCheckBox*>(Widget())->setChecked(Value() != B_CONTROL_OFF);
}
