/*
 * Implements the string on a std::string, with null text treated as empty. SetTo and Append copy
 * the text first, so a pointer into the same string works. Lengths and ranges arrive signed, so
 * they are checked or clipped before they become size_t.
 */
#include "String.h"

#include <cstring>

namespace {

// Length of text up to maxLength bytes or its first NUL, whichever is first.
size_t
bounded_length(const char* text, int32 maxLength)
{
	if (text == nullptr || maxLength <= 0)
		return 0;
	// Looks at no byte beyond the first NUL or maxLength: "abcdef" with 3 gives 3, "ab" with 5
	// gives 2.
	const void* nul = memchr(text, '\0', static_cast<size_t>(maxLength));
	return nul != nullptr
		? static_cast<size_t>(static_cast<const char*>(nul) - text)
		: static_cast<size_t>(maxLength);
}

const char*
safe_text(const char* text)
{
	return text != nullptr ? text : "";
}

int
sign_of(int value)
{
	return (value > 0) - (value < 0);
}

}  // namespace

BString::BString() = default;

BString::BString(const char* text)
	: fData(safe_text(text))
{
}

BString::BString(const char* text, int32 maxLength)
	: fData(safe_text(text), bounded_length(text, maxLength))
{
}

BString::BString(const BString& other) = default;

BString::~BString() = default;

BString&
BString::operator=(const BString& other)
{
	if (this != &other)
		fData = other.fData;
	return *this;
}

BString&
BString::operator=(const char* text)
{
	return SetTo(text);
}

BString&
BString::SetTo(const char* text)
{
	// text may point into this string itself
	std::string copy(safe_text(text));
	// The old bytes move into copy and are freed on return, after text has been read.
	fData.swap(copy);
	return *this;
}

BString&
BString::Adopt(BString& from)
{
	if (this != &from) {
		fData = std::move(from.fData);
		// A moved-from std::string holds an unspecified value, so it is emptied explicitly.
		from.fData.clear();
	}
	return *this;
}

BString&
BString::Append(const char* text)
{
	if (text != nullptr)
		fData.append(std::string(text));
	return *this;
}

BString&
BString::Append(const BString& other)
{
	fData.append(std::string(other.fData));
	return *this;
}

BString&
BString::Truncate(int32 newLength, bool /*lazy*/)
{
	if (newLength < 0)
		fData.clear();
	else if (newLength < Length())
		fData.resize(static_cast<size_t>(newLength));
	return *this;
}

namespace {

// Clips the range [from, from + length) to a string of size bytes; false when
// nothing of it is left.
bool
clip_range(int32 from, int32 length, size_t size, size_t* start, size_t* count)
{
	// 64 bits, because from + length can exceed int32. With from -2, length 5 and size 10 the
	// range is 0 to 3 and count is 3.
	int64 first = from;
	int64 end = static_cast<int64>(from) + length;
	if (first < 0)
		first = 0;
	if (end > static_cast<int64>(size))
		end = static_cast<int64>(size);
	// Also catches a negative length.
	if (end <= first)
		return false;
	*start = static_cast<size_t>(first);
	*count = static_cast<size_t>(end - first);
	return true;
}

}  // namespace

BString&
BString::Remove(int32 from, int32 length)
{
	size_t start, count;
	if (clip_range(from, length, fData.size(), &start, &count))
		fData.erase(start, count);
	return *this;
}

namespace {

}  // namespace

int
BString::Compare(const char* text) const
{
	// strcmp promises only the sign of its result; sign_of makes it -1, 0 or 1.
	return sign_of(strcmp(String(), safe_text(text)));
}

char
BString::ByteAt(int32 index) const
{
	if (index < 0 || index >= Length())
		return '\0';
	return fData[static_cast<size_t>(index)];
}
