#include "hash_password.h"

#include <sodium.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "StoredPassword.h"

namespace {

// Erases the password from memory when it goes out of scope.
struct secret {
	std::string text;
	~secret()
	{
		if (!text.empty())
			sodium_memzero(text.data(), text.size());
	}
};

// One line without its line end; false at end of input before any byte.
bool
read_line(FILE* in, std::string* line)
{
	line->clear();
	int c = 0;
	bool any = false;
	while ((c = fgetc(in)) != EOF) {
		any = true;
		if (c == '\n')
			break;
		line->push_back(static_cast<char>(c));
	}
	if (!line->empty() && line->back() == '\r')
		line->pop_back();
	return any;
}

// Prompts on the terminal with echo off.
bool
read_hidden(const char* prompt, std::string* line)
{
	termios saved {};
	if (tcgetattr(STDIN_FILENO, &saved) != 0)
		return false;
	termios quiet = saved;
	quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
	fputs(prompt, stderr);
	fflush(stderr);
	tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
	const bool read = read_line(stdin, line);
	tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
	fputs("\n", stderr);
	return read;
}

bool
read_password(std::string* password)
{
	if (!isatty(STDIN_FILENO)) {
		if (!read_line(stdin, password)) {
			fprintf(stderr, "tamseld: no password on standard input\n");
			return false;
		}
		return true;
	}

	secret again;
	if (!read_hidden("Password: ", password)
		|| !read_hidden("Retype password: ", &again.text)) {
		fprintf(stderr, "tamseld: no password given\n");
		return false;
	}
	if (*password != again.text) {
		fprintf(stderr, "tamseld: the passwords differ\n");
		return false;
	}
	return true;
}

}	// namespace

int
hash_password_command()
{
	secret password;
	if (!read_password(&password.text))
		return 1;
	const std::string stored = make_stored_password(password.text);
	if (stored.empty()) {
		fprintf(stderr, "tamseld: the password could not be hashed\n");
		return 1;
	}
	printf("\"%s\"\n", stored.c_str());
	return 0;
}
