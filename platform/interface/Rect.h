// Points and rectangles in view coordinates. A rectangle's edges are inclusive:
// BRect(0, 0, 9, 9) covers ten by ten pixels and has Width() 9.
#ifndef TAMSEL_INTERFACE_RECT_H
#define TAMSEL_INTERFACE_RECT_H

#include <SupportDefs.h>

class BPoint {
public:
	float x;
	float y;

	BPoint()
		: x(0),
		  y(0)
	{
	}
	BPoint(float x_, float y_)
		: x(x_),
		  y(y_)
	{
	}

	bool operator==(const BPoint& other) const
	{
		// The comparison is exact, with no tolerance for rounding.
		return x == other.x && y == other.y;
	}
	bool operator!=(const BPoint& other) const { return !(*this == other); }
};

class BRect {
public:
	float left;
	float top;
	float right;
	float bottom;

	// The default rectangle is empty: right lies before left, so IsValid() is false and Width() is
	// -1. BRect(0, 0, 0, 0), by contrast, is valid and covers one pixel.
	BRect()
		: left(0),
		  top(0),
		  right(-1),
		  bottom(-1)
	{
	}
	BRect(float l, float t, float r, float b)
		: left(l),
		  top(t),
		  right(r),
		  bottom(b)
	{
	}
	BRect(BPoint leftTop, BPoint rightBottom)
		: left(leftTop.x),
		  top(leftTop.y),
		  right(rightBottom.x),
		  bottom(rightBottom.y)
	{
	}

	// This is the distance between inclusive edges, so a pixel count needs one more: edges 10 and
	// 19 give 9 for ten pixels.
	float Width() const { return right - left; }
	float Height() const { return bottom - top; }
	bool IsValid() const { return left <= right && top <= bottom; }

	BPoint LeftTop() const { return BPoint(left, top); }
	BPoint RightBottom() const { return BPoint(right, bottom); }

	void Set(float l, float t, float r, float b)
	{
		left = l;
		top = t;
		right = r;
		bottom = b;
	}
	// Returns this rectangle, changed, so that calls can be chained.
	BRect& InsetBy(float dx, float dy);

	bool operator==(const BRect& other) const
	{
		return left == other.left && top == other.top && right == other.right
			&& bottom == other.bottom;
	}
	bool operator!=(const BRect& other) const { return !(*this == other); }
};

#endif
