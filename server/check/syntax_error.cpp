/*
 * Runs the settings parser's fault search over the text and turns the fault's offset and kind into
 * a problem with line and wording, marked unusable.
 */
#include "syntax_error.h"

#include "settings_parse.h"
#include "settings_text.h"

namespace {

const char*
fault_text(settings_fault_kind kind)
{
	switch (kind) {
	case kEscapeAtEnd:
		return "a backslash at the end of the file escapes nothing";
	case kQuoteNotClosed:
		return "a quote opened here is never closed";
	case kNestedTooDeep:
		return "blocks nested deeper than 8 levels";
	case kBraceWithoutBlock:
		return "\"}\" with no \"{\" before it";
	case kBlockNotClosed:
		return "\"{\" is never closed";
	}
	// Reached only for a value outside the cases above; with no default label, compilers can warn
	// when a new kind is left out.
	return "cannot be read as settings";
}

}  // namespace

std::optional<settings_problem>
find_syntax_error(const std::string& text)
{
	const std::optional<settings_fault> fault = find_settings_fault(text);
	if (!fault.has_value())
		return std::nullopt;
	settings_problem problem;
	problem.line = line_at(text, fault->offset);
	problem.text = fault_text(fault->kind);
	problem.unusable = true;
	return problem;
}
