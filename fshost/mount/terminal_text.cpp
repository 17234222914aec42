#include "terminal_text.h"

namespace fshost {

namespace {

unsigned char
byte_at(std::string_view text, size_t index)
{
	return static_cast<unsigned char>(text[index]);
}

// The well-formed UTF-8 characters of two to four bytes, by their first
// byte: their size and the range of their second byte, narrower after some
// first bytes so that overlong forms, surrogates and code points beyond
// U+10FFFF are not characters. Every further byte is 0x80 to 0xBF.
struct utf8_lead {
	unsigned char first;
	unsigned char last;
	size_t size;
	unsigned char low;
	unsigned char high;
};

constexpr utf8_lead kUtf8Leads[] = {
	{0xc2, 0xdf, 2, 0x80, 0xbf},
	{0xe0, 0xe0, 3, 0xa0, 0xbf},
	{0xe1, 0xec, 3, 0x80, 0xbf},
	{0xed, 0xed, 3, 0x80, 0x9f},
	{0xee, 0xef, 3, 0x80, 0xbf},
	{0xf0, 0xf0, 4, 0x90, 0xbf},
	{0xf1, 0xf3, 4, 0x80, 0xbf},
	{0xf4, 0xf4, 4, 0x80, 0x8f},
};

bool
byte_within(std::string_view text, size_t index, unsigned char low,
	unsigned char high)
{
	return byte_at(text, index) >= low && byte_at(text, index) <= high;
}

// The size of the well-formed UTF-8 character of two to four bytes that
// text begins with, or 0.
size_t
utf8_character_size(std::string_view text)
{
	for (const utf8_lead& lead : kUtf8Leads) {
		if (!byte_within(text, 0, lead.first, lead.last))
			continue;
		if (text.size() < lead.size
			|| !byte_within(text, 1, lead.low, lead.high))
			return 0;
		for (size_t index = 2; index < lead.size; index++) {
			if (!byte_within(text, index, 0x80, 0xbf))
				return 0;
		}
		return lead.size;
	}
	return 0;
}

bool
is_control(std::string_view character)
{
	const unsigned char first = byte_at(character, 0);
	if (character.size() == 1)
		return first < 0x20 || (first >= 0x7f && first <= 0x9f);
	if (character.size() == 2)
		return first == 0xc2 && byte_at(character, 1) <= 0x9f;
	return character == "\xe2\x80\xa8" || character == "\xe2\x80\xa9";
}

}  // namespace

std::string
terminal_text(std::string_view text)
{
	std::string shown;
	shown.reserve(text.size());
	while (!text.empty()) {
		const size_t size = utf8_character_size(text);
		const std::string_view character = text.substr(0, size == 0 ? 1 : size);
		if (is_control(character))
			shown += '?';
		else
			shown += character;
		text.remove_prefix(character.size());
	}
	return shown;
}

}  // namespace fshost
