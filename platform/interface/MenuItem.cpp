#include <MenuItem.h>

#include <Menu.h>
#include <MenuField.h>
#include <Message.h>
#include <OS.h>
#include <Window.h>

#include "InvocationTarget.h"

BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut,
	uint32 modifiers)
	: BInvoker(message, NULL, NULL),
	  fLabel(label != NULL ? label : ""),
	  fSubmenu(NULL),
	  fSuper(NULL),
	  fField(NULL),
	  fShortcut(shortcut),
	  fModifiers(modifiers),
	  fMarked(false),
	  fEnabled(true)
{
}

BMenuItem::BMenuItem(BMenu* submenu, BMessage* message)
	: BInvoker(message, NULL, NULL),
	  fLabel(submenu != NULL ? submenu->Name() : ""),
	  fSubmenu(submenu),
	  fSuper(NULL),
	  fField(NULL),
	  fShortcut(0),
	  fModifiers(0),
	  fMarked(false),
	  fEnabled(true)
{
	if (submenu != NULL)
		submenu->fSuperitem = this;
}

BMenuItem::~BMenuItem()
{
	if (fSuper != NULL)
		fSuper->RemoveItem(this);
	if (fSubmenu != NULL) {
		fSubmenu->fSuperitem = NULL;
		delete fSubmenu;
	}
}

void
BMenuItem::SetLabel(const char* label)
{
	fLabel = label != NULL ? label : "";
	if (fField != NULL)
		fField->SuperitemLabelChanged();
}

const char*
BMenuItem::Label() const
{
	return fLabel.c_str();
}

void
BMenuItem::SetMarked(bool marked)
{
	fMarked = marked;
	if (marked && fSuper != NULL)
		fSuper->ItemMarked(this);
}

bool
BMenuItem::IsMarked() const
{
	return fMarked;
}
void
BMenuItem::SetEnabled(bool enabled)
{
	fEnabled = enabled;
}
bool
BMenuItem::IsEnabled() const
{
	return fEnabled;
}

BMenu*
BMenuItem::Submenu() const
{
	return fSubmenu;
}
BMenu*
BMenuItem::Menu() const
{
	return fSuper;
}

status_t
BMenuItem::Invoke(BMessage* message)
{
	const BMessage* source = message != NULL ? message : Message();
	if (source == NULL)
		return B_BAD_VALUE;
	BMessage copy(*source);
	copy.AddInt64("when", system_time());
	copy.AddInt32("index", fSuper != NULL ? fSuper->IndexOf(this) : -1);
	copy.AddPointer("source", this);
	return send_invocation(*this, fSuper != NULL ? fSuper->Window() : NULL,
		copy);
}
