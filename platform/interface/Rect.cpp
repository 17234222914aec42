/*
 * Moves each edge inward in place; negative amounts enlarge the rectangle.
 */
#include <Rect.h>

#include <cmath>

BRect&
BRect::InsetBy(float dx, float dy)
{
	left += dx;
	right -= dx;
	top += dy;
	bottom -= dy;
	return *this;
}
