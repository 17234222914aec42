/*
 * Checks the BMessage container and its text form, without an application object. The first tests
 * add fields and read them back by name, index and type, then check copies and stored pointers.
 * The MessageText tests go through Flatten and Unflatten: round_trip() writes a message out and
 * parses it into a new one, while the others feed text straight to the parser. Text that is
 * refused must also leave the target message empty.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <Message.h>

namespace {

// Uses EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
// cannot stand in a function that returns a BMessage. After a failure the caller still gets
// whatever was parsed.
BMessage
round_trip(const BMessage& message)
{
	std::string text;
	EXPECT_EQ(message.Flatten(&text), B_OK);
	BMessage back;
	EXPECT_EQ(back.Unflatten(text.data(), text.size()), B_OK) << text;
	return back;
}

}  // namespace

TEST(Message, FieldsKeepTypeOrderAndValues)
{
	BMessage message(four_char_code("auth"));
	// The first character lands in the highest byte: 'a' 0x61, 'u' 0x75, 't' 0x74, 'h' 0x68.
	EXPECT_EQ(message.what, 0x61757468u);
	ASSERT_EQ(message.AddString("name", "first"), B_OK);
	ASSERT_EQ(message.AddString("name", "second"), B_OK);
	ASSERT_EQ(message.AddInt32("count", 7), B_OK);
	// A field has one type, fixed by its first value. The refused call must not add a value
	// either, which the count of 2 below confirms.
	EXPECT_EQ(message.AddInt32("name", 1), B_BAD_TYPE);

	const char* text;
	ASSERT_EQ(message.FindString("name", 1, &text), B_OK);
	EXPECT_STREQ(text, "second");
	BString first;
	ASSERT_EQ(message.FindString("name", &first), B_OK);
	EXPECT_STREQ(first.String(), "first");
	// Two values have the indexes 0 and 1, so 2 is past the end. That error differs from the one
	// for an unknown name.
	EXPECT_EQ(message.FindString("name", 2, &text), B_BAD_INDEX);
	EXPECT_EQ(message.FindString("missing", &text), B_NAME_NOT_FOUND);
	int32 number;
	EXPECT_EQ(message.FindInt32("name", &number), B_BAD_TYPE);

	type_code type;
	int32 count;
	ASSERT_EQ(message.GetInfo("name", &type, &count), B_OK);
	EXPECT_EQ(type, uint32(B_STRING_TYPE));
	EXPECT_EQ(count, 2);
	const char* firstName;
	// Index 0 is the field added first. Sorted by name, "count" would come out here instead.
	ASSERT_EQ(message.GetInfo(B_ANY_TYPE, 0, &firstName, &type), B_OK);
	EXPECT_STREQ(firstName, "name");
}

TEST(Message, CopiesAreIndependent)
{
	BMessage original(four_char_code("test"));
	BMessage nested(four_char_code("nest"));
	nested.AddString("inner", "a");
	original.AddMessage("child", &nested);
	// Copied after the child was added, so the copy must hold the child too, while the flag added
	// later must not show up in the original.
	BMessage copy(original);
	copy.ReplaceString("missing", "x");
	copy.AddBool("flag", true);
	EXPECT_FALSE(original.HasBool("flag"));
	BMessage found;
	ASSERT_EQ(copy.FindMessage("child", &found), B_OK);
	EXPECT_EQ(found.what, four_char_code("nest"));
	EXPECT_TRUE(found.HasString("inner"));
}

TEST(Message, PointerFindsWhatWasAdded)
{
	int target = 0;
	BMessage message(four_char_code("shse"));
	message.AddPointer("source", &target);
	void* pointer = nullptr;
	ASSERT_EQ(message.FindPointer("source", &pointer), B_OK);
	EXPECT_EQ(pointer, &target);
}

TEST(MessageText, RoundTripKeepsEveryFlattenedType)
{
	BMessage message(four_char_code("ARCV"));
	message.AddString("text",
		"quote \" backslash \\ tab \t line \n \x01 日本語");
	message.AddInt32("int", -5);
	// The top bit is set, so the stored int32 is negative; the check below casts back to uint32 to
	// compare the bits.
	message.AddInt32("int", int32(0xae000000));
	// Too large for 32 bits, so the text has to bring it back as an int64.
	message.AddInt64("big", 5000000000LL);
	message.AddBool("yes", true);
	// This value is a whole number of 1/1024ths (20467 / 1024), so a float holds it exactly and it
	// can be compared with ==.
	message.AddFloat("height", 19.9873046875f);
	message.AddFloat("whole", 70.0f);
	message.AddRect("frame", BRect(0, 0, 355, 253.5f));
	message.AddColor("color", make_color(216, 216, 216, 128));
	BMessage child;
	child.AddString("class", "BView");
	message.AddMessage("child", &child);
	// An address means nothing once written out, so Flatten drops the field and still reports
	// success.
	message.AddPointer("skipped", &message);
	message.AddString("odd name", "value");

	const BMessage back = round_trip(message);
	EXPECT_EQ(back.what, four_char_code("ARCV"));
	std::string text;
	ASSERT_EQ(back.FindString("text", &text), B_OK);
	EXPECT_EQ(text, "quote \" backslash \\ tab \t line \n \x01 日本語");
	int32 number;
	ASSERT_EQ(back.FindInt32("int", 1, &number), B_OK);
	EXPECT_EQ(uint32(number), 0xae000000u);
	int64 big;
	ASSERT_EQ(back.FindInt64("big", &big), B_OK);
	EXPECT_EQ(big, 5000000000LL);
	float height, whole;
	ASSERT_EQ(back.FindFloat("height", &height), B_OK);
	EXPECT_EQ(height, 19.9873046875f);
	ASSERT_EQ(back.FindFloat("whole", &whole), B_OK)
		<< "a whole float must stay a float";
	BRect frame;
	ASSERT_EQ(back.FindRect("frame", &frame), B_OK);
	EXPECT_EQ(frame, BRect(0, 0, 355, 253.5f));
	rgb_color color;
	ASSERT_EQ(back.FindColor("color", &color), B_OK);
	EXPECT_EQ(color, make_color(216, 216, 216, 128));
	EXPECT_TRUE(back.HasMessage("child"));
	EXPECT_FALSE(back.HasPointer("skipped"));
	EXPECT_TRUE(back.HasString("odd name"));
}

TEST(MessageText, ReadsHandWrittenForm)
{
	// Covers what a person may write but a writer need not produce: a comment line, two fields on
	// one line, hexadecimal numbers and free indentation.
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
	ASSERT_EQ(message.Unflatten(text), B_OK);
	EXPECT_EQ(message.what, four_char_code("ARCV"));
	int32 flags;
	ASSERT_EQ(message.FindInt32("flags", &flags), B_OK);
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
		// Starts with a field in place, so that IsEmpty() proves both that old content is gone and
		// that nothing parsed before the error remains, such as the first value in the "mixed"
		// case.
		BMessage message(four_char_code("keep"));
		message.AddString("old", "value");
		EXPECT_EQ(message.Unflatten(text), B_BAD_DATA) << text;
		EXPECT_TRUE(message.IsEmpty()) << text;
	}
	BMessage message;
	const char withNul[] = "name = 1\0name = 2";
	// The explicit length, 8 + 1 + 8 = 17 bytes, takes the parser past the inner NUL. Read as a C
	// string, the text would end after a valid "name = 1".
	EXPECT_EQ(message.Unflatten(withNul, sizeof(withNul) - 1), B_BAD_DATA);
}

TEST(MessageText, RefusesExcessiveNesting)
{
	// The braces balance, so depth is the only reason to refuse this text.
	std::string text;
	for (int i = 0; i < 100; i++)
		text += "child = {\n";
	for (int i = 0; i < 100; i++)
		text += "}\n";
	BMessage message;
	EXPECT_EQ(message.Unflatten(text.c_str()), B_BAD_DATA);
}
