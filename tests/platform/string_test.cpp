/*
 * Checks BString at its edges: null text, lengths outside the string, arguments that point into
 * the string itself, and bytewise order. The tables pair each input with the full expected text,
 * and the methods that return the string are chained or read at once through String().
 */
#include "String.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(BStringTest, ConstructorWithMaxLengthStopsAtLengthOrNul)
{
	struct Case {
		const char* text;
		int32 maxLength;
		const char* expected;
	};
	// The shorter of limit and text wins: "ab\0cd" with limit 5 ends at the NUL after two bytes,
	// and a negative limit acts like 0.
	const Case cases[] = {
		{"abcdef", 3, "abc"},
		{"abc", 10, "abc"},
		{"ab\0cd", 5, "ab"},
		{"abc", 0, ""},
		{"abc", -4, ""},
		{nullptr, 3, ""},
	};
	for (const Case& c : cases) {
		const BString s(c.text, c.maxLength);
		EXPECT_STREQ(s.String(), c.expected);
		EXPECT_EQ(s.Length(), static_cast<int32>(strlen(c.expected)));
	}
}

TEST(BStringTest, NullAndEmptyTextsGiveEmptyStringNeverNull)
{
	BString s(nullptr);
	ASSERT_NE(s.String(), nullptr);
	EXPECT_TRUE(s.IsEmpty());
	s.Append(nullptr).Append("").SetTo(nullptr);
	EXPECT_STREQ(s.String(), "");
}

TEST(BStringTest, AppendAndSetToOwnText)
{
	BString s("ab");
	// The argument points into the string's own buffer, so its bytes must stay readable while that
	// buffer grows or is rewritten.
	s.Append(s.String());
	EXPECT_STREQ(s.String(), "abab");
	s.SetTo(s.String() + 1);
	EXPECT_STREQ(s.String(), "bab");
	s += BString("?");
	EXPECT_STREQ(s.String(), "bab?");
}

TEST(BStringTest, TruncateAndRemoveClipToTheString)
{
	struct Case {
		int32 from;
		int32 length;
		const char* expected;
	};
	// The range is clipped at both ends: from -2 with length 3 covers -2, -1 and 0, so only 'a'
	// goes. From 2 with INT32_MAX, the sum from + length does not fit an int32, yet everything
	// from 'c' on must go.
	const Case removes[] = {
		{0, 2, "cdef"},
		{4, 10, "abcd"},
		{6, 1, "abcdef"},
		{-2, 3, "bcdef"},
		{2, 0, "abcdef"},
		{2, INT32_MAX, "ab"},
		{INT32_MIN, INT32_MAX, "abcdef"},
		{INT32_MIN, -1, "abcdef"},
	};
	for (const Case& c : removes) {
		BString s("abcdef");
		EXPECT_STREQ(s.Remove(c.from, c.length).String(), c.expected)
			<< c.from << "," << c.length;
	}
	BString s("abcdef");
	EXPECT_STREQ(s.Truncate(10).String(), "abcdef");
	EXPECT_STREQ(s.Truncate(3).String(), "abc");
	EXPECT_STREQ(s.Truncate(-1).String(), "");
}

TEST(BStringTest, CompareIsBytewise)
{
	const BString s("Docs");
	EXPECT_EQ(s.Compare("Docs"), 0);
	EXPECT_NE(s.Compare("docs"), 0);
	EXPECT_LT(s.Compare("Docs2"), 0);
	EXPECT_GT(s.Compare(nullptr), 0);
	EXPECT_TRUE(s == "Docs");
	EXPECT_TRUE(s != "docs");
	EXPECT_TRUE(BString("a") < BString("b"));
	// bytes from 0x80 up sort after ASCII, as unsigned bytes
	EXPECT_LT(BString("z").Compare("\xc3\xa4"), 0);
}

TEST(BStringTest, CopyAndByteAt)
{
	BString a("hello world");
	BString b(a);
	// Emptying the source must leave the copy's text as it was.
	a.Truncate(0);
	EXPECT_STREQ(b.String(), "hello world");
	EXPECT_EQ(b.ByteAt(4), 'o');
	EXPECT_EQ(b.ByteAt(100), '\0');
	EXPECT_EQ(b.ByteAt(-1), '\0');
}
