/*
 * Walks a settings text from start to end with one cursor and stops at the first fault. Run()
 * reads a parameter word by word, then acts on the brace or end of text where the cursor stands.
 * Word() consumes one word and LookAhead() moves on to whatever follows, which decides whether the
 * parameter continues. A fault inside a word travels through fFault; brace faults are returned
 * directly.
 */
#include "syntax_error.h"

#include <vector>

#include "settings_text.h"

namespace {

constexpr size_t kMaxNesting = 8;

// Word positions of a parameter: its name, its first value, later values.
enum word_kind {
	kName,
	kFirstValue,
	kLaterValue
};
// What reading a word found.
enum word_result {
	kLastOfParameter,
	kMoreFollow,
	kNoWord,
	kBadWord
};

bool
is_blank(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f'
		|| c == '\r';
}

bool
ends_parameter(char c)
{
	return c == '\n' || c == ';';
}

class TSyntaxWalk {
public:
	explicit TSyntaxWalk(const std::string& text)
		: fText(text)
	{
	}

	std::optional<settings_problem> Run();

private:
	// Reading past the end gives '\0', so the loops need no bounds checks of their own.
	char At(size_t at) const { return at < fText.size() ? fText[at] : '\0'; }
	settings_problem Fault(size_t at, const char* text) const;
	size_t SkipToWord(size_t at, word_kind kind, bool acrossLines) const;
	word_result Word(word_kind kind, bool acrossLines);
	word_result LookAhead(size_t from, bool passedEnd);

	const std::string& fText;
	size_t fCursor = 0;
	// Set just before Word() returns kBadWord, and read by Run() on that result alone.
	std::optional<settings_problem> fFault;
};

settings_problem
TSyntaxWalk::Fault(size_t at, const char* text) const
{
	settings_problem problem;
	problem.line = line_at(fText, at);
	problem.text = text;
	problem.unusable = true;
	return problem;
}

size_t
TSyntaxWalk::SkipToWord(size_t at, word_kind kind, bool acrossLines) const
{
	for (;;) {
		const char c = At(at);
		// Before a first value "=" counts as spacing, so "a = b" and "a b" give the same two
		// words.
		if (kind == kFirstValue && c == '=')
			at++;
		else if (!acrossLines && (c == ' ' || c == '\t'))
			at++;
		else if (acrossLines && (is_blank(c) || c == ';'))
			at++;
		else if (acrossLines && c == '#') {
			while (At(at) != '\0' && At(at) != '\n')
				at++;
		} else
			return at;
	}
}

word_result
TSyntaxWalk::Word(word_kind kind, bool acrossLines)
{
	size_t at = SkipToWord(fCursor, kind, acrossLines);
	// The cursor is left on the brace or the end, because Run() looks there to close a block or
	// finish.
	if (At(at) == '}' || At(at) == '\0') {
		fCursor = at;
		return kNoWord;
	}
	const size_t start = at;
	const char quote = At(at) == '"' || At(at) == '\'' ? At(at++) : '\0';
	for (; At(at) != '\0'; at++) {
		const char c = At(at);
		// Tested before the closing quote, so an escaped quote does not end a quoted word. The
		// extra step skips the escaped character, whatever it is.
		if (c == '\\') {
			if (At(++at) == '\0') {
				fFault = Fault(at - 1,
					"a backslash at the end of the file escapes nothing");
				return kBadWord;
			}
		} else if (quote != '\0' ? c == quote
								 : is_blank(c) || c == ';'
					|| (c == '=' && kind != kLaterValue)) {
			break;
		}
	}
	// The end of the text may finish a bare word but not a quoted one; that fault is placed at the
	// opening quote, which may be many lines up.
	if (At(at) == '\0') {
		if (quote != '\0') {
			fFault = Fault(start, "a quote opened here is never closed");
			return kBadWord;
		}
		fCursor = at;
		return kLastOfParameter;
	}
	// passedEnd is true when the character that ended a bare word also ended the parameter. It is
	// about to be stepped over, so LookAhead() could not see it.
	return LookAhead(at + 1, quote == '\0' && ends_parameter(At(at)));
}

// Leaves the cursor on the next significant character. In "a b\n c", the word after "a" gives
// kMoreFollow, while after "b" the newline has been passed and "c" starts a new parameter.
word_result
TSyntaxWalk::LookAhead(size_t from, bool passedEnd)
{
	for (fCursor = from;; fCursor++) {
		const char c = At(fCursor);
		if (c == '\0' || c == '{' || c == '}' || c == '#')
			return kLastOfParameter;
		if (ends_parameter(c)) {
			if (passedEnd)
				return kLastOfParameter;
			passedEnd = true;
		} else if (!is_blank(c)) {
			return passedEnd ? kLastOfParameter : kMoreFollow;
		}
	}
}

std::optional<settings_problem>
TSyntaxWalk::Run()
{
	// Positions of the braces still open, innermost last, so that an unclosed one can be reported
	// at its own line.
	std::vector<size_t> openBlocks;
	for (;;) {
		word_result result = Word(kName, true);
		// Later values keep "=" as an ordinary character, while a name or first value ends at it:
		// "a=b=c" reads as three words, "a b c=d" also as three.
		for (int values = 0; result == kMoreFollow; values++)
			result = Word(values == 0 ? kFirstValue : kLaterValue, false);
		if (result == kBadWord)
			return fFault;
		if (result != kNoWord && At(fCursor) == '{') {
			// Checked before the push: eight blocks may be open, and the ninth "{" is the fault.
			if (openBlocks.size() == kMaxNesting)
				return Fault(fCursor, "blocks nested deeper than 8 levels");
			openBlocks.push_back(fCursor++);
		}
		if (At(fCursor) == '}') {
			if (openBlocks.empty())
				return Fault(fCursor, "\"}\" with no \"{\" before it");
			openBlocks.pop_back();
			fCursor++;
		} else if (At(fCursor) == '\0') {
			if (!openBlocks.empty())
				return Fault(openBlocks.back(), "\"{\" is never closed");
			return std::nullopt;
		}
	}
}

}  // namespace

std::optional<settings_problem>
find_syntax_error(const std::string& text)
{
	return TSyntaxWalk(text).Run();
}
