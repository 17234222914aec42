/*
 * Trimming cuts the leading and trailing runs of spaces in place; tabs and line ends stay.
 */
#include "StringEx.h"

void
TStringEx::Trim()
{
	TrimLeft();
	TrimRight();
}

void
TStringEx::TrimLeft()
{
	int32 blanks = 0;
	while (blanks < Length() && ByteAt(blanks) == ' ')
		blanks++;
	Remove(0, blanks);
}

void
TStringEx::TrimRight()
{
	int32 end = Length();
	while (end > 0 && ByteAt(end - 1) == ' ')
		end--;
	Truncate(end);
}
