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
	BString(BString&& other) noexcept;
	~BString();

	// Never null: an empty string gives "".
	const char* String() const { return fData.c_str(); }
	int32 Length() const { return static_cast<int32>(fData.size()); }
	bool IsEmpty() const { return fData.empty(); }
	int32 CountChars() const { return Length(); }

	BString& operator=(const BString& other);
	BString& operator=(BString&& other) noexcept;
	BString& operator=(const char* text);
	BString& operator=(char c);

	BString& SetTo(const char* text);
	BString& SetTo(const char* text, int32 maxLength);
	BString& SetTo(const BString& other);
	BString& SetTo(const BString& other, int32 maxLength);
	BString& SetTo(char c, int32 count);
	BString& Adopt(BString& from);

	BString& Append(const char* text);
	BString& Append(const char* text, int32 maxLength);
	BString& Append(const BString& other);
	BString& Append(const BString& other, int32 maxLength);
	BString& Append(char c, int32 count);
	BString& Prepend(const char* text);
	BString& Prepend(const char* text, int32 maxLength);
	BString& Prepend(const BString& other);
	BString& Prepend(char c, int32 count);
	BString& Insert(const char* text, int32 position);
	BString& Insert(const char* text, int32 maxLength, int32 position);
	BString& Insert(char c, int32 count, int32 position);

	BString& operator+=(const char* text) { return Append(text); }
	BString& operator+=(const BString& other) { return Append(other); }
	BString& operator+=(char c) { return Append(c, 1); }

	BString& operator<<(const char* text) { return Append(text); }
	BString& operator<<(const BString& other) { return Append(other); }
	BString& operator<<(char c) { return Append(c, 1); }
	BString& operator<<(int value);
	BString& operator<<(unsigned int value);
	BString& operator<<(long value);
	BString& operator<<(unsigned long value);
	BString& operator<<(long long value);
	BString& operator<<(unsigned long long value);
	BString& operator<<(double value);

	// Shortens to newLength bytes. A longer length changes nothing; a negative
	// one empties the string.
	BString& Truncate(int32 newLength, bool lazy = true);
	// Removes length bytes from position; out-of-range parts are clipped.
	BString& Remove(int32 from, int32 length);
	BString& RemoveFirst(const char* text);
	BString& RemoveLast(const char* text);
	BString& RemoveAll(const char* text);
	BString& RemoveSet(const char* setOfBytesToRemove);
	BString& MoveInto(BString& into, int32 from, int32 length);

	BString& ReplaceFirst(char replaceThis, char withThis);
	BString& ReplaceAll(char replaceThis, char withThis, int32 fromOffset = 0);
	BString& ReplaceFirst(const char* replaceThis, const char* withThis);
	BString& ReplaceAll(const char* replaceThis, const char* withThis, int32 fromOffset = 0);

	BString& ToLower();
	BString& ToUpper();

	// Copies length bytes from position into the target; out-of-range parts
	// are clipped.
	BString& CopyInto(BString& into, int32 from, int32 length) const;
	void CopyInto(char* into, int32 from, int32 length) const;

	// Offsets of the first/last occurrence, or B_ERROR when there is none.
	int32 FindFirst(const char* text) const;
	int32 FindFirst(const BString& text) const;
	int32 FindFirst(const char* text, int32 fromOffset) const;
	int32 FindFirst(char c) const;
	int32 FindFirst(char c, int32 fromOffset) const;
	int32 FindLast(const char* text) const;
	int32 FindLast(const BString& text) const;
	int32 FindLast(const char* text, int32 beforeOffset) const;
	int32 FindLast(char c) const;
	int32 FindLast(char c, int32 beforeOffset) const;
	int32 IFindFirst(const char* text) const;
	int32 CountChar(char c) const;

	// Byte-wise comparisons, sign as strcmp; a null text counts as "".
	int Compare(const char* text) const;
	int Compare(const BString& other) const;
	int Compare(const char* text, int32 length) const;
	int Compare(const BString& other, int32 length) const;
	int ICompare(const char* text) const;
	int ICompare(const BString& other) const;
	int ICompare(const char* text, int32 length) const;
	int ICompare(const BString& other, int32 length) const;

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

	// Direct access: LockBuffer gives room for at least maxLength bytes plus
	// the NUL; UnlockBuffer(length) sets the length, or measures it up to the
	// first NUL when length is negative.
	char* LockBuffer(int32 maxLength);
	BString& UnlockBuffer(int32 length = -1);

private:
	std::string fData;
};

bool operator==(const char* text, const BString& string);
bool operator!=(const char* text, const BString& string);

int Compare(const BString& a, const BString& b);
int ICompare(const BString& a, const BString& b);

#endif
