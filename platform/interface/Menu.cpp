/*
 * Implements a menu that owns its items, can keep at most one of them marked, and can copy the
 * marked item's label to the item that opens it. PickItem marks and invokes a chosen item, and
 * ItemMarked applies the radio and label rules. The window is found by walking up the chain of
 * menus.
 */
#include <Menu.h>
#include <PopUpMenu.h>

#include <algorithm>
#include <cstring>

#include <MenuField.h>
#include <MenuItem.h>
#include <View.h>

BMenu::BMenu(const char* name, menu_layout layout)
	: BHandler(name),
	  fSuperitem(nullptr),
	  fField(nullptr),
	  fLayout(layout),
	  fRadioMode(false),
	  fLabelFromMarked(false),
	  fEnabled(true)
{
}

BMenu::~BMenu()
{
	// The list is emptied and each item's fSuper cleared before the delete, so an item's
	// destructor finds itself in no menu.
	const std::vector<BMenuItem*> items = std::move(fItems);
	fItems.clear();
	for (BMenuItem* item : items) {
		item->fSuper = nullptr;
		delete item;
	}
}

bool
BMenu::AddItem(BMenuItem* item)
{
	return AddItem(item, CountItems());
}

bool
BMenu::AddItem(BMenuItem* item, int32 index)
{
	if (item == nullptr || item->fSuper != nullptr || index < 0
		|| index > CountItems())
		return false;
	fItems.insert(fItems.begin() + index, item);
	item->fSuper = this;
	// An item that was marked beforehand takes over the mark in radio mode, and the earlier one
	// loses it.
	if (item->IsMarked())
		ItemMarked(item);
	return true;
}

bool
BMenu::RemoveItem(BMenuItem* item)
{
	const int32 index = IndexOf(item);
	return index >= 0 && RemoveItem(index) != nullptr;
}

BMenuItem*
BMenu::RemoveItem(int32 index)
{
	if (index < 0 || index >= CountItems())
		return nullptr;
	BMenuItem* item = fItems[index];
	fItems.erase(fItems.begin() + index);
	// Ownership passes to the caller, and the item can now be added to another menu.
	item->fSuper = nullptr;
	return item;
}

BMenuItem*
BMenu::ItemAt(int32 index) const
{
	if (index < 0 || index >= CountItems())
		return nullptr;
	return fItems[index];
}

int32
BMenu::CountItems() const
{
	return int32(fItems.size());
}

int32
BMenu::IndexOf(const BMenuItem* item) const
{
	const auto it = std::find(fItems.begin(), fItems.end(), item);
	return it == fItems.end() ? -1 : int32(it - fItems.begin());
}

BMenuItem*
BMenu::FindMarked() const
{
	return ItemAt(FindMarkedIndex());
}

int32
BMenu::FindMarkedIndex() const
{
	for (size_t i = 0; i < fItems.size(); i++) {
		if (fItems[i]->IsMarked())
			return int32(i);
	}
	return -1;
}

void
BMenu::SetRadioMode(bool on)
{
	fRadioMode = on;
	// Labels from the marked item need radio mode, so turning that off ends both;
	// SetLabelFromMarked(true) turns both on.
	if (!on)
		fLabelFromMarked = false;
}

bool
BMenu::IsRadioMode() const
{
	return fRadioMode;
}

void
BMenu::SetLabelFromMarked(bool on)
{
	fLabelFromMarked = on;
	if (on)
		fRadioMode = true;
}

bool
BMenu::IsEnabled() const
{
	return fEnabled;
}

BMenu*
BMenu::Supermenu() const
{
	return fSuperitem != nullptr ? fSuperitem->Menu() : nullptr;
}

BWindow*
BMenu::Window() const
{
	// A menu in a field uses the field's window; a submenu asks its parent menu, and a top menu
	// without a field yields nullptr.
	if (fField != nullptr)
		return fField->Window();
	const BMenu* super = Supermenu();
	return super != nullptr ? super->Window() : nullptr;
}

void
BMenu::PickItem(BMenuItem* item)
{
	if (item == nullptr || IndexOf(item) < 0 || !item->IsEnabled())
		return;
	// Marking comes first, so the new mark is in place when the item is invoked.
	if (fRadioMode)
		item->SetMarked(true);
	item->Invoke();
}

void
BMenu::ItemMarked(BMenuItem* item)
{
	if (fRadioMode) {
		for (BMenuItem* other : fItems) {
			// The field is written directly, so clearing the other marks does not go through
			// SetMarked.
			if (other != item && other->IsMarked())
				other->fMarked = false;
		}
	}
	if (fLabelFromMarked && fSuperitem != nullptr)
		fSuperitem->SetLabel(item->Label());
}

void
BMenu::UpdateSuperitemLabel()
{
	BMenuItem* marked = FindMarked();
	if (fLabelFromMarked && fSuperitem != nullptr && marked != nullptr)
		fSuperitem->SetLabel(marked->Label());
}

BPopUpMenu::BPopUpMenu(const char* name, bool radioMode, bool labelFromMarked,
	menu_layout layout)
	: BMenu(name, layout)
{
	// This must precede SetLabelFromMarked, because SetRadioMode(false) would switch the label
	// copying off again. With radioMode false and labelFromMarked true, the menu ends up in radio
	// mode.
	SetRadioMode(radioMode);
	if (labelFromMarked)
		SetLabelFromMarked(true);
}

BPopUpMenu::~BPopUpMenu()
{
}
