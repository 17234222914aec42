/*
 * Checks how TStrTok splits a text under its flag values and what it returns for an index outside
 * the list.
 */
#include "StrTok.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string>
tokens_of(const TStrTok& tokens)
{
	std::vector<std::string> out;
	for (int32 i = 0; i < tokens.CountItems(); i++)
		out.emplace_back(tokens.Token(i));
	return out;
}

}  // namespace

TEST(TStrTokTest, Splitting)
{
	struct Case {
		const char* text;
		const char* separator;
		int32 flags;
		std::vector<std::string> tokens;
	};
	// Flag 1 keeps empty tokens; flag 2 makes each character of the separator a separator of its
	// own. So "a,;b" at ",;" gives a and b with 2, but a, an empty token and b with 3. Without
	// flag 2 the separator must match as a whole, from the left: "a:::b" at "::" leaves ":b".
	const Case cases[] = {
		{"alice@secret@docs", "@", 1, {"alice", "secret", "docs"}},
		{"a@b@c@d", "@", 1, {"a", "b", "c", "d"}},
		{"no separator", "@", 1, {"no separator"}},
		{"a@@b", "@", 1, {"a", "", "b"}},
		{"a@@b", "@", 0, {"a", "b"}},
		{"", "@", 1, {""}},
		{"", "@", 0, {}},
		{"@a@", "@", 1, {"", "a", ""}},
		{"@a@", "@", 0, {"a"}},
		{"@@", "@", 1, {"", "", ""}},
		{"alice, bob", ",", 1, {"alice", " bob"}},
		{"alice,", ",", 1, {"alice", ""}},
		{"a,;b", ",;", 2, {"a", "b"}},
		{"a,;b", ",;", 3, {"a", "", "b"}},
		{"a,b;c", ",;", 1, {"a,b;c"}},
		{"a::b:c", "::", 1, {"a", "b:c"}},
		{"a:::b", "::", 1, {"a", ":b"}},
		{"guest@@docs", "@", 1, {"guest", "", "docs"}},
		{"whole text", "", 1, {"whole text"}},
		{"whole text", "", 3, {"whole text"}},
		{"", "", 0, {}},
	};
	for (const Case& c : cases) {
		const TStrTok tokens(c.text, c.separator, c.flags);
		EXPECT_EQ(tokens_of(tokens), c.tokens)
			<< '"' << c.text << "\" at \"" << c.separator << "\" flags "
			<< c.flags;
	}
}

TEST(TStrTokTest, TokenOutsideTheListIsNull)
{
	const TStrTok tokens("a@b", "@", 1);
	ASSERT_EQ(tokens.CountItems(), 2);
	EXPECT_STREQ(tokens.Token(1), "b");
	EXPECT_EQ(tokens.Token(2), nullptr);
	EXPECT_EQ(tokens.Token(-1), nullptr);

	// An empty token is an empty string and not null, so a caller can tell it from the end of the
	// list.
	const TStrTok empty("a@@", "@", 1);
	ASSERT_EQ(empty.CountItems(), 3);
	ASSERT_NE(empty.Token(1), nullptr);
	EXPECT_STREQ(empty.Token(1), "");
}
