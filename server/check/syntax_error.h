// Where a settings text that the loader refused goes wrong, in the words of
// --check.
#ifndef TAMSEL_SERVER_CHECK_SYNTAX_ERROR_H
#define TAMSEL_SERVER_CHECK_SYNTAX_ERROR_H

#include <optional>
#include <string>

#include "settings_problem.h"

// The first fault of the text, or nothing when the text reads cleanly.
std::optional<settings_problem> find_syntax_error(const std::string& text);

#endif
