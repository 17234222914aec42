// The settings file's bytes read a second time, for telling why a load
// failed and on which line a name stands.
#ifndef TAMSEL_SERVER_CHECK_SETTINGS_TEXT_H
#define TAMSEL_SERVER_CHECK_SETTINGS_TEXT_H

#include <string>

// The text up to its first NUL byte (the parser reads no further). False,
// with the reason in *why, when the file cannot be opened or read, is no
// regular file, is empty or is longer than the parser takes. Never blocks
// on a named pipe.
bool read_settings_text(const std::string& path, std::string* text,
	std::string* why);

// The line (from 1) of the byte at `offset`.
int line_at(const std::string& text, size_t offset);

#endif
