// Reading the text form of a message (ARCHIVE-FORMAT.md).
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "MessageData.h"

namespace {

// The outermost body has depth 0 and each nested one adds 1, so 64 levels of nesting are read and
// the 65th fails. This bounds the recursion between ReadBody and ReadValue.
const int kMaxDepth = 64;

bool
is_name_start(char c)
{
	// The cast keeps bytes above 127 from reaching isalpha as negative values, for which it is
	// undefined.
	return std::isalpha(uint8(c)) || c == '_';
}

bool
is_name_char(char c)
{
	return std::isalnum(uint8(c)) || c == '_' || c == ':' || c == '.'
		|| c == '-';
}

// The whole text as a finite number that a float holds.
bool
parse_float(const std::string& text, float* value)
{
	char* end;
	errno = 0;
	const double number = strtod(text.c_str(), &end);
	// An empty text could pass here as 0, but ReadNumberText turns it away first. The range is
	// checked before the cast because a double such as 1e39 does not fit a float.
	if (*end != '\0' || errno != 0 || !std::isfinite(number)
		|| std::fabs(number) > std::numeric_limits<float>::max())
		return false;
	*value = float(number);
	return true;
}

// A recursive-descent reader over the text.
class TReader {
public:
	TReader(const char* data, size_t size)
		: fEnd(data + size),
		  fPos(data)
	{
	}

	bool ReadBody(BMessage* message, int depth, bool nested);

private:
	void SkipSpace();
	bool ReadName(std::string* name);
	bool ReadQuoted(std::string* text);
	bool ReadValue(BMessage* message, const std::string& name, int depth);
	bool ReadNumberText(std::string* text);
	bool ReadFloat(float* value);
	bool ReadFloatList(float* values, int count, int minimum, int* read);
	bool Expect(char c);
	bool Word(const char* word);

