// Rectangles in view coordinates. A rectangle's edges are inclusive:
// BRect(0, 0, 9, 9) covers ten by ten pixels and has Width() 9.
#ifndef TAMSEL_INTERFACE_RECT_H
#define TAMSEL_INTERFACE_RECT_H

#include <SupportDefs.h>

class BRect {
public:
	float left;
	float top;
	float right;
	float bottom;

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

	float Width() const { return right - left; }
	float Height() const { return bottom - top; }

	BRect& InsetBy(float dx, float dy);

	bool operator==(const BRect& other) const
	{
		return left == other.left && top == other.top && right == other.right
			&& bottom == other.bottom;
	}
};

#endif
