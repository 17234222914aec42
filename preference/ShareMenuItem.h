// One share of the menu on the "Share" page: the item's label is the share's
// name.
#ifndef TAMSEL_PREFERENCE_SHAREMENUITEM_H
#define TAMSEL_PREFERENCE_SHAREMENUITEM_H

#include <MenuItem.h>
#include <String.h>

class BMessage;

class TShareMenuItem : public BMenuItem {
public:
	// The item owns the message.
	TShareMenuItem(const char* name, const char* path, const char* users,
		bool writable, bool guest, BMessage* message);

	const char* Path() const { return fPath.String(); }
	// The users allowed, as typed: a comma-separated list of names.
	const char* Users() const { return fUsers.String(); }
	bool IsWritable() const { return fWritable; }
	bool IsGuestAllowed() const { return fGuest; }

	void SetPath(const char* path) { fPath = path; }
	void SetUsers(const char* users) { fUsers = users; }
	void SetWritable(bool writable) { fWritable = writable; }
	void SetGuestAllowed(bool guest) { fGuest = guest; }

private:
	BString fPath;
	BString fUsers;
	bool fWritable;
	bool fGuest;
};

#endif
