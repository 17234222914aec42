// What is wrong with a settings file, read with the server's own loader and
// rules: why it does not load, or, when it loads, what it says that the
// server ignores, refuses or cannot use.
#ifndef TAMSEL_SERVER_CHECK_SETTINGS_REVIEW_H
#define TAMSEL_SERVER_CHECK_SETTINGS_REVIEW_H

#include <string>

#include "settings_problem.h"

// Why the loader refused the file (one problem).
settings_problems load_failure(const std::string& path);

// The problems of a file that loads: unknown keys, flags that are not
// "yes" or "no", sections without a path or named twice, share folders
// that the server would refuse, users without a password entry, guests
// that are refused, plain passwords, a log file that cannot be written.
settings_problems review_settings(const std::string& path);

#endif
