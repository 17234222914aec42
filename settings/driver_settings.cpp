// The settings text is read in one piece and parsed in place: every name and
// value is a NUL-terminated stretch of the handle's own copy of the text.
#include "driver_settings.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32 kHandleMagic = 0x44727653;  // 'DrvS'
constexpr off_t kMaxSettingsSize = 0x7fff;
constexpr int32 kMaxNestingLevel = 8;

constexpr status_t kMalformedWord = B_BAD_DATA;
constexpr status_t kNestedTooDeep = B_LINK_LIMIT;

// Decides what "=" means to get_word. It ends a name, is skipped before the first value and also
// ends that value, and is an ordinary character in later values: "a = b c=d" gives the name "a"
// with the values "b" and "c=d".
enum WordMode {
	kNameWord = 0,
	kFirstValue = 1,
	kLaterValue = 2
};
// Zero or above, so that one int can carry either these or a negative status code; callers tell
// the two apart by the sign.
enum WordResult {
	kLastWord = 0,
	kMoreWords = 1,
	kNoWord = 2
};

struct settings_handle {
	uint32 magic;
	// get_driver_settings hands out the address of this member, so the tree a caller holds ends
	// with the handle.
	driver_settings settings;
	char* text;
};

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
			// Between the words of one parameter only blanks and tabs are passed, so a value
			// cannot start on a later line.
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
		// get_word has already refused a word that ends in a lone backslash, so this step does not
		// land on the terminator.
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
			// One separator may be crossed, so a "{" on the line after a name still opens that
			// parameter's block. A second one ends the search: "share\n{" reaches the brace,
			// "share\n\n{" does not.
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

// Cuts the next word out of the text and returns a WordResult or kMalformedWord. *word is set only
// when a word was found, and a malformed word leaves *cursor where it was.
int
get_word(char** cursor, char** word, int32 mode, bool newlineAllowed)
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
				return kMalformedWord;
			continue;
		}
		// Braces and "#" do not end a word, quoted or not: "a{" is a name of two characters, and a
		// block needs white space or a separator before its brace.
		if (quote != '\0') {
			if (c == quote)
				break;
		} else if (is_space(c) || c == ';'
			|| (c == '=' && mode != kLaterValue)) {
			break;
		}
	}
	if (quote != '\0' && *pos == '\0')
		return kMalformedWord;

	// Both flags must be taken before the terminator overwrites the byte they are read from.
	const bool atEnd = *pos == '\0';
	const bool endedAtSeparator = atEnd
		|| (quote == '\0' && is_separator(*pos));
	if (!atEnd)
		*pos = '\0';
	if (escaped)
		remove_escapes(start);
	*word = start;

	// The word ran up to the NUL behind the text, so looking ahead from pos + 1 would start beyond
	// its end.
	if (atEnd) {
		*cursor = pos;
		return kLastWord;
	}
	return look_ahead(cursor, pos + 1, endedAtSeparator);
}

// Frees the nested parameters depth first, then this one's arrays. The parameter itself lies in
// its parent's array or in a local of parse_parameters, and its strings lie in the handle's text,
// so neither is freed here.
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

