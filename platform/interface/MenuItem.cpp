/*
 * Keeps an entry's state and ties it to the menu that holds it, the submenu it opens and the field
 * that shows it. A new label is passed on to the field, and a new mark to the holding menu.
 * Invoke() sends a copy of the message with details of the item added.
 */
#include <MenuItem.h>

#include <Menu.h>
#include <MenuField.h>
#include <Message.h>
#include <OS.h>
#include <Window.h>

#include "InvocationTarget.h"

BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut,
	uint32 modifiers)
	: BInvoker(message, nullptr, nullptr),
	  fLabel(label != nullptr ? label : ""),
	  fSubmenu(nullptr),
	  fSuper(nullptr),
	  fField(nullptr),
	  fShortcut(shortcut),
	  fModifiers(modifiers),
	  fMarked(false),
	  fEnabled(true)
{
}

BMenuItem::BMenuItem(BMenu* submenu, BMessage* message)
	: BInvoker(message, nullptr, nullptr),
	  fLabel(submenu != nullptr ? submenu->Name() : ""),
	  fSubmenu(submenu),
	  fSuper(nullptr),
	  fField(nullptr),
	  fShortcut(0),
	  fModifiers(0),
	  fMarked(false),
	  fEnabled(true)
{
	if (submenu != nullptr)
		submenu->fSuperitem = this;
}

BMenuItem::~BMenuItem()
{
	if (fSuper != nullptr)
		fSuper->RemoveItem(this);
	// The submenu's link back is cleared before the delete, so its destructor finds no pointer to
	// this half-destroyed item.
	if (fSubmenu != nullptr) {
		fSubmenu->fSuperitem = nullptr;
		delete fSubmenu;
	}
}

void
BMenuItem::SetLabel(const char* label)
{
	fLabel = label != nullptr ? label : "";
	if (fField != nullptr)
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
	// Setting a mark is reported to the menu, which may have others to clear; removing one changes
	// just this item.
	if (marked && fSuper != nullptr)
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
	const BMessage* source = message != nullptr ? message : Message();
	if (source == nullptr)
		return B_BAD_VALUE;
	// The added fields go into a copy, so invoking twice does not pile up a second "when" in the
	// item's own message.
	BMessage copy(*source);
	copy.AddInt64("when", system_time());
	copy.AddInt32("index", fSuper != nullptr ? fSuper->IndexOf(this) : -1);
	copy.AddPointer("source", this);
	return send_invocation(*this,
		fSuper != nullptr ? fSuper->Window() : nullptr, copy);
}
