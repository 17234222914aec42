/*
 * Keeps a share's data in its menu item, which has no keyboard shortcut.
 */
#include "ShareMenuItem.h"

TShareMenuItem::TShareMenuItem(const char* name, const char* path,
	const char* users, bool writable, bool guest, BMessage* message)
	: BMenuItem(name, message, 0, 0),
	  fPath(path),
	  fUsers(users),
	  fWritable(writable),
	  fGuest(guest)
{
}
