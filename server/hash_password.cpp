/*
 * The command reads one password, has it hashed and prints the result on standard output. Prompts
 * and errors go to standard error, so redirected output holds the stored form alone. A terminal is
 * asked twice, while piped input gives one line without a prompt.
 */
#include "hash_password.h"

#include <sodium.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "StoredPassword.h"
#include "TerminalInput.h"

namespace {

// Erases the password from memory when it goes out of scope.
struct secret {
	std::string text;
	~secret()
	{
		// Unlike a plain memset, sodium_memzero is not optimised away before the string is freed.
		if (!text.empty())
			sodium_memzero(text.data(), text.size());
	}
};

// Prompts on the terminal with echo off.
bool
read_hidden(const char* prompt, std::string* line)
{
	fputs(prompt, stderr);
	fflush(stderr);
	bool read = false;
	{
		// The guard lives for this block alone, so echo is off just while the line is read.
		const TEchoOff quiet(STDIN_FILENO);
		read = read_text_line(stdin, line);
	}
	fputs("\n", stderr);
	return read;
}

bool
read_password(std::string* password)
{
	if (!isatty(STDIN_FILENO)) {
		if (!read_text_line(stdin, password)) {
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

}  // namespace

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
