#include "String.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Length of text up to maxLength bytes or its first NUL, whichever is first.
size_t bounded_length(const char* text, int32 maxLength)
{
	if (text == nullptr || maxLength <= 0)
		return 0;
	const void* nul = memchr(text, '\0', static_cast<size_t>(maxLength));
	return nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text)
		: static_cast<size_t>(maxLength);
}

size_t safe_length(const char* text)
{
	return text != nullptr ? strlen(text) : 0;
}

const char* safe_text(const char* text)
{
	return text != nullptr ? text : "";
}

int sign_of(int value)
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

BString::BString(BString&& other) noexcept
	: fData(std::move(other.fData))
{
	other.fData.clear();
}

BString::~BString() = default;

BString& BString::operator=(const BString& other)
{
	if (this != &other)
		fData = other.fData;
	return *this;
}

BString& BString::operator=(BString&& other) noexcept
{
	if (this != &other) {
		fData = std::move(other.fData);
		other.fData.clear();
	}
	return *this;
}

BString& BString::operator=(const char* text)
{
	return SetTo(text);
}

BString& BString::operator=(char c)
{
	return SetTo(c, 1);
}

BString& BString::SetTo(const char* text)
{
	// text may point into this string itself
	std::string copy(safe_text(text));
	fData.swap(copy);
	return *this;
}

BString& BString::SetTo(const char* text, int32 maxLength)
{
	std::string copy(safe_text(text), bounded_length(text, maxLength));
	fData.swap(copy);
	return *this;
}

BString& BString::SetTo(const BString& other)
{
	return *this = other;
}

BString& BString::SetTo(const BString& other, int32 maxLength)
{
	const size_t length = std::min(other.fData.size(), static_cast<size_t>(std::max(maxLength, 0)));
	std::string copy(other.fData, 0, length);
	fData.swap(copy);
	return *this;
}

BString& BString::SetTo(char c, int32 count)
{
	fData.assign(static_cast<size_t>(std::max(count, 0)), c);
	return *this;
}

BString& BString::Adopt(BString& from)
{
	if (this != &from) {
		fData = std::move(from.fData);
		from.fData.clear();
	}
	return *this;
}

BString& BString::Append(const char* text)
{
	if (text != nullptr)
		fData.append(std::string(text));
	return *this;
}

BString& BString::Append(const char* text, int32 maxLength)
{
	if (text != nullptr)
		fData.append(std::string(text, bounded_length(text, maxLength)));
	return *this;
}

BString& BString::Append(const BString& other)
{
	fData.append(std::string(other.fData));
	return *this;
}

BString& BString::Append(const BString& other, int32 maxLength)
{
	const size_t length = std::min(other.fData.size(), static_cast<size_t>(std::max(maxLength, 0)));
	fData.append(std::string(other.fData, 0, length));
	return *this;
}

BString& BString::Append(char c, int32 count)
{
	if (count > 0)
		fData.append(static_cast<size_t>(count), c);
	return *this;
}

BString& BString::Prepend(const char* text)
{
	return Insert(text, 0);
}

BString& BString::Prepend(const char* text, int32 maxLength)
{
	return Insert(text, maxLength, 0);
}

BString& BString::Prepend(const BString& other)
{
	fData.insert(0, std::string(other.fData));
	return *this;
}

BString& BString::Prepend(char c, int32 count)
{
	return Insert(c, count, 0);
}

BString& BString::Insert(const char* text, int32 position)
{
	if (text == nullptr || position < 0 || position > Length())
		return *this;
	fData.insert(static_cast<size_t>(position), std::string(text));
	return *this;
}

BString& BString::Insert(const char* text, int32 maxLength, int32 position)
{
	if (text == nullptr || position < 0 || position > Length())
		return *this;
	fData.insert(static_cast<size_t>(position), std::string(text, bounded_length(text, maxLength)));
	return *this;
}

BString& BString::Insert(char c, int32 count, int32 position)
{
	if (count <= 0 || position < 0 || position > Length())
		return *this;
	fData.insert(static_cast<size_t>(position), static_cast<size_t>(count), c);
	return *this;
}

BString& BString::operator<<(int value)
{
	return Append(std::to_string(value).c_str());
}

BString& BString::operator<<(unsigned int value)
{
	return Append(std::to_string(value).c_str());
}

