/*
 * Joins and splits the login text, and renders it without the password. Parts are not escaped, so
 * joining refuses a part that holds the separator and splitting insists on exactly two separators.
 */
#include "LoginText.h"

#include "WireConstants.h"

status_t
split_login_text(std::string_view text, login_parts* parts)
{
	const size_t first = text.find(kLoginSeparator);
	if (first == std::string_view::npos)
		return B_BAD_VALUE;
	const size_t second = text.find(kLoginSeparator, first + 1);
	if (second == std::string_view::npos
		|| text.find(kLoginSeparator, second + 1) != std::string_view::npos) {
		return B_BAD_VALUE;
	}

	// For "bob@pw@docs" the separators are at 3 and 6, so the password is the 6 - 3 - 1 = 2 bytes
	// from 4 on. "@@" gives three empty parts.
	parts->user = text.substr(0, first);
	parts->password = text.substr(first + 1, second - first - 1);
	parts->share = text.substr(second + 1);
	return B_OK;
}

status_t
make_login_text(std::string_view user, std::string_view password,
	std::string_view share, std::string* text)
{
	for (const std::string_view part : {user, password, share}) {
		if (part.find(kLoginSeparator) != std::string_view::npos)
			return B_BAD_VALUE;
	}

	// Built apart from *text, so the parts may be views into the string that is replaced at the
	// end.
	std::string joined;
	joined.reserve(user.size() + password.size() + share.size() + 2);
	joined.append(user)
		.append(1, kLoginSeparator)
		.append(password)
		.append(1, kLoginSeparator)
		.append(share);
	*text = std::move(joined);
	return B_OK;
}

std::string
login_text_without_password(std::string_view text)
{
	const size_t first = text.find(kLoginSeparator);
	if (first == std::string_view::npos)
		return std::string(text);

	// "bob@pw@docs" becomes "bob@@docs", and "bob@pw" becomes "bob@".
	std::string shown(text.substr(0, first + 1));
	const size_t second = text.find(kLoginSeparator, first + 1);
	if (second != std::string_view::npos)
		shown.append(text.substr(second));
	return shown;
}
