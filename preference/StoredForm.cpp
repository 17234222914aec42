/*
 * Hands the editor's password calls on, arguments and results unchanged, to the functions of
 * StoredPassword.h.
 */
#include "StoredForm.h"

#include "StoredPassword.h"

std::string
stored_form(std::string_view plain)
{
	return make_stored_password(plain);
}

bool
is_stored_form(std::string_view value)
{
	return is_stored_password(value);
}

bool
matches_password(std::string_view configured, std::string_view offered)
{
	return check_password(configured, offered);
}
