// Reading the server's settings file into what the editor shows.
#ifndef TAMSEL_PREFERENCE_SETTINGSLOAD_H
#define TAMSEL_PREFERENCE_SETTINGSLOAD_H

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "settings_model.h"

struct driver_settings;

// Turns a plain password into its stored form; an empty result means the
// conversion failed.
using TPasswordStorer = std::function<std::string(std::string_view plain)>;

// Tells a stored-form value from a plain one.
using TStoredTest = std::function<bool(std::string_view value)>;

// Applies the settings tree on top of `content`: keys that the file gives
// replace the global values, users and shares are appended in file order.
// The section names and the value of each key the editor reads are printed
// on `log`. A plain password is turned into its stored form; when that
// fails, the plain value is kept (so nothing is lost) and a line is written
// to `errors`.
void apply_settings_tree(const driver_settings& tree, TSettingsContent& content,
	FILE* log, FILE* errors, const TStoredTest& isStored,
	const TPasswordStorer& store);

#endif
