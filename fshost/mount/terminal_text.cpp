#include "terminal_text.h"

namespace fshost {

namespace {

unsigned char byte_at(std::string_view text, size_t index)
{
	return static_cast<unsigned char>(text[index]);
}

// The size of the well-formed UTF-8 character of two to four bytes that
// text begins with, or 0.
size_t utf8_character_size(std::string_view text)
{
	const unsigned char lead = byte_at(text, 0);
	size_t size = 0;
	// The range of the second byte: narrower after some leads, which rules
	// out overlong forms, surrogates and code points beyond U+10FFFF.
	unsigned char low = 0x80;
	unsigned char high = 0xbf;
	if (lead >= 0xc2 && lead <= 0xdf) {
		size = 2;
	} else if (lead >= 0xe0 && lead <= 0xef) {
		size = 3;
		if (lead == 0xe0)
			low = 0xa0;
		else if (lead == 0xed)
			high = 0x9f;
	} else if (lead >= 0xf0 && lead <= 0xf4) {
		size = 4;
		if (lead == 0xf0)
			low = 0x90;
		else if (lead == 0xf4)
			high = 0x8f;
	} else {
		return 0;
	}
	if (text.size() < size || byte_at(text, 1) < low || byte_at(text, 1) > high)
		return 0;
	for (size_t index = 2; index < size; index++) {
		if (byte_at(text, index) < 0x80 || byte_at(text, index) > 0xbf)
			return 0;
	}
	return size;
}

bool is_control(std::string_view character)
{
	const unsigned char first = byte_at(character, 0);
	if (character.size() == 1)
		return first < 0x20 || (first >= 0x7f && first <= 0x9f);
	if (character.size() == 2)
		return first == 0xc2 && byte_at(character, 1) <= 0x9f;
	return character == "\xe2\x80\xa8" || character == "\xe2\x80\xa9";
}

}	// namespace

std::string terminal_text(std::string_view text)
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

}	// namespace fshost
