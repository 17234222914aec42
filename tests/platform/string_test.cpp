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

TEST(BStringTest, AppendOwnTextAndBoundedAppend)
{
	BString s("ab");
	s.Append(s.String());
	EXPECT_STREQ(s.String(), "abab");
	s.Append("xyz", 2);
	EXPECT_STREQ(s.String(), "ababxy");
	s.SetTo(s.String() + 2);
	EXPECT_STREQ(s.String(), "abxy");
	s += '!';
	s += BString("?");
	EXPECT_STREQ(s.String(), "abxy!?");
}

TEST(BStringTest, StreamOperatorWritesDecimalNumbers)
{
	BString s;
	s << "n=" << int32(-5) << ' ' << uint32(4000000000u) << ' ' << int64(INT64_MIN) << ' '
	  << uint64(UINT64_MAX);
	EXPECT_STREQ(s.String(), "n=-5 4000000000 -9223372036854775808 18446744073709551615");
}

TEST(BStringTest, TruncateAndRemoveClipToTheString)
{
	struct Case {
		int32 from;
		int32 length;
		const char* expected;
	};
	const Case removes[] = {
		{0, 2, "cdef"}, {4, 10, "abcd"}, {6, 1, "abcdef"}, {-2, 3, "bcdef"}, {2, 0, "abcdef"},
		{2, INT32_MAX, "ab"}, {INT32_MIN, INT32_MAX, "abcdef"}, {INT32_MIN, -1, "abcdef"},
	};
	for (const Case& c : removes) {
		BString s("abcdef");
		EXPECT_STREQ(s.Remove(c.from, c.length).String(), c.expected) << c.from << "," << c.length;
	}
	BString s("abcdef");
	EXPECT_STREQ(s.Truncate(10).String(), "abcdef");
	EXPECT_STREQ(s.Truncate(3).String(), "abc");
	EXPECT_STREQ(s.Truncate(-1).String(), "");
}

TEST(BStringTest, FindGivesOffsetOrError)
{
	const BString s("a::b:c");
	EXPECT_EQ(s.FindFirst("::"), 1);
	EXPECT_EQ(s.FindFirst(":", 3), 4);
	EXPECT_EQ(s.FindFirst("x"), B_ERROR);
	EXPECT_EQ(s.FindFirst('c'), 5);
	EXPECT_EQ(s.FindFirst('a', 1), B_ERROR);
	EXPECT_EQ(s.FindFirst("a", 99), B_ERROR);
	EXPECT_EQ(s.FindLast(':'), 4);
	EXPECT_EQ(s.FindLast("::"), 1);
	EXPECT_EQ(s.FindLast(nullptr), B_ERROR);
}

TEST(BStringTest, CompareIsBytewiseAndICompareIgnoresCase)
{
	const BString s("Docs");
	EXPECT_EQ(s.Compare("Docs"), 0);
	EXPECT_NE(s.Compare("docs"), 0);
	EXPECT_EQ(s.ICompare("DOCS"), 0);
	EXPECT_LT(s.Compare("Docs2"), 0);
	EXPECT_GT(s.Compare(nullptr), 0);
	EXPECT_EQ(s.Compare("Doxx", 2), 0);
	EXPECT_TRUE(s == "Docs");
	EXPECT_TRUE("Docs" == s);
	EXPECT_TRUE(s != "docs");
	EXPECT_TRUE(BString("a") < BString("b"));
	// bytes from 0x80 up sort after ASCII, as unsigned bytes
	EXPECT_LT(BString("z").Compare("\xc3\xa4"), 0);
}

TEST(BStringTest, LockBufferLetsCallersWriteInPlace)
{
	BString s("old");
	char* buffer = s.LockBuffer(10);
	strcpy(buffer, "new text");
	s.UnlockBuffer();
	EXPECT_STREQ(s.String(), "new text");
	EXPECT_EQ(s.Length(), 8);

	buffer = s.LockBuffer(4);
	memcpy(buffer, "abcd", 4);
	s.UnlockBuffer(2);
	EXPECT_STREQ(s.String(), "ab");
}

TEST(BStringTest, CopyMoveAndReplace)
{
	BString a("hello world");
	BString b(a);
	BString moved(std::move(a));
	EXPECT_STREQ(moved.String(), "hello world");
	EXPECT_STREQ(a.String(), "");
	BString part;
	b.CopyInto(part, 6, 100);
	EXPECT_STREQ(part.String(), "world");
	b.ReplaceAll("o", "0");
	EXPECT_STREQ(b.String(), "hell0 w0rld");
	b.ReplaceAll("l", "ll");
	EXPECT_STREQ(b.String(), "hellll0 w0rlld");
	EXPECT_EQ(b.ByteAt(100), '\0');
	EXPECT_EQ(b.ByteAt(-1), '\0');
}
