// The text of a settings file as the editor writes it.
#ifndef TAMSEL_SETTINGS_SETTINGS_WRITE_H
#define TAMSEL_SETTINGS_SETTINGS_WRITE_H

#include <string>
#include <string_view>

#include "settings_model.h"

// The value between double quotes, with a backslash put before every double
// quote and every backslash, so that the settings parser reads it back as is.
std::string quoted_word(std::string_view value);

// The whole file: the global section, the password section (present even
// without users), then one section per share, each followed by a blank line.
std::string settings_text(const TSettingsContent& content);

#endif
