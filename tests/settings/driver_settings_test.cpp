/*
 * Tests the settings loader through its public calls. For the syntax cases, load_and_render puts a
 * text into a temporary file, loads it and turns the resulting tree back into one line, which is
 * compared with the expected string. render and render_level call each other down the nested
 * blocks and check on the way that empty arrays are null. The other tests cover the file size
 * limits and calls with bad paths or handles.
 */
#include "driver_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "TempSettingsFile.h"

namespace {

// Declared ahead because render and render_level call each other.
void render(const driver_parameter& parameter, std::string& out);

void
render_level(const driver_parameter* parameters, int32 count, std::string& out)
{
	EXPECT_EQ(count == 0, parameters == nullptr)
		<< "an empty array must be null";
	for (int32 i = 0; i < count; i++) {
		// The blank stands between neighbours only, so a level neither starts nor ends with one.
		if (i > 0)
			out += ' ';
		render(parameters[i], out);
	}
}

// <name>[value]...{sub-parameters}
void
render(const driver_parameter& parameter, std::string& out)
{
	out += '<';
	out += parameter.name;
	out += '>';
	// No value and one empty value are different results: the first renders as "<key>", the second
	// as "<key>[]".
	EXPECT_EQ(parameter.value_count == 0, parameter.values == nullptr);
	for (int32 i = 0; i < parameter.value_count; i++) {
		out += '[';
		out += parameter.values[i];
		out += ']';
	}
	// A block without parameters leaves no braces, so "a {\n}" renders just like a plain "a".
	if (parameter.parameter_count > 0) {
		out += '{';
		render_level(parameter.parameters, parameter.parameter_count, out);
		out += '}';
	} else {
		EXPECT_EQ(parameter.parameters, nullptr);
	}
}

// The tree of the text rendered, or "FAIL" when the text does not load.
std::string
load_and_render(const std::string& text)
{
	TTempSettingsFile file(text);
	EXPECT_TRUE(file.Ok());
	void* const handle = load_driver_settings_from_path(file.Path());
	if (handle == nullptr)
		return "FAIL";
	// The tree belongs to the handle, so it is rendered into `out` before the handle is unloaded.
	const driver_settings* const settings = get_driver_settings(handle);
	std::string out;
	// No case expects this text, so a handle without a tree fails the comparison.
	if (settings == nullptr)
		out = "NO TREE";
	else
		render_level(settings->parameters, settings->parameter_count, out);
	EXPECT_EQ(unload_driver_settings(handle), B_OK);
	return out;
}

// `text` is a std::string because one case holds a NUL byte, where a C string would end.
struct Case {
	const char* label;
	std::string text;
	const char* tree;
};

// Gives `depth` blocks around one innermost name, so depth + 1 names: a depth of 2 has level0 and
// level1 as blocks and level2 inside them.
std::string
nested_blocks(int depth)
{
	std::string text;
	for (int i = 0; i <= depth; i++)
		text += "level" + std::to_string(i) + (i < depth ? " {\n" : "\n");
	for (int i = 0; i < depth; i++)
		text += "}\n";
	return text;
}

}  // namespace

