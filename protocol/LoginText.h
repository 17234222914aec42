// The login text, payload of the login command: user name, "@", password,
// "@", share name. No part may hold "@"; parts may be empty.
#ifndef TAMSEL_PROTOCOL_LOGINTEXT_H
#define TAMSEL_PROTOCOL_LOGINTEXT_H

#include <string>
#include <string_view>

#include "SupportDefs.h"

struct login_parts {
	std::string_view user;
	std::string_view password;
	std::string_view share;
};

// Splits `text` at every "@". B_OK when there are exactly three parts (the
// views point into `text`); B_BAD_VALUE for fewer or more.
status_t split_login_text(std::string_view text, login_parts* parts);

// Joins the three parts into *text. B_BAD_VALUE, leaving *text alone, when a
// part holds "@" (the server could not split it back).
status_t make_login_text(std::string_view user, std::string_view password,
	std::string_view share, std::string* text);

// The login text fit for a log line: the bytes between the first "@" and the
// second "@" (or the end, when there is no second one) are left out; both
// "@" stay. A text without "@" has no password part and is returned whole.
std::string login_text_without_password(std::string_view text);

#endif
