// tamseld --hash-password: prints the stored form of a password.
#ifndef TAMSEL_SERVER_HASH_PASSWORD_H
#define TAMSEL_SERVER_HASH_PASSWORD_H

// Reads the password from the terminal without echo, or one line of
// standard input, and prints its stored form in double quotes. Returns the
// exit code.
int hash_password_command();

#endif
