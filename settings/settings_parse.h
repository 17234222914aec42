// The grammar of a settings text, read in place: the one parser behind the
// loader, and behind the line that --check names for a text it refuses.
#ifndef TAMSEL_SETTINGS_SETTINGS_PARSE_H
#define TAMSEL_SETTINGS_SETTINGS_PARSE_H

#include <stddef.h>

#include <optional>
#include <string_view>

#include "driver_settings.h"

// The longest settings file that is read.
inline constexpr size_t kMaxSettingsFileSize = 0x7fff;

// Why the grammar refuses a text.
enum settings_fault_kind {
	kEscapeAtEnd,  // a backslash as the last character
	kQuoteNotClosed,
	kNestedTooDeep,
	kBraceWithoutBlock,  // a "}" at the top level
	kBlockNotClosed
};

// Where: the backslash, the opening quote, the "{" one level too deep, the
// "}", or the "{" of the innermost block left open.
struct settings_fault {
	settings_fault_kind kind;
	size_t offset;
};

// Builds the tree of the NUL-terminated `text` into `root` (which starts
// empty), ending every word in place. On failure the status says why and,
// for malformed text, `*fault` (when given) where; what was built so far
// stays in `root` for free_settings_tree.
status_t parse_settings_text(char* text, driver_settings* root,
	settings_fault* fault);
void free_settings_tree(driver_settings* root);

// The fault the parser finds in `text` (read up to its first NUL byte), or
// nothing when it reads cleanly or memory runs out.
std::optional<settings_fault> find_settings_fault(std::string_view text);

#endif