BString& BString::operator<<(long value)
{
	return Append(std::to_string(value).c_str());
}

BString& BString::operator<<(unsigned long value)
{
	return Append(std::to_string(value).c_str());
}

BString& BString::operator<<(long long value)
{
	return Append(std::to_string(value).c_str());
}

BString& BString::operator<<(unsigned long long value)
{
	return Append(std::to_string(value).c_str());
}

BString& BString::operator<<(double value)
{
	char text[64];
	snprintf(text, sizeof(text), "%.2f", value);
	return Append(text);
}

BString& BString::Truncate(int32 newLength, bool /*lazy*/)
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
bool clip_range(int32 from, int32 length, size_t size, size_t* start, size_t* count)
{
	int64 first = from;
	int64 end = static_cast<int64>(from) + length;
	if (first < 0)
		first = 0;
	if (end > static_cast<int64>(size))
		end = static_cast<int64>(size);
	if (end <= first)
		return false;
	*start = static_cast<size_t>(first);
	*count = static_cast<size_t>(end - first);
	return true;
}

}  // namespace

BString& BString::Remove(int32 from, int32 length)
{
	size_t start, count;
	if (clip_range(from, length, fData.size(), &start, &count))
		fData.erase(start, count);
	return *this;
}

BString& BString::RemoveFirst(const char* text)
{
	const int32 at = FindFirst(text);
	if (at >= 0 && text[0] != '\0')
		Remove(at, static_cast<int32>(strlen(text)));
	return *this;
}

BString& BString::RemoveLast(const char* text)
{
	const int32 at = FindLast(text);
	if (at >= 0 && text[0] != '\0')
		Remove(at, static_cast<int32>(strlen(text)));
	return *this;
}

BString& BString::RemoveAll(const char* text)
{
	return ReplaceAll(text, "");
}

BString& BString::RemoveSet(const char* setOfBytesToRemove)
{
	if (setOfBytesToRemove == nullptr)
		return *this;
	std::erase_if(fData, [setOfBytesToRemove](char c) {
		return c != '\0' && strchr(setOfBytesToRemove, c) != nullptr;
	});
	return *this;
}

BString& BString::MoveInto(BString& into, int32 from, int32 length)
{
	CopyInto(into, from, length);
	return Remove(from, length);
}

BString& BString::ReplaceFirst(char replaceThis, char withThis)
{
	const size_t at = fData.find(replaceThis);
	if (at != std::string::npos)
		fData[at] = withThis;
	return *this;
}

BString& BString::ReplaceAll(char replaceThis, char withThis, int32 fromOffset)
{
	for (size_t i = static_cast<size_t>(std::max(fromOffset, 0)); i < fData.size(); ++i) {
		if (fData[i] == replaceThis)
			fData[i] = withThis;
	}
	return *this;
}

BString& BString::ReplaceFirst(const char* replaceThis, const char* withThis)
{
	const size_t length = safe_length(replaceThis);
	if (length == 0)
		return *this;
	const size_t at = fData.find(replaceThis);
	if (at != std::string::npos)
		fData.replace(at, length, safe_text(withThis));
	return *this;
}

BString& BString::ReplaceAll(const char* replaceThis, const char* withThis, int32 fromOffset)
{
	const size_t length = safe_length(replaceThis);
	if (length == 0)
		return *this;
	const std::string with(safe_text(withThis));
	size_t at = static_cast<size_t>(std::max(fromOffset, 0));
	while ((at = fData.find(replaceThis, at)) != std::string::npos) {
		fData.replace(at, length, with);
		at += with.size();
	}
	return *this;
}

BString& BString::ToLower()
{
	for (char& c : fData)
		c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
	return *this;
}

BString& BString::ToUpper()
{
	for (char& c : fData)
		c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
	return *this;
}

BString& BString::CopyInto(BString& into, int32 from, int32 length) const
{
	size_t start, count;
	if (!clip_range(from, length, fData.size(), &start, &count)) {
		if (&into != this)
			into.fData.clear();
		return into;
	}
	std::string part(fData, start, count);
	into.fData.swap(part);
	return into;
}

void BString::CopyInto(char* into, int32 from, int32 length) const
{
	if (into == nullptr || from < 0 || length <= 0 || from >= Length())
		return;
	const size_t count = std::min(static_cast<size_t>(length), fData.size() - static_cast<size_t>(from));
	memcpy(into, fData.data() + from, count);
}