TEST(DriverSettingsTest, TextInTreeOut)
{
	using namespace std::string_literals;
	// Small differences decide many of these cases. "key =\nnext" gives key an empty value, but
	// "key=\nnext" gives it none. "key = #v" keeps #v as a value, while in "key=#v" it starts a
	// comment. A brace on the very next line opens a block, but after a blank line or a comment it
	// is a name. The s suffix on the NUL case keeps the bytes after the NUL in the string.
	const Case cases[] = {
		{"plain", "key value", "<key>[value]"},
		{"equals with blanks", "key = value", "<key>[value]"},
		{"equals without blanks", "key=value", "<key>[value]"},
		{"equals before value", "key =value", "<key>[value]"},
		{"equals ends first value", "key = a=b", "<key>[a][b]"},
		{"equals in later value", "key x a=b", "<key>[x][a=b]"},
		{"equals twice", "k=v=w", "<k>[v][w]"},
		{"blank equals newline gives empty value", "key =\nnext",
			"<key>[] <next>"},
		{"equals newline gives no value", "key=\nnext", "<key> <next>"},
		{"blank equals at end dropped", "key =", ""},
		{"blank equals blanks at end dropped", "key =   ", ""},
		{"blank equals before brace dropped", "s {\nkey = }", "<s>"},
		{"brace in name", "name{", "<name{>"},
		{"brace after blank opens block", "name {\na 1\n}", "<name>{<a>[1]}"},
		{"brace on next line opens block", "name\n{\na\n}", "<name>{<a>}"},
		{"brace after value", "name v {\na\n}", "<name>[v]{<a>}"},
		{"brace after closing quote", "name \"v\"{\na\n}", "<name>[v]{<a>}"},
		{"brace after semicolon", "name;{ a }", "<name>{<a>}"},
		{"brace after blank line is a name", "name\n\n{ x", "<name> <{>[x]"},
		{"brace after comment is a name", "name # c\n{ x", "<name> <{>[x]"},
		{"closing brace in word", "x {\n a}\n}", "<x>{<a}>}"},
		{"empty block", "a {\n}\nb", "<a> <b>"},
		{"comment after value", "a b # c", "<a>[b]"},
		{"hash inside word", "a b#c", "<a>[b#c]"},
		{"hash leading first value", "key = #v", "<key>[#v]"},
		{"hash right after a name-ending equals is a comment", "key=#v\nnext",
			"<key> <next>"},
		{"equals at a name start ends an empty name", "=v", "<>[v]"},
		{"comment line", "# only a comment\na 1", "<a>[1]"},
		{"comment on last line without newline", "a b\n# end", "<a>[b]"},
		{"quoted value keeps separators and braces", "key \"a b;#{}'\nc\"",
			"<key>[a b;#{}'\nc]"},
		{"single quotes", "'x y' \"z\"", "<x y>[z]"},
		{"escaped quote", "key \"say \\\"hi\\\"\"", "<key>[say \"hi\"]"},
		{"quote ends word", "key \"a\"b", "<key>[a][b]"},
		{"empty quoted name", "\"\" x", "<>[x]"},
		{"escaped blank", "key a\\ b", "<key>[a b]"},
		{"two backslashes", "key a\\\\b", "<key>[a\\b]"},
		{"escaped newline", "key a\\\nb c", "<key>[a\nb][c]"},
		{"repeated names kept in order", "a 1\na 2", "<a>[1] <a>[2]"},
		{"next line is next parameter", "key value\nnext",
			"<key>[value] <next>"},
		{"semicolons end parameters", "a 1; b 2;;; c", "<a>[1] <b>[2] <c>"},
		{"blank lines", "\n\n  a  \n\n", "<a>"},
		{"crlf lines", "a 1\r\nb 2\r\n", "<a>[1] <b>[2]"},
		{"crlf block", "name\r\n{\r\nx\r\n}\r\n", "<name>{<x>}"},
		{"crlf blank line", "name\r\n\r\n{ x", "<name> <{>[x]"},
		{"embedded nul", "a 1\0}}} \"open"s, "<a>[1]"},
		{"high bytes are not white space", "k \xa0v\xe9", "<k>[\xa0v\xe9]"},
		{"nested blocks", "a {\n b {\n  c 1\n }\n d\n}\ne",
			"<a>{<b>{<c>[1]} <d>} <e>"},
		{"eight nested blocks", nested_blocks(8),
			"<level0>{<level1>{<level2>{<level3>{<level4>{<level5>{<level6>{<level7>{<level8>}}}}}}}}"},
		{"nine nested blocks", nested_blocks(9), "FAIL"},
		{"brace without block", "a 1\n}", "FAIL"},
		{"unterminated quote", "key \"open", "FAIL"},
		{"block left open", "a {\nb", "FAIL"},
		{"backslash at the end", "key \\", "FAIL"},
		{"backslash at the end of quote", "key \"a\\", "FAIL"},
		{"malformed word deep inside", "a {\n b {\n c 'x\n }\n}", "FAIL"},
		{"only blanks", "  \n\t\n", ""},
	};
	// EXPECT lets the remaining cases run after a failure, and the label tells which one failed.
	for (const Case& c : cases)
		EXPECT_EQ(load_and_render(c.text), c.tree) << c.label;
}

TEST(DriverSettingsTest, FileSizeLimits)
{
	struct SizeCase {
		size_t size;
		bool loads;
	};
	// Both edges are covered: 1 and 32767 bytes load, while an empty file and 32768 bytes do not.
	const SizeCase cases[] = {{0, false}, {1, true}, {32767, true},
		{32768, false}, {40000, false}};
	for (const SizeCase& c : cases) {
		std::string text(c.size, 'x');
		// Every 80th character becomes a newline, at 79, 159 and so on. The text is then plain
		// names of at most 79 letters, and the result depends on the size rather than on one huge
		// word.
		for (size_t i = 79; i < text.size(); i += 80)
			text[i] = '\n';
		TTempSettingsFile file(text);
		// Without this stop, a file that could not be written might pass for one rejected because
		// of its size.
		ASSERT_TRUE(file.Ok());
		void* const handle = load_driver_settings_from_path(file.Path());
		EXPECT_EQ(handle != nullptr, c.loads) << c.size;
		if (handle != nullptr) {
			EXPECT_EQ(unload_driver_settings(handle), B_OK);
		}
	}
}

TEST(DriverSettingsTest, InvalidPathsAndHandles)
{
	EXPECT_EQ(load_driver_settings_from_path(nullptr), nullptr);
	EXPECT_EQ(load_driver_settings_from_path("/nonexistent/tamsel/settings"),
		nullptr);
	// This path exists but is a folder, so opening it may succeed and the loader still has to
	// refuse it.
	EXPECT_EQ(load_driver_settings_from_path("/tmp"), nullptr);

	EXPECT_EQ(get_driver_settings(nullptr), nullptr);
	EXPECT_EQ(unload_driver_settings(nullptr), B_BAD_VALUE);
	EXPECT_EQ(delete_driver_settings(nullptr), B_BAD_VALUE);
	// Real memory that never came from the loader, so a null check alone is not enough to refuse
	// it.
	uint32 notAHandle[8] = {0x12345678};
	EXPECT_EQ(get_driver_settings(notAHandle), nullptr);
	EXPECT_EQ(unload_driver_settings(notAHandle), B_BAD_VALUE);

	TTempSettingsFile file("a b");
	void* const handle = load_driver_settings_from_path(file.Path());
	ASSERT_NE(handle, nullptr);
	// Takes the place of unload_driver_settings here and must accept the same kind of handle.
	EXPECT_EQ(delete_driver_settings(handle), B_OK);
}
