/*
 * Adds a password to a list item whose text is the user's name.
 */
#include "UserListItem.h"

TUserListItem::TUserListItem(const char* name, const char* password)
	: BStringItem(name, 0, true),
	  fPassword(password)
{
}

const char*
TUserListItem::Password() const
{
	return fPassword.IsEmpty() ? "" : fPassword.String();
}

void
TUserListItem::SetPassword(const char* password)
{
	fPassword = password;
}
