// Reading secrets and lines from a terminal or a stream, shared by the
// programs that ask for passwords.
#ifndef TAMSEL_PLATFORM_TERMINALINPUT_H
#define TAMSEL_PLATFORM_TERMINALINPUT_H

#include <stdio.h>
#include <termios.h>

#include <string>

// Turns off a terminal's echo for as long as it lives; does nothing when the
// descriptor is not a terminal. With echoNewline the line end the user types
// still shows.
class TEchoOff {
public:
	explicit TEchoOff(int fd, bool echoNewline = false);
	~TEchoOff();

	TEchoOff(const TEchoOff&) = delete;
	TEchoOff& operator=(const TEchoOff&) = delete;

private:
	int fFd;
	termios fSaved{};
	bool fActive = false;
};

// One line without its line end (a carriage return before it is dropped
// too); false at the end of the input before any byte.
bool read_text_line(FILE* in, std::string* line);

#endif
