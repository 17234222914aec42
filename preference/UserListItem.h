// One user of the list on the "Users" page: the item's text is the user's
// name; the password is only ever kept in its stored form.
#ifndef TAMSEL_PREFERENCE_USERLISTITEM_H
#define TAMSEL_PREFERENCE_USERLISTITEM_H

#include <String.h>
#include <StringItem.h>

class TUserListItem : public BStringItem {
public:
	TUserListItem(const char* name, const char* password);

	const char* Password() const;
	void SetPassword(const char* password);

private:
	BString fPassword;
};

#endif
