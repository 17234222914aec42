/*
 * Tests BMessage in two parts: as a container of named, typed fields that can hold several values
 * each, and as the reader of a text form through Unflatten. The reader tests cover each kind of
 * value, comments and loose layout, and then text that has to be refused. A refused text must
 * leave the message empty, not half filled or with its former contents.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <Message.h>

namespace {

// Passes the length explicitly, since Unflatten works on a counted buffer and not on a terminated
// string.
status_t
unflatten(BMessage* message, const std::string& text)
{
	return message->Unflatten(text.data(), text.size());
}

}  // namespace

TEST(Message, FieldsKeepTypeOrderAndValues)
{
	BMessage message(four_char_code("auth"));
	// The first character takes the highest byte: 'a' 0x61, 'u' 0x75, 't' 0x74, 'h' 0x68.
	EXPECT_EQ(message.what, 0x61757468u);
	ASSERT_EQ(message.AddString("name", "first"), B_OK);
	ASSERT_EQ(message.AddString("name", "second"), B_OK);
	ASSERT_EQ(message.AddInt32("count", 7), B_OK);
	// The first value fixes the type of a name, so a number cannot join the two strings.
	EXPECT_EQ(message.AddInt32("name", 1), B_BAD_TYPE);

	const char* text;
	ASSERT_EQ(message.FindString("name", 1, &text), B_OK);
	EXPECT_STREQ(text, "second");
	// Without an index the first value is found, the same as index 0. With two values stored,
	// index 2 is the first one out of range.
	ASSERT_EQ(message.FindString("name", &text), B_OK);
	EXPECT_STREQ(text, "first");
	EXPECT_EQ(message.FindString("name", 2, &text), B_BAD_INDEX);
	EXPECT_EQ(message.FindString("missing", &text), B_NAME_NOT_FOUND);
	int32 number;
	// A name that exists with another type gives a different error from a name that is absent.
	EXPECT_EQ(message.FindInt32("name", &number), B_BAD_TYPE);
}

TEST(Message, CopiesAreIndependent)
{
	BMessage original(four_char_code("test"));
	BMessage nested(four_char_code("nest"));
	nested.AddString("inner", "a");
	original.AddMessage("child", &nested);
	BMessage copy(original);
	copy.AddBool("flag", true);
	bool flag;
	// The flag went into the copy after it was made, so the original must not know it.
	EXPECT_EQ(original.FindBool("flag", &flag), B_NAME_NOT_FOUND);
	BMessage found;
	ASSERT_EQ(copy.FindMessage("child", &found), B_OK);
	EXPECT_EQ(found.what, four_char_code("nest"));
	const char* inner;
	ASSERT_EQ(found.FindString("inner", &inner), B_OK);
	EXPECT_STREQ(inner, "a");
}

TEST(Message, PointerFindsWhatWasAdded)
{
	int target = 0;
	BMessage message(four_char_code("shse"));
	message.AddPointer("source", &target);
	void* pointer = nullptr;
	ASSERT_EQ(message.FindPointer("source", &pointer), B_OK);
	// The address itself is kept, so the caller gets back the same object and not a duplicate of
	// it.
	EXPECT_EQ(pointer, &target);
}

TEST(MessageText, ReadsEveryType)
{
	// Backslashes are doubled for C++, so the reader sees the escapes \", \\, \t, \n and \x01 and
	// has to decode them itself. The name "int" occurs twice and thus holds two values; the second
	// is above the largest int32 and is accepted in hexadecimal. The value of "big" does not fit
	// in 32 bits.
	const std::string text =
		"what = 'ARCV'\n"
		"text = \"quote \\\" backslash \\\\ tab \\t line \\n \\x01 日本語\"\n"
		"int = -5\n"
		"int = 0xae000000\n"
		"big = int64(5000000000)\n"
		"yes = true\n"
		"height = 19.9873046875\n"
		"whole = 70.0\n"
		"frame = rect(0, 0, 355, 253.5)\n"
		"color = rgb(216, 216, 216, 128)\n"
		"child = { class = \"BView\" }\n";
	BMessage back;
	ASSERT_EQ(unflatten(&back, text), B_OK) << text;
	EXPECT_EQ(back.what, four_char_code("ARCV"));
	const char* string;
	ASSERT_EQ(back.FindString("text", &string), B_OK);
	EXPECT_STREQ(string, "quote \" backslash \\ tab \t line \n \x01 日本語");
	int32 number;
	ASSERT_EQ(back.FindInt32("int", &number), B_OK);
	// The first of the two values stored under "int".
	EXPECT_EQ(number, -5);
	bool yes = false;
	ASSERT_EQ(back.FindBool("yes", &yes), B_OK);
	EXPECT_TRUE(yes);
	float height, whole;
	ASSERT_EQ(back.FindFloat("height", &height), B_OK);
	EXPECT_EQ(height, 19.9873046875f);
	// The point decides the type, even though 70.0 has no fraction.
	ASSERT_EQ(back.FindFloat("whole", &whole), B_OK)
		<< "a number with a point is a float";
	EXPECT_EQ(back.FindInt32("big", &number), B_BAD_TYPE)
		<< "int64(...) is not an int32";
	BRect frame;
	ASSERT_EQ(back.FindRect("frame", &frame), B_OK);
	EXPECT_EQ(frame, BRect(0, 0, 355, 253.5f));
	rgb_color color;
	ASSERT_EQ(back.FindColor("color", &color), B_OK);
	EXPECT_EQ(color, make_color(216, 216, 216, 128));
	BMessage child;
	ASSERT_EQ(back.FindMessage("child", &child), B_OK);
	ASSERT_EQ(child.FindString("class", &string), B_OK);
	EXPECT_STREQ(string, "BView");
}

TEST(MessageText, ReadsHandWrittenForm)
{
	// Several fields may share a line, with extra spaces between them, and a line starting with #
	// is skipped.
	const char* text = "# a window tree\n"
					   "what = 'ARCV'\n"
					   "class = \"BView\"   name = \"BGView\"\n"
					   "frame = rect(0, 0, 235, 85)\n"
					   "flags = 0x24000000\n"
					   "child = {\n"
					   "    class = \"BButton\"\n"
					   "    default = true\n"
					   "}\n";
	BMessage message;
	ASSERT_EQ(unflatten(&message, text), B_OK);
	EXPECT_EQ(message.what, four_char_code("ARCV"));
	int32 flags;
	ASSERT_EQ(message.FindInt32("flags", &flags), B_OK);
	// Flags are stored as a signed int32; the cast compares them as the bit pattern that was
	// written.
	EXPECT_EQ(uint32(flags), 0x24000000u);
	BMessage child;
	ASSERT_EQ(message.FindMessage("child", &child), B_OK);
	bool isDefault = false;
	EXPECT_EQ(child.FindBool("default", &isDefault), B_OK);
	EXPECT_TRUE(isDefault);
}

TEST(MessageText, RefusesDamagedText)
{
	const char* cases[] = {
		"name",  // no value
		"name = ",  // value missing
		"name = \"open",  // unterminated string
		"name = \"bad \\q escape\"",  // unknown escape
		"child = { class = \"BView\"",  // unbalanced brace
		"}",  // stray brace
		"name = rect(1, 2, 3)",  // too few edges
		"name = rgb(1, 2, 300)",  // colour part out of range
		"name = 99999999999",  // integer out of range
		"name = word",  // unknown word
		"\x7f damaged resource \x01",  // not text at all
		"name = 1 name = \"mixed\"",  // one field, two types
	};
	for (const char* text : cases) {
		// Starts with a code and a field, so the checks below can tell a message that was cleared
		// from one that was left alone.
		BMessage message(four_char_code("keep"));
		message.AddString("old", "value");
		EXPECT_EQ(unflatten(&message, text), B_BAD_DATA) << text;
		const char* old;
		EXPECT_EQ(message.FindString("old", &old), B_NAME_NOT_FOUND) << text;
		EXPECT_EQ(message.what, 0u) << text;
	}
	BMessage message;
	// An embedded NUL must be refused, not taken as the end. The length is sizeof less the
	// literal's own terminator; going through the helper above would cut the text at "name = 1",
	// which is valid.
	const char withNul[] = "name = 1\0name = 2";
	EXPECT_EQ(message.Unflatten(withNul, sizeof(withNul) - 1), B_BAD_DATA);
}

TEST(MessageText, RefusesExcessiveNesting)
{
	// The 100 opening braces are all closed again, so the text is balanced and it is the depth
	// that gets it refused.
	std::string text;
	for (int i = 0; i < 100; i++)
		text += "child = {\n";
	for (int i = 0; i < 100; i++)
		text += "}\n";
	BMessage message;
	EXPECT_EQ(unflatten(&message, text), B_BAD_DATA);
}
