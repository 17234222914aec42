// Where tamsel-mount takes the password from: a file, the terminal without
// echo, or standard input when that is not a terminal. Never the command line.
#ifndef TAMSEL_FSHOST_PASSWORD_INPUT_H
#define TAMSEL_FSHOST_PASSWORD_INPUT_H

#include <SupportDefs.h>

#include <cstdio>
#include <string>

namespace fshost {

// The first line of the file, without its line end. Anything but a regular
// file is refused without waiting for it; *warning says when group or others
// may read the file, and is empty otherwise.
status_t read_password_file(const std::string& path, std::string* password,
	std::string* error, std::string* warning);

// The first line of the stream, without its line end; an empty stream gives
// an empty password.
status_t read_password_line(FILE* stream, std::string* password,
	std::string* error);

// Prompts on the terminal of standard input and reads with echo off, or
// reads a line of standard input when it is not a terminal.
status_t read_password_interactive(std::string* password, std::string* error);

}  // namespace fshost

#endif
