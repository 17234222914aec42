// TStringEx: a BString that can trim blanks (the space character alone) from
// its ends.
#ifndef TAMSEL_SERVER_STRINGEX_H
#define TAMSEL_SERVER_STRINGEX_H

#include "String.h"
#include "SupportDefs.h"

class TStringEx : public BString {
public:
	TStringEx() = default;
	TStringEx(const char* text)
		: BString(text)
	{
	}
	TStringEx(const char* text, int32 maxLength)
		: BString(text, maxLength)
	{
	}
	TStringEx(const BString& other)
		: BString(other)
	{
	}

	using BString::operator=;

	void Trim();
	void TrimLeft();
	void TrimRight();
};

#endif