	const char* fEnd;
	const char* fPos;
};

// Skips comments from # to the end of the line too. ReadQuoted and Word do not call this, so their
// callers must have done it.
void
TReader::SkipSpace()
{
	while (fPos < fEnd) {
		if (*fPos == '#') {
			while (fPos < fEnd && *fPos != '\n')
				fPos++;
		} else if (*fPos == ' ' || *fPos == '\t' || *fPos == '\n'
			|| *fPos == '\r' || *fPos == ',') {
			// Commas between fields are allowed as plain separators.
			fPos++;
		} else {
			return;
		}
	}
}

bool
TReader::Expect(char c)
{
	SkipSpace();
	if (fPos < fEnd && *fPos == c) {
		fPos++;
		return true;
	}
	return false;
}

bool
TReader::Word(const char* word)
{
	const size_t length = strlen(word);
	if (size_t(fEnd - fPos) < length || memcmp(fPos, word, length) != 0)
		return false;
	// A longer word is no match: "true" is found in "true," but not in "trueish".
	if (fPos + length < fEnd && is_name_char(fPos[length]))
		return false;
	fPos += length;
	return true;
}

// Fails at a zero byte, raw or written as \x00, because names and texts are passed on as C strings
// and would be cut short there.
bool
TReader::ReadQuoted(std::string* text)
{
	if (fPos >= fEnd || *fPos != '"')
		return false;
	fPos++;
	text->clear();
	while (fPos < fEnd) {
		const char c = *fPos++;
		if (c == '"')
			return true;
		if (c == '\0')
			return false;
		if (c != '\\') {
			text->push_back(c);
			continue;
		}
		if (fPos >= fEnd)
			return false;
		const char escaped = *fPos++;
		switch (escaped) {
		case '"':
		case '\\':
			text->push_back(escaped);
			break;
		case 'n':
			text->push_back('\n');
			break;
		case 't':
			text->push_back('\t');
			break;
		case 'x': {
			if (fEnd - fPos < 2 || !std::isxdigit(uint8(fPos[0]))
				|| !std::isxdigit(uint8(fPos[1])))
				return false;
			const char hex[3] = {fPos[0], fPos[1], 0};
			const long byte = strtol(hex, nullptr, 16);
			if (byte == 0)
				return false;
			text->push_back(char(byte));
			fPos += 2;
			break;
		}
		default:
			return false;
		}
	}
	return false;
}

bool
TReader::ReadName(std::string* name)
{
	SkipSpace();
	if (fPos < fEnd && *fPos == '"')
		return ReadQuoted(name) && !name->empty();
	if (fPos >= fEnd || !is_name_start(*fPos))
		return false;
	const char* start = fPos;
	while (fPos < fEnd && is_name_char(*fPos))
		fPos++;
	name->assign(start, fPos);
	return true;
}

bool
TReader::ReadNumberText(std::string* text)
{
	SkipSpace();
	const char* start = fPos;
	if (fPos < fEnd && (*fPos == '-' || *fPos == '+'))
		fPos++;
	// A sign inside the number counts only after e or E, so 1e-5 is one text. Digits are not
	// checked here: 12ab is taken whole and then refused by the conversion.
	while (fPos < fEnd
		&& (std::isalnum(uint8(*fPos)) || *fPos == '.'
			|| ((*fPos == '-' || *fPos == '+')
				&& (fPos[-1] == 'e' || fPos[-1] == 'E'))))
		fPos++;
	text->assign(start, fPos);
	return !text->empty();
}

bool
TReader::ReadFloat(float* value)
{
	std::string text;
	return ReadNumberText(&text) && parse_float(text, value);
}

bool
TReader::ReadFloatList(float* values, int count, int minimum, int* read)
{
	if (!Expect('('))
		return false;
	int i = 0;
	for (; i < count; i++) {
		SkipSpace();
		// Past the minimum a closing bracket may end the list early, and the remaining values keep
		// what the caller put there.
		if (i >= minimum && fPos < fEnd && *fPos == ')')
			break;
		if (!ReadFloat(&values[i]))
			return false;
	}
	*read = i;
	return Expect(')');
}

bool
TReader::ReadValue(BMessage* message, const std::string& name, int depth)
{
	SkipSpace();
	if (fPos >= fEnd)
		return false;
	const char* key = name.c_str();
	const char c = *fPos;
	if (c == '"') {
		std::string text;
		return ReadQuoted(&text)
			&& message->AddString(key, text.c_str()) == B_OK;
	}
	if (c == '{') {
		fPos++;
		BMessage nested;
		return ReadBody(&nested, depth + 1, true)
			&& message->AddMessage(key, &nested) == B_OK;
	}
	if (c == '\'') {
		if (fEnd - fPos < 6 || fPos[5] != '\'')
			return false;
		uint32 code = 0;
		// Four raw bytes, the first one highest and without escapes: 'auth' gives 0x61757468.
		for (int i = 1; i <= 4; i++)
			code = (code << 8) | uint8(fPos[i]);
		fPos += 6;
		return message->AddInt32(key, int32(code)) == B_OK;
	}
	if (Word("true"))
		return message->AddBool(key, true) == B_OK;
	if (Word("false"))
		return message->AddBool(key, false) == B_OK;
	if (Word("rect")) {
		float edges[4];
		int read;
		return ReadFloatList(edges, 4, 4, &read)
			&& message->AddRect(key,
				   BRect(edges[0], edges[1], edges[2], edges[3]))
			== B_OK;
	}
	if (Word("rgb")) {
		// Three numbers leave alpha at 255, so rgb(10, 20, 30) is opaque.
		float parts[4] = {0, 0, 0, 255};
		int read;
		if (!ReadFloatList(parts, 4, 3, &read))
			return false;
		// Fractions and values outside 0 to 255 are refused before the casts to uint8, which could
		// not keep them.
		for (const float part : parts) {
			if (part < 0 || part > 255 || part != std::floor(part))
				return false;
		}
		return message->AddColor(key,
				   make_color(uint8(parts[0]), uint8(parts[1]), uint8(parts[2]),
					   uint8(parts[3])))
			== B_OK;
	}
	if (Word("int64")) {
		std::string text;
		if (!Expect('(') || !ReadNumberText(&text) || !Expect(')'))
			return false;
		char* end;
		errno = 0;
		// Base 0 takes the base from the prefix, so int64(0x10) is 16.
		const long long number = strtoll(text.c_str(), &end, 0);
		return *end == '\0' && errno == 0
			&& message->AddInt64(key, int64(number)) == B_OK;
	}
	std::string text;
	if (!ReadNumberText(&text))
		return false;
	// Hexadecimal is settled first because e is a digit there: 0x1e5 is the integer 485, while 1e5
	// is a float.
	const bool hex = text.find("0x") != std::string::npos
		|| text.find("0X") != std::string::npos;
	if (!hex && text.find_first_of(".eE") != std::string::npos) {
		float number;
		return parse_float(text, &number)
			&& message->AddFloat(key, number) == B_OK;
	}
	char* end;
	errno = 0;
	const long long number = strtoll(text.c_str(), &end, hex ? 16 : 10);
	// Takes signed and unsigned 32-bit numbers alike: 0xFFFFFFFF is 4294967295 here and is stored
	// as -1, while 4294967296 fails.
	if (*end != '\0' || errno != 0 || number < std::numeric_limits<int32>::min()
		|| number > std::numeric_limits<uint32>::max())
		return false;
	return message->AddInt32(key, int32(uint32(number))) == B_OK;
}

bool
TReader::ReadBody(BMessage* message, int depth, bool nested)
{
	if (depth > kMaxDepth)
		return false;
	while (true) {
		SkipSpace();
		// The end of the text closes only the outermost body; a nested one needs its brace.
		if (fPos >= fEnd)
			return !nested;
		if (*fPos == '}') {
			if (!nested)
				return false;
			fPos++;
			return true;
		}
		std::string name;
		if (!ReadName(&name) || !Expect('='))
			return false;
		if (name == "what") {
			// The code is read as an ordinary value into a scratch message, so a whole number or a
			// form like 'auth' works and "what" never becomes a field. If it is given twice, the
			// later one wins.
			BMessage scratch;
			int32 code;
			if (!ReadValue(&scratch, "what", depth)
				|| scratch.FindInt32("what", &code) != B_OK)
				return false;
			message->what = uint32(code);
			continue;
		}
		if (!ReadValue(message, name, depth))
			return false;
	}
}

}  // namespace

status_t
unflatten_message_text(BMessage* message, const char* data, size_t size)
{
	// The text is read into a separate message, so a failure halfway leaves no partly filled one.
	// Empty text gives an empty message and B_OK.
	BMessage result;
	if (memchr(data, '\0', size) != nullptr) {
		*message = BMessage();
		return B_BAD_DATA;
	}
	TReader reader(data, size);
	if (!reader.ReadBody(&result, 0, false)) {
		*message = BMessage();
		return B_BAD_DATA;
	}
	*message = result;
	return B_OK;
}
