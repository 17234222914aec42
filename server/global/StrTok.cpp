/*
 * Splits a text in the constructor into newly allocated BString tokens, held as the list's items
 * and deleted with it. The separator is one whole substring, or with STRTOK_CHAR_SET any single
 * character of the set.
 */
#include "StrTok.h"

#include <cstring>

namespace {

// The next separator at or after from, or null when there is none. An empty
// substring separator never matches, so the text stays whole.
const char*
find_separator(const char* from, const char* separator, bool charSet)
{
	if (charSet)
		return separator[0] != '\0' ? strpbrk(from, separator) : nullptr;
	return separator[0] != '\0' ? strstr(from, separator) : nullptr;
}

}  // namespace

TStrTok::TStrTok(const char* text, const char* separator, int32 flags)
{
	if (text == nullptr)
		text = "";
	if (separator == nullptr)
		separator = "";
	const bool keepEmpty = (flags & STRTOK_KEEP_EMPTY) != 0;
	const bool charSet = (flags & STRTOK_CHAR_SET) != 0;
	const size_t step = charSet ? 1 : strlen(separator);

	const char* position = text;
	for (;;) {
		const char* const found = find_separator(position, separator, charSet);
		if (found == nullptr) {
			// Text after the last separator; with STRTOK_KEEP_EMPTY even an empty text gives one
			// token.
			if (*position != '\0' || keepEmpty)
				AddItem(new BString(position));
			return;
		}
		// "a,,b" gives "a", "", "b" when empty tokens are kept, otherwise "a", "b".
		if (found > position || keepEmpty)
			AddItem(
				new BString(position, static_cast<int32>(found - position)));
		position = found + step;
	}
}

TStrTok::~TStrTok()
{
	for (int32 i = 0; i < CountItems(); i++)
		delete static_cast<BString*>(ItemAt(i));
}

// Null for an index out of range; otherwise the pointer stays owned by this object.
const char*
TStrTok::Token(int32 index) const
{
	const BString* const token = static_cast<const BString*>(ItemAt(index));
	return token != nullptr ? token->String() : nullptr;
}
