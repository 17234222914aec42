// Words are ended in place by a NUL over the character that ended them, and
// escapes are removed in place: no word is copied or allocated on its own.
#include "settings_parse.h"

#include <stdlib.h>

#include <string>

namespace {

constexpr int32 kMaxNestingLevel = 8;

constexpr status_t kMalformedWord = B_BAD_DATA;
constexpr status_t kNestedTooDeepStatus = B_LINK_LIMIT;

enum WordMode {
	kNameWord = 0,
	kFirstValue = 1,
	kLaterValue = 2
};
enum WordResult {
	kLastWord = 0,
	kMoreWords = 1,
	kNoWord = 2
};

// The text being parsed and where it was refused.
struct parse_state {
	const char* text;
	settings_fault* fault;
};

status_t
refuse(const parse_state& state, status_t status, settings_fault_kind kind,
	const char* at)
{
	if (state.fault != nullptr)
		*state.fault = {kind, static_cast<size_t>(at - state.text)};
	return status;
}

// White space of the "C" locale; bytes from 0x80 up never count.
bool
is_space(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f'
		|| c == '\r';
}

bool
is_separator(char c)
{
	return c == '\n' || c == ';';
}

char*
skip_separators_and_comments(char* cursor, bool newlineAllowed, int32 mode)
{
	for (;;) {
		const char c = *cursor;
		if (mode == kFirstValue && c == '=') {
			cursor++;
		} else if (!newlineAllowed) {
			if (c != ' ' && c != '\t')
				return cursor;
			cursor++;
		} else if (is_space(c) || c == ';') {
			cursor++;
		} else if (c == '#') {
			while (*cursor != '\0' && *cursor != '\n')
				cursor++;
			if (*cursor == '\n')
				cursor++;
		} else {
			return cursor;
		}
	}
}

// Drops every escaping backslash of the NUL-terminated word, keeping the
// character after it.
void
remove_escapes(char* word)
{
	char* out = word;
	for (const char* in = word; *in != '\0'; in++) {
		if (*in == '\\')
			in++;
		*out++ = *in;
	}
	*out = '\0';
}

// After a word: decides whether another word of the same parameter follows.
// A word that ended at a newline or ";" has passed its separator already.
int
look_ahead(char** cursor, char* from, bool passedSeparator)
{
	char* pos = from;
	for (;; pos++) {
		const char c = *pos;
		if (c == '\0') {
			*cursor = pos;
			return kLastWord;
		}
		if (is_separator(c)) {
			if (passedSeparator) {
				*cursor = pos;
				return kLastWord;
			}
			passedSeparator = true;
		} else if (c == '{' || c == '}' || c == '#') {
			*cursor = pos;
			return kLastWord;
		} else if (!is_space(c)) {
			*cursor = pos;
			return passedSeparator ? kLastWord : kMoreWords;
		}
	}
}

int
get_word(const parse_state& state, char** cursor, char** word, int32 mode,
	bool newlineAllowed)
{
	char* pos = skip_separators_and_comments(*cursor, newlineAllowed, mode);
	if (*pos == '}' || *pos == '\0') {
		*cursor = pos;
		return kNoWord;
	}

	char quote = '\0';
	if (*pos == '"' || *pos == '\'')
		quote = *pos++;
	char* const start = pos;

	bool escaped = false;
	for (; *pos != '\0'; pos++) {
		const char c = *pos;
		if (c == '\\') {
			escaped = true;
			pos++;
			if (*pos == '\0')
				return refuse(state, kMalformedWord, kEscapeAtEnd, pos - 1);
			continue;
		}
		if (quote != '\0') {
			if (c == quote)
				break;
		} else if (is_space(c) || c == ';'
			|| (c == '=' && mode != kLaterValue)) {
			break;
		}
	}
	if (quote != '\0' && *pos == '\0')
		return refuse(state, kMalformedWord, kQuoteNotClosed, start - 1);

	const bool atEnd = *pos == '\0';
	const bool endedAtSeparator = atEnd
		|| (quote == '\0' && is_separator(*pos));
	if (!atEnd)
		*pos = '\0';
	if (escaped)
		remove_escapes(start);
	*word = start;

	if (atEnd) {
		*cursor = pos;
		return kLastWord;
	}
	return look_ahead(cursor, pos + 1, endedAtSeparator);
}

void
free_parameter(driver_parameter* parameter)
{
	for (int32 i = 0; i < parameter->parameter_count; i++)
		free_parameter(&parameter->parameters[i]);
	free(parameter->parameters);
	free(parameter->values);
	parameter->parameters = nullptr;
	parameter->values = nullptr;
	parameter->parameter_count = 0;
	parameter->value_count = 0;
}

// Grows an array by one element; false when memory runs out (the array is
// then unchanged).
template <typename T>
bool
grow_by_one(T** array, int32 count)
{
	void* const grown = realloc(*array,
		sizeof(T) * static_cast<size_t>(count + 1));
	if (grown == nullptr)
		return false;
	*array = static_cast<T*>(grown);
	return true;
}

// Reads the values after a name; the result is that of the last get_word.
int
read_values(const parse_state& state, driver_parameter* parameter,
	char** cursor, int result)
{
	while (result == kMoreWords) {
		char* value = nullptr;
		const int32 mode = parameter->value_count == 0 ? kFirstValue
													   : kLaterValue;
		result = get_word(state, cursor, &value, mode, false);
		if (result < 0 || result == kNoWord)
			break;
		if (!grow_by_one(&parameter->values, parameter->value_count))
			return B_NO_MEMORY;
		parameter->values[parameter->value_count++] = value;
	}
	return result;
}

// Below the top level the cursor starts just after the block's "{".
status_t
parse_parameters(const parse_state& state, driver_parameter** parameters,
	int32* count, char** cursor, int32 level)
{
	const char* const opening = level > 0 ? *cursor - 1 : *cursor;
	if (level > kMaxNestingLevel)
		return refuse(state, kNestedTooDeepStatus, kNestedTooDeep, opening);

	for (;;) {
		char* name = nullptr;
		int result = get_word(state, cursor, &name, kNameWord, true);
		driver_parameter parameter = {name, 0, nullptr, 0, nullptr};
		if (result == kMoreWords)
			result = read_values(state, &parameter, cursor, result);
		if (result < 0) {
			free_parameter(&parameter);
			return result;
		}

		if (result != kNoWord) {
			if (!grow_by_one(parameters, *count)) {
				free_parameter(&parameter);
				return B_NO_MEMORY;
			}
			driver_parameter* const added = &(*parameters)[(*count)++];
			*added = parameter;
			if (**cursor == '{') {
				(*cursor)++;
				const status_t status = parse_parameters(state,
					&added->parameters, &added->parameter_count, cursor,
					level + 1);
				if (status != B_OK)
					return status;
			}
		}

		const char c = **cursor;
		if (c == '}') {
			if (level == 0)
				return refuse(state, B_ERROR, kBraceWithoutBlock, *cursor);
			(*cursor)++;
			return B_OK;
		}
		if (c == '\0') {
			if (level == 0)
				return B_OK;
			return refuse(state, B_ERROR, kBlockNotClosed, opening);
		}
	}
}

}  // namespace

status_t
parse_settings_text(char* text, driver_settings* root, settings_fault* fault)
{
	const parse_state state = {text, fault};
	char* cursor = text;
	return parse_parameters(state, &root->parameters, &root->parameter_count,
		&cursor, 0);
}

void
free_settings_tree(driver_settings* root)
{
	for (int32 i = 0; i < root->parameter_count; i++)
		free_parameter(&root->parameters[i]);
	free(root->parameters);
	root->parameters = nullptr;
	root->parameter_count = 0;
}

std::optional<settings_fault>
find_settings_fault(std::string_view text)
{
	std::string copy(text.substr(0, text.find('\0')));
	driver_settings root = {0, nullptr};
	settings_fault fault{};
	const status_t status = parse_settings_text(copy.data(), &root, &fault);
	free_settings_tree(&root);
	if (status == B_OK || status == B_NO_MEMORY)
		return std::nullopt;
	return fault;
}
