// Text from the network as tamsel-mount prints it.
#include "terminal_text.h"

#include <gtest/gtest.h>

using namespace fshost;

TEST(TerminalText, ControlCharactersAreShownAsQuestionMarks)
{
	const struct {
		std::string text;
		const char* shown;
	} cases[] = {
		{"Office", "Office"},
		{"", ""},
		{"\x1b]0;owned\x07", "?]0;owned?"},
		{"a\tb\r\nc\x7f", "a?b??c?"},
		{std::string("a\0b", 3), "a?b"},
		// C1 as single bytes, which 8-bit terminals act on.
		{"\x9b"
		 "2J\x80\x9f",
			"?2J??"},
		// C1 in UTF-8: CSI and the first and last of the set.
		{"\xc2\x9b"
		 "2J\xc2\x80\xc2\x9f",
			"?2J??"},
		{"a\xe2\x80\xa8"
		 "b\xe2\x80\xa9",
			"a?b?"},
		// UTF-8 text stays as it is, the first character after C1 too.
		{"B\xc3\xbcro \xc2\xa0\xe2\x82\xac \xf0\x9f\x98\x80",
			"B\xc3\xbcro \xc2\xa0\xe2\x82\xac \xf0\x9f\x98\x80"},
		// Bytes outside UTF-8 are kept unless they are C1: a cut character,
		// an overlong form, a surrogate, a code point beyond U+10FFFF.
		{"\xe2\x82", "\xe2?"},
		{"\xc0\x9b", "\xc0?"},
		{"\xed\xa0\x80", "\xed\xa0?"},
		{"\xf4\x90\x80\x80", "\xf4???"},
		{"\xff\xfe\xa0", "\xff\xfe\xa0"},
	};
	for (const auto& test : cases)
		EXPECT_EQ(terminal_text(test.text), test.shown) << test.text;
}