void
free_parameters(driver_parameter* parameters, int32 count)
{
	for (int32 i = 0; i < count; i++)
		free_parameter(&parameters[i]);
	free(parameters);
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
read_values(driver_parameter* parameter, char** cursor, int result)
{
	while (result == kMoreWords) {
		char* value = nullptr;
		const int32 mode = parameter->value_count == 0 ? kFirstValue
													   : kLaterValue;
		result = get_word(cursor, &value, mode, false);
		if (result < 0 || result == kNoWord)
			break;
		if (!grow_by_one(&parameter->values, parameter->value_count))
			return B_NO_MEMORY;
		parameter->values[parameter->value_count++] = value;
	}
	return result;
}

status_t
parse_parameters(driver_parameter** parameters, int32* count, char** cursor,
	int32 level)
{
	// The top of the file is level 0, so eight blocks may be open inside one another and a ninth
	// is refused.
	if (level > kMaxNestingLevel)
		return kNestedTooDeep;

	for (;;) {
		char* name = nullptr;
		int result = get_word(cursor, &name, kNameWord, true);
		// Until it is copied into the array, this local is the sole owner of its values, so each
		// failure before that has to free it.
		driver_parameter parameter = {name, 0, nullptr, 0, nullptr};
		if (result == kMoreWords)
			result = read_values(&parameter, cursor, result);
		if (result < 0) {
			free_parameter(&parameter);
			return result;
		}

		if (result != kNoWord) {
			if (!grow_by_one(parameters, *count)) {
				free_parameter(&parameter);
				return B_NO_MEMORY;
			}
			// Storing the parameter before its block is parsed keeps a partial tree reachable from
			// the handle, so an error below can return at once and free_handle releases it. The
			// pointer stays good because the nested call grows added->parameters, not this array.
			driver_parameter* const added = &(*parameters)[(*count)++];
			*added = parameter;
			if (**cursor == '{') {
				(*cursor)++;
				const status_t status = parse_parameters(&added->parameters,
					&added->parameter_count, cursor, level + 1);
				if (status != B_OK)
					return status;
			}
		}

		// Braces must balance: a "}" is an error at the top level, and the end of the text is an
		// error inside a block.
		const char c = **cursor;
		if (c == '}') {
			if (level == 0)
				return B_ERROR;
			(*cursor)++;
			return B_OK;
		}
		if (c == '\0')
			return level == 0 ? B_OK : B_ERROR;
	}
}

void
free_handle(settings_handle* handle)
{
	free_parameters(handle->settings.parameters,
		handle->settings.parameter_count);
	handle->magic = 0;
	free(handle->text);
	free(handle);
}

settings_handle*
load_driver_settings_from_file(int fd)
{
	struct stat st;
	if (fstat(fd, &st) != 0)
		return nullptr;
	if (st.st_size < 1 || st.st_size > kMaxSettingsSize)
		return nullptr;

	const size_t size = static_cast<size_t>(st.st_size);
	char* const text = static_cast<char*>(malloc(size + 1));
	if (text == nullptr)
		return nullptr;
	if (read(fd, text, size) != static_cast<ssize_t>(size)) {
		free(text);
		return nullptr;
	}

	settings_handle* const handle = static_cast<settings_handle*>(
		malloc(sizeof(settings_handle)));
	if (handle == nullptr) {
		free(text);
		return nullptr;
	}
	text[size] = '\0';
	handle->magic = kHandleMagic;
	// The tree must be empty before parsing: the first realloc starts from this null pointer, and
	// free_handle walks the tree when parsing fails.
	handle->settings = {0, nullptr};
	handle->text = text;

	char* cursor = text;
	if (parse_parameters(&handle->settings.parameters,
			&handle->settings.parameter_count, &cursor, 0)
		!= B_OK) {
		free_handle(handle);
		return nullptr;
	}
	return handle;
}

settings_handle*
valid_handle(void* handle)
{
	settings_handle* const settings = static_cast<settings_handle*>(handle);
	if (settings == nullptr || settings->magic != kHandleMagic)
		return nullptr;
	return settings;
}

}  // namespace

extern "C" void*
load_driver_settings_from_path(const char* path)
{
	if (path == nullptr)
		return nullptr;
	// A named pipe or a device must neither hold the caller in open() nor
	// be read: only a regular file is a settings file.
	const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	if (fd < 0)
		return nullptr;
	struct stat data {};
	if (fstat(fd, &data) != 0 || !S_ISREG(data.st_mode)) {
		close(fd);
		return nullptr;
	}
	settings_handle* const handle = load_driver_settings_from_file(fd);
	close(fd);
	return handle;
}

extern "C" const driver_settings*
get_driver_settings(void* handle)
{
	settings_handle* const settings = valid_handle(handle);
	return settings != nullptr ? &settings->settings : nullptr;
}

extern "C" status_t
unload_driver_settings(void* handle)
{
	settings_handle* const settings = valid_handle(handle);
	if (settings == nullptr)
		return B_BAD_VALUE;
	free_handle(settings);
	return B_OK;
}

extern "C" const char*
get_driver_settings_text(void* handle)
{
	settings_handle* const settings = valid_handle(handle);
	return settings != nullptr ? settings->text : nullptr;
}

// An alias needs its target defined in the same translation unit, under the unmangled name that
// extern "C" gives it.
extern "C" status_t delete_driver_settings(void* handle)
	__attribute__((alias("unload_driver_settings")));
