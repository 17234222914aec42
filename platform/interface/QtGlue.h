// Conversions between the layer's types and Qt's.
#ifndef TAMSEL_INTERFACE_QTGLUE_H
#define TAMSEL_INTERFACE_QTGLUE_H

#include <algorithm>
#include <cmath>

#include <QColor>
#include <QFontMetricsF>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QWidget>

#include <GraphicsDefs.h>
#include <InterfaceDefs.h>
#include <Rect.h>

// A coordinate in whole pixels. A damaged archive may give any float, so it
// is kept within what a widget can have (NaN counts as 0).
inline int
to_pixels(float value)
{
	constexpr float kLimit = 16777215.0f;  // the largest widget size
	if (std::isnan(value))
		return 0;
	return int(std::lround(std::clamp(value, -kLimit, kLimit)));
}

// Inclusive edges: BRect(0, 0, 9, 9) is a 10 x 10 widget.
inline QRect
to_qrect(BRect rect)
{
	const int left = to_pixels(rect.left);
	const int top = to_pixels(rect.top);
	const int width = std::max(0, to_pixels(rect.right - rect.left) + 1);
	const int height = std::max(0, to_pixels(rect.bottom - rect.top) + 1);
	return QRect(left, top, width, height);
}

inline BRect
to_brect(const QRect& rect)
{
	return BRect(rect.x(), rect.y(), rect.x() + rect.width() - 1,
		rect.y() + rect.height() - 1);
}

inline QColor
to_qcolor(rgb_color color)
{
	return QColor(color.red, color.green, color.blue, color.alpha);
}

// Sets a colour for an enabled widget only (active and inactive window):
// Qt's disabled group keeps its own, greyed colours.
inline void
set_live_color(QPalette& palette, QPalette::ColorRole role, const QColor& color)
{
	palette.setColor(QPalette::Active, role, color);
	palette.setColor(QPalette::Inactive, role, color);
}

inline QString
to_qstring(const char* text)
{
	return QString::fromUtf8(text != nullptr ? text : "");
}

// The width in whole pixels that the widget draws the text with in its own
// font: the advance, or further where a glyph's ink reaches beyond it.
inline int
drawn_text_width(const QWidget* widget, const QString& text)
{
	const QFontMetricsF metrics(widget->font());
	return int(std::ceil(std::max(metrics.horizontalAdvance(text),
		metrics.boundingRect(text).right())));
}

inline Qt::Alignment
to_qalignment(alignment align)
{
	switch (align) {
	case B_ALIGN_RIGHT:
		return Qt::AlignRight | Qt::AlignVCenter;
	case B_ALIGN_CENTER:
		return Qt::AlignHCenter | Qt::AlignVCenter;
	case B_ALIGN_LEFT:
		break;
	}
	return Qt::AlignLeft | Qt::AlignVCenter;
}

#endif
