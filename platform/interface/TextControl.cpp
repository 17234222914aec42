/*
 * Combines a QLabel and a BTextView inside one control widget. The constructor reads the archived
 * values and Build creates both parts, connects the entry's signals to Invoke, and finishes with
 * alignment, colours and layout. Text and focus calls are passed on to the text view, while the
 * divider and alignments are kept in Parts so that Archive can write them back. Layout divides the
 * width at the divider and runs again whenever the label changes.
 */
#include <TextControl.h>

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <Message.h>
#include <Window.h>

#include "ArchiveFields.h"
#include "QtGlue.h"

namespace {

const float kLabelGap = 4;

}  // namespace

struct BTextControl::Parts {
	std::unique_ptr<BTextView> text;
	QLabel* label = nullptr;
	float divider = 0;
	alignment labelAlign = B_ALIGN_LEFT;
	alignment textAlign = B_ALIGN_LEFT;
	std::unique_ptr<BMessage> modification;
};

BTextControl::BTextControl(BMessage* archive)
	: BControl(archive, new QWidget),
	  fParts(new Parts)
{
	// Build aligns and lays out with these values, so they are read first. The byte limit and
	// hidden typing act on the text view, which exists only after Build.
	fParts->divider = archived_number(archive, "divider", Bounds().Width() / 2);
	fParts->labelAlign = archived_enum(archive, "label_align", B_ALIGN_LEFT,
		B_ALIGN_CENTER);
	fParts->textAlign = archived_enum(archive, "text_align", B_ALIGN_LEFT,
		B_ALIGN_CENTER);
	Build(archived_string(archive, "text").c_str());
	fParts->text->SetMaxBytes(archived_int32(archive, "max_bytes", 0));
	fParts->text->HideTyping(archived_bool(archive, "hide_typing", false));
	EnabledChanged();
}

BTextControl::~BTextControl()
{
	// The text view goes first: its widget lives inside this control's.
	fParts->text.reset();
}

void
BTextControl::Build(const char* initialText)
{
	Parts& parts = *fParts;
	parts.label = new QLabel(Widget());
	parts.text.reset(new BTextView(BRect(0, 0, 0, 0), "_input_",
		B_FOLLOW_LEFT_RIGHT, B_WILL_DRAW | B_NAVIGABLE));
	BView* textView = parts.text.get();
	// Setting fParent without AddChild lets Window() reach the window through this control, yet
	// keeps the entry out of fChildren, so it is not archived as a child.
	textView->fParent = this;
	textView->Widget()->setParent(Widget());
	textView->Widget()->show();
	parts.text->SetText(initialText);

	QLineEdit* edit = static_cast<QLineEdit*>(textView->Widget());
	// Qt emits textEdited for the user's edits only, so a call to SetText does not send the
	// modification message.
	QObject::connect(edit, &QLineEdit::textEdited, [this] {
		BMessage* modification = fParts->modification.get();
		if (modification != nullptr)
			Invoke(modification);
	});
	QObject::connect(edit, &QLineEdit::returnPressed, [this] {
		if (Message() != nullptr)
			Invoke();
	});
	LabelChanged();
	SetAlignment(parts.labelAlign, parts.textAlign);
	// Virtual calls made by the base constructors do not reach this class, so the label gets its
	// colours here.
	ApplyColors();
	Layout();
}

void
BTextControl::Layout()
{
	const BRect bounds = Bounds();
	// Only this local copy is limited to the control's width; Archive stores the divider as it was
	// given.
	const float divider = std::max(0.0f,
		std::min(fParts->divider, bounds.Width()));
	// The label keeps clear of the entry box by the gap, but takes what its
	// text needs of the gap: a label that fits beside the box is never cut.
	// Both fill the control's height, so the label's text is centred on the
	// box.
	QLabel* label = fParts->label;
	const float needed = float(drawn_text_width(label, label->text()));
	// With the divider at 80 the label is normally 76 wide. A text that needs 78 gets 78, and one
	// that needs 100 is held to 79, so the label always ends before the entry.
	const float width = std::min(std::max(divider - kLabelGap, needed),
		divider - 1);
	label->setGeometry(to_qrect(BRect(0, 0, width - 1, bounds.Height())));
	label->setVisible(divider >= 1);
	fParts->text->Widget()->setGeometry(
		to_qrect(BRect(divider, 0, bounds.Width(), bounds.Height())));
}

BArchivable*
BTextControl::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BTextControl"))
		return nullptr;
	return new BTextControl(archive);
}

status_t
BTextControl::Archive(BMessage* into, bool deep) const
{
	const status_t status = BControl::Archive(into, deep);
	if (status != B_OK)
		return status;
	into->AddString("text", Text());
	into->AddFloat("divider", fParts->divider);
	into->AddInt32("label_align", fParts->labelAlign);
	into->AddInt32("text_align", fParts->textAlign);
	into->AddInt32("max_bytes", fParts->text->MaxBytes());
	into->AddBool("hide_typing", fParts->text->IsTypingHidden());
	return B_OK;
}

void
BTextControl::SetText(const char* text)
{
	fParts->text->SetText(text);
}

const char*
BTextControl::Text() const
{
	return fParts->text->Text();
}

float
BTextControl::Divider() const
{
	return fParts->divider;
}

void
BTextControl::SetAlignment(alignment forLabel, alignment forText)
{
	fParts->labelAlign = forLabel;
	fParts->textAlign = forText;
	fParts->label->setAlignment(to_qalignment(forLabel));
	fParts->text->SetAlignment(forText);
}

BTextView*
BTextControl::TextView() const
{
	return fParts->text.get();
}

void
BTextControl::MakeFocus(bool focus)
{
	fParts->text->MakeFocus(focus);
}

void
BTextControl::LabelChanged()
{
	// Until Build has made the label there is nothing to update; Build calls this method once both
	// parts exist.
	if (!fParts || fParts->label == nullptr)
		return;
	fParts->label->setText(to_qstring(Label()));
	// Layout places the label and the entry together, so it has to wait for the text view.
	if (fParts->text)
		Layout();
}

void
BTextControl::EnabledChanged()
{
	BControl::EnabledChanged();
}

void
BTextControl::ApplyColors()
{
	BControl::ApplyColors();
	if (fParts && fParts->label != nullptr) {
		QPalette palette = fParts->label->palette();
		set_live_color(palette, QPalette::WindowText, to_qcolor(HighColor()));
		fParts->label->setPalette(palette);
	}
}
