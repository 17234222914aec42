// The line that --check names for a refused settings text: a fault exactly
// where the loader fails, on the line where it stands, and none where the
// text loads.
#include "syntax_error.h"

#include <gtest/gtest.h>

#include <string>

#include "TempSettingsFile.h"
#include "driver_settings.h"

namespace {

bool
parser_loads(const std::string& text)
{
	const TTempSettingsFile file(text);
	void* handle = load_driver_settings_from_path(file.Path());
	if (handle == nullptr)
		return false;
	unload_driver_settings(handle);
	return true;
}

TEST(SyntaxErrorTest, FindsAFaultExactlyWhereTheParserFails)
{
	const struct {
		const char* what;
		std::string text;
		int line;  // 0: the text loads
	} cases[] = {
		{"plain", "a b\nc {\n d e\n}\n", 0},
		{"brace in a word", "name{ x\n", 0},
		{"brace on the next line", "a\n{\n b c\n}\n", 0},
		// A "{" after a blank line or a comment is a word of its own, so
		// the "}" has no block to close.
		{"brace after a blank line", "a\n\n{\n b c\n}\n", 5},
		{"brace after a comment", "a # c\n{\n}\n", 3},
		{"closing brace inside a word", "a b}\n", 0},
		{"quoted braces and quotes", "a \"{ } ' # ;\nx\" 'b\"'\n", 0},
		{"escaped quote", "a \"x\\\"y\"\n", 0},
		{"escaped space", "a b\\ c\n", 0},
		{"equals forms", "a = b\nc=d\ne =f\ng = h=i\nj=\nk =\n", 0},
		{"comment without line end", "a b\n# end", 0},
		{"hash after equals", "a = #b\n", 0},
		{"semicolons", "a b; c d;; e {f g; h i }\n", 0},
		{"eight levels", "1 {2 {3 {4 {5 {6 {7 {8 {\n} } } } } } } }\n", 0},
		// "}" does not end a word.
		{"brace glued to a value", "e {f g; h i}\n", 1},
		{"a block after a value and a line end", "a b\n{ c d }\n", 0},
		{"nul ends the text", std::string("a b\n\0}}}", 8), 0},
		{"crlf", "a {\r\n b c\r\n}\r\n", 0},
		{"nine levels", "1 {\n2 {\n3 {\n4 {\n5 {\n6 {\n7 {\n8 {\n9 {\n", 9},
		{"closing brace alone", "a b\n}\n", 2},
		{"closing brace after a block", "a {\n}\n}\n", 3},
		{"open block", "a b\nc {\nd e\n", 2},
		{"open block after a closed one", "a {\n}\nb {\n c {\n }\n", 3},
		{"unclosed double quote", "a b\nc \"d\ne\n", 2},
		{"unclosed single quote", "a '\n", 1},
		{"unclosed quote as name", "x\n\"a b\n", 2},
		{"backslash at the end", "a b\\", 1},
		{"backslash at the end inside quotes", "a \"b\\", 1},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(parser_loads(c.text), c.line == 0);
		const auto fault = find_syntax_error(
			c.text.substr(0, c.text.find('\0')));
		EXPECT_EQ(fault.has_value(), c.line != 0);
		if (fault.has_value()) {
			EXPECT_EQ(fault->line, c.line) << fault->text;
		}
	}
}

}  // namespace
