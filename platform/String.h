// BString: a growable byte string that always holds a terminating NUL.
// Lengths and offsets are in bytes; no character set is assumed.
#ifndef TAMSEL_PLATFORM_STRING_H
#define TAMSEL_PLATFORM_STRING_H

#include "SupportDefs.h"

#include <string>

class BString {
public:
	BString();
	BString(const char* text);
	// At most maxLength bytes of text, fewer when a NUL comes first.
	BString(const char* text, int32 maxLength);
	BString(const BString& other);
	~BString();

	// Never null: an empty string gives "".
	const char* String() const { return fData.c_str(); }
	int32 Length() const { return static_cast<int32>(fData.size()); }
	bool IsEmpty() const { return fData.empty(); }
	int32 CountChars() const { return Length(); }

	BString& operator=(const BString& other);
	BString& operator=(const char* text);

	BString& SetTo(const char* text);
	BString& Adopt(BString& from);

	BString& Append(const char* text);
	BString& Append(const BString& other);

	BString& operator+=(const char* text) { return Append(text); }
	BString& operator+=(const BString& other) { return Append(other); }

	BString& operator<<(const char* text) { return Append(text); }
	BString& operator<<(const BString& other) { return Append(other); }

	// Shortens to newLength bytes. A longer length changes nothing; a negative
	// one empties the string.
	BString& Truncate(int32 newLength, bool lazy = true);
	// Removes length bytes from position; out-of-range parts are clipped.
	BString& Remove(int32 from, int32 length);

	// Byte-wise comparisons, sign as strcmp; a null text counts as "".
	int Compare(const char* text) const;

	bool operator==(const BString& other) const { return fData == other.fData; }
	bool operator!=(const BString& other) const { return fData != other.fData; }
	bool operator<(const BString& other) const { return fData < other.fData; }
	bool operator<=(const BString& other) const { return fData <= other.fData; }
	bool operator>(const BString& other) const { return fData > other.fData; }
	bool operator>=(const BString& other) const { return fData >= other.fData; }
	bool operator==(const char* text) const { return Compare(text) == 0; }
	bool operator!=(const char* text) const { return Compare(text) != 0; }
	bool operator<(const char* text) const { return Compare(text) < 0; }
	bool operator>(const char* text) const { return Compare(text) > 0; }

	// The byte at index, 0 outside the string.
	char ByteAt(int32 index) const;
	char operator[](int32 index) const { return ByteAt(index); }

private:
	std::string fData;
};

#endif
