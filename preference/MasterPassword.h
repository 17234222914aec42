// The editor's own setting: its master password, kept in stored form in a
// settings file of its own beside the server's, readable by its owner only.
#ifndef TAMSEL_PREFERENCE_MASTERPASSWORD_H
#define TAMSEL_PREFERENCE_MASTERPASSWORD_H

#include <cstdio>
#include <string>
#include <string_view>

// The file name of the editor's setting, in the folder of the server's file.
inline constexpr const char* kMasterPasswordLeaf = "tamsel-preference.conf";

// The key under which the stored form stands.
inline constexpr const char* kMasterPasswordKey = "master_password";

// The editor's setting file beside the given server settings file.
std::string master_password_path(const std::string& settingsPath);

// The folder part of a path ("." for a bare name, "/" for the root).
std::string folder_of(const std::string& path);

// The configured master password in stored form, or an empty text when
// none is configured (no file, no key, or a file that cannot be read).
std::string read_master_password(const std::string& file);

// Stores a new master password (its stored form, file mode 0600). The folder
// must exist. Returns 0, or an errno value: EINVAL for an empty password,
// ENOMEM when the stored form could not be made.
int store_master_password(const std::string& file, std::string_view plain);

// The set-up without a screen: reads the new master password as one line
// from `in` (twice, prompting on `out` with echo off, when `in` is a
// terminal), stores it and returns the process's exit code.
int set_master_password_from(FILE* in, FILE* out, FILE* errors,
	const std::string& file);

#endif
