/*
 * Hides typed input by clearing a terminal's ECHO flag for the lifetime of an object, and reads
 * single lines from a stream.
 */
#include "TerminalInput.h"

TEchoOff::TEchoOff(int fd, bool echoNewline)
	: fFd(fd)
{
	if (tcgetattr(fFd, &fSaved) != 0)
		return;
	termios quiet = fSaved;
	quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
	if (echoNewline)
		quiet.c_lflag |= ECHONL;
	// Becomes true when the change took hold, so the destructor restores nothing for a descriptor
	// whose settings could not be read.
	fActive = tcsetattr(fFd, TCSAFLUSH, &quiet) == 0;
}

TEchoOff::~TEchoOff()
{
	if (fActive)
		tcsetattr(fFd, TCSAFLUSH, &fSaved);
}

bool
read_text_line(FILE* in, std::string* line)
{
	line->clear();
	int c = 0;
	while ((c = fgetc(in)) != EOF && c != '\n')
		line->push_back(static_cast<char>(c));
	if (c == EOF && line->empty())
		return false;
	if (!line->empty() && line->back() == '\r')
		line->pop_back();
	return true;
}
