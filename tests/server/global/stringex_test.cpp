/*
 * Checks that the trim methods of TStringEx take spaces, and no other whitespace, from the chosen
 * ends.
 */
#include "StringEx.h"

#include <gtest/gtest.h>

TEST(TStringExTest, TrimRemovesSpacesOnly)
{
	struct Case {
		const char* text;
		const char* trimmed;
		const char* left;
		const char* right;
	};
	// A tab or newline stops the trimming: " \n x \n " loses its two outermost spaces and keeps
	// those beside the x.
	const Case cases[] = {
		{"  x  ", "x", "x  ", "  x"},
		{"\tx\t", "\tx\t", "\tx\t", "\tx\t"},
		{"   ", "", "", ""},
		{"", "", "", ""},
		{" bob", "bob", "bob", " bob"},
		{"a b", "a b", "a b", "a b"},
		{" \n x \n ", "\n x \n", "\n x \n ", " \n x \n"},
	};
	for (const Case& c : cases) {
		// Trimming changes the string in place, so the three variants need a string each.
		TStringEx both(c.text);
		both.Trim();
		EXPECT_STREQ(both.String(), c.trimmed) << '"' << c.text << '"';
		TStringEx left(c.text);
		left.TrimLeft();
		EXPECT_STREQ(left.String(), c.left) << '"' << c.text << '"';
		TStringEx right(c.text);
		right.TrimRight();
		EXPECT_STREQ(right.String(), c.right) << '"' << c.text << '"';
	}
}

TEST(TStringExTest, ConstructorsMatchBString)
{
	EXPECT_STREQ(TStringEx().String(), "");
	EXPECT_STREQ(TStringEx("abcdef", 3).String(), "abc");
	const BString base("  base ");
	TStringEx copy(base);
	copy.Trim();
	EXPECT_STREQ(copy.String(), "base");
	TStringEx assigned;
	assigned = " set";
	assigned.TrimLeft();
	EXPECT_STREQ(assigned.String(), "set");
}
