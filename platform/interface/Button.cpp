/*
 * Wraps a QPushButton as a control and ties it to its window's idea of a default button. A click
 * runs Invoke, which the base class turns into a message. While the button is in a window, the
 * window decides whether it is the default; outside one, fWantsDefault holds the wish until
 * AttachedToWindow hands it over.
 */
#include <Button.h>

#include <QPushButton>

#include <Message.h>
#include <Window.h>

#include "ArchiveFields.h"
#include "QtGlue.h"

namespace {

QPushButton*
make_button(BButton* button)
{
	QPushButton* widget = new QPushButton;
	// Qt gives buttons in dialogs auto-default behaviour, which would let focus alone change the
	// button Enter presses.
	widget->setAutoDefault(false);
	QObject::connect(widget, &QPushButton::clicked,
		[button] { button->Invoke(); });
	return widget;
}

}  // namespace

BButton::BButton(BMessage* archive)
	: BControl(archive, make_button(this)),
	  fWantsDefault(archived_bool(archive, "default", false))
{
	// These hooks run here because a virtual call made in the base constructor would not reach
	// this class's LabelChanged.
	LabelChanged();
	EnabledChanged();
}

BButton::~BButton()
{
}

BArchivable*
BButton::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BButton"))
		return nullptr;
	return new BButton(archive);
}

status_t
BButton::Archive(BMessage* into, bool deep) const
{
	const status_t status = BControl::Archive(into, deep);
	// For a button without a window, IsDefault answers with the wish, so that is archived too.
	if (status == B_OK && IsDefault())
		into->AddBool("default", true);
	return status;
}

void
BButton::MakeDefault(bool isDefault)
{
	fWantsDefault = isDefault;
	static_cast<QPushButton*>(Widget())->setDefault(isDefault);
	BWindow* window = Window();
	if (window == nullptr)
		return;
	// The window is told only when its state differs: clearing a button that is not the default
	// leaves another default button alone.
	if (isDefault && window->DefaultButton() != this)
		window->SetDefaultButton(this);
	else if (!isDefault && window->DefaultButton() == this)
		window->SetDefaultButton(nullptr);
}

bool
BButton::IsDefault() const
{
	const BWindow* window = Window();
	return window != nullptr ? window->DefaultButton() == this : fWantsDefault;
}

void
BButton::AttachedToWindow()
{
	if (fWantsDefault)
		Window()->SetDefaultButton(this);
}

void
BButton::DetachedFromWindow()
{
	BWindow* window = Window();
	if (window != nullptr && window->DefaultButton() == this) {
		window->SetDefaultButton(nullptr);
		// Keeps its wish for the next window it joins.
		fWantsDefault = true;
	}
}

void
BButton::LabelChanged()
{
	static_cast<QPushButton*>(Widget())->setText(to_qstring(Label()));
}
