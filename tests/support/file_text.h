#ifndef TAMSEL_TESTS_FILE_TEXT_H
#define TAMSEL_TESTS_FILE_TEXT_H

#include <string>

// Replaces the file's content (creating the file).
void write_file(const std::string& path, const std::string& content);
// The whole file, or "" when it cannot be read.
std::string read_file(const std::string& path);

#endif
