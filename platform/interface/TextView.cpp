#include <TextView.h>

#include <cstring>
#include <limits>

#include <QLineEdit>
#include <QPalette>

#include "QtGlue.h"

namespace {

QLineEdit*
line_edit(const BView* view)
{
	return static_cast<QLineEdit*>(view->Widget());
}

}  // namespace

BTextView::BTextView(BRect frame, const char* name, uint32 resizingMode,
	uint32 flags)
	: BView(frame, name, resizingMode, flags, new QLineEdit),
	  fMaxBytes(0)
{
	line_edit(this)->setMaxLength(std::numeric_limits<int>::max());
	SetViewColor(B_TRANSPARENT_COLOR);
}

BTextView::~BTextView()
{
}

void
BTextView::HideTyping(bool enabled)
{
	line_edit(this)->setEchoMode(
		enabled ? QLineEdit::Password : QLineEdit::Normal);
}

bool
BTextView::IsTypingHidden() const
{
	return line_edit(this)->echoMode() == QLineEdit::Password;
}

void
BTextView::SetText(const char* text)
{
	std::string value = text != nullptr ? text : "";
	if (fMaxBytes > 0 && value.size() > size_t(fMaxBytes))
		value.resize(size_t(fMaxBytes));
	line_edit(this)->setText(QString::fromStdString(value));
	// Bytes that are not UTF-8 do not survive the way through Qt: keep them,
	// so that a value that was only shown is handed back unchanged.
	fSetShown = line_edit(this)->text().toStdString();
	fSetBytes = std::move(value);
}

const char*
BTextView::Text() const
{
	std::string now = line_edit(this)->text().toStdString();
	if (now == fSetShown)
		now = fSetBytes;
	// The pointer stays valid while the text stays the same.
	if (now != fTextCache)
		fTextCache = std::move(now);
	return fTextCache.c_str();
}

void
BTextView::SetAlignment(alignment flag)
{
	line_edit(this)->setAlignment(to_qalignment(flag));
}

void
BTextView::SetMaxBytes(int32 max)
{
	// Qt counts characters; the limit here is the usual case of ASCII text.
	fMaxBytes = max > 0 ? max : 0;
	line_edit(this)->setMaxLength(
		fMaxBytes > 0 ? fMaxBytes : std::numeric_limits<int>::max());
}

int32
BTextView::MaxBytes() const
{
	return fMaxBytes;
}

void
BTextView::SelectAll()
{
	line_edit(this)->selectAll();
}

void
BTextView::MakeFocus(bool focus)
{
	BView::MakeFocus(focus);
	// Taking the focus selects the whole text, so that typing replaces it.
	if (focus)
		SelectAll();
}

void
BTextView::ApplyColors()
{
	// The entry itself is white with black text whatever the view colour.
	QPalette palette = Widget()->palette();
	set_live_color(palette, QPalette::Base,
		to_qcolor(ui_color(B_DOCUMENT_BACKGROUND_COLOR)));
	set_live_color(palette, QPalette::Text, to_qcolor(HighColor()));
	Widget()->setPalette(palette);
	Widget()->setAutoFillBackground(false);
}