namespace {

int32 found_or_error(size_t at)
{
	return at == std::string::npos ? B_ERROR : static_cast<int32>(at);
}

}  // namespace

int32 BString::FindFirst(const char* text) const
{
	return FindFirst(text, 0);
}

int32 BString::FindFirst(const BString& text) const
{
	return found_or_error(fData.find(text.fData));
}

int32 BString::FindFirst(const char* text, int32 fromOffset) const
{
	if (text == nullptr || fromOffset < 0 || fromOffset > Length())
		return B_ERROR;
	return found_or_error(fData.find(text, static_cast<size_t>(fromOffset)));
}

int32 BString::FindFirst(char c) const
{
	return FindFirst(c, 0);
}

int32 BString::FindFirst(char c, int32 fromOffset) const
{
	if (fromOffset < 0 || fromOffset > Length())
		return B_ERROR;
	return found_or_error(fData.find(c, static_cast<size_t>(fromOffset)));
}

int32 BString::FindLast(const char* text) const
{
	if (text == nullptr)
		return B_ERROR;
	return found_or_error(fData.rfind(text));
}

int32 BString::FindLast(const BString& text) const
{
	return found_or_error(fData.rfind(text.fData));
}

int32 BString::FindLast(const char* text, int32 beforeOffset) const
{
	const size_t length = safe_length(text);
	if (text == nullptr || beforeOffset < 0 || static_cast<size_t>(beforeOffset) < length)
		return B_ERROR;
	// the match must end at or before beforeOffset
	return found_or_error(fData.rfind(text, static_cast<size_t>(beforeOffset) - length));
}

int32 BString::FindLast(char c) const
{
	return found_or_error(fData.rfind(c));
}

int32 BString::FindLast(char c, int32 beforeOffset) const
{
	if (beforeOffset <= 0)
		return B_ERROR;
	return found_or_error(fData.rfind(c, static_cast<size_t>(beforeOffset) - 1));
}

int32 BString::IFindFirst(const char* text) const
{
	if (text == nullptr)
		return B_ERROR;
	BString lowerSelf(*this);
	BString lowerText(text);
	lowerSelf.ToLower();
	lowerText.ToLower();
	return lowerSelf.FindFirst(lowerText);
}

int32 BString::CountChar(char c) const
{
	return static_cast<int32>(std::count(fData.begin(), fData.end(), c));
}

int BString::Compare(const char* text) const
{
	return sign_of(strcmp(String(), safe_text(text)));
}

int BString::Compare(const BString& other) const
{
	return sign_of(fData.compare(other.fData));
}

int BString::Compare(const char* text, int32 length) const
{
	if (length <= 0)
		return 0;
	return sign_of(strncmp(String(), safe_text(text), static_cast<size_t>(length)));
}

int BString::Compare(const BString& other, int32 length) const
{
	return Compare(other.String(), length);
}

int BString::ICompare(const char* text) const
{
	return sign_of(strcasecmp(String(), safe_text(text)));
}

int BString::ICompare(const BString& other) const
{
	return ICompare(other.String());
}

int BString::ICompare(const char* text, int32 length) const
{
	if (length <= 0)
		return 0;
	return sign_of(strncasecmp(String(), safe_text(text), static_cast<size_t>(length)));
}

int BString::ICompare(const BString& other, int32 length) const
{
	return ICompare(other.String(), length);
}

char BString::ByteAt(int32 index) const
{
	if (index < 0 || index >= Length())
		return '\0';
	return fData[static_cast<size_t>(index)];
}

char* BString::LockBuffer(int32 maxLength)
{
	if (maxLength > Length())
		fData.resize(static_cast<size_t>(maxLength), '\0');
	return fData.data();
}

BString& BString::UnlockBuffer(int32 length)
{
	if (length < 0)
		length = static_cast<int32>(strlen(fData.c_str()));
	fData.resize(std::min(static_cast<size_t>(length), fData.size()));
	return *this;
}

bool operator==(const char* text, const BString& string)
{
	return string == text;
}

bool operator!=(const char* text, const BString& string)
{
	return string != text;
}

int Compare(const BString& a, const BString& b)
{
	return a.Compare(b);
}

int ICompare(const BString& a, const BString& b)
{
	return a.ICompare(b);
}
