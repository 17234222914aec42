#ifndef TAMSEL_TESTS_FILE_TEXT_H
#define TAMSEL_TESTS_FILE_TEXT_H

#include <stddef.h>

#include <string>

// Replaces the file's content (creating the file).
void write_file(const std::string& path, const std::string& content);
// The whole file, or "" when it cannot be read.
std::string read_file(const std::string& path);
// Bytes that do not compress, the same for the same seed.
std::string random_bytes(size_t size, unsigned seed);
// A file of `mebibytes` copies of one random megabyte: too far apart for an
// LZO window, so it does not compress either, and cheap to write. False
// when it cannot be written whole.
bool write_incompressible_file(const std::string& path, size_t mebibytes);

#endif
