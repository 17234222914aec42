// BMenu: an ordered list of menu items. The menu owns its items.
//
// In radio mode exactly one item at most is marked: marking one unmarks the
// others. With the label taken from the marked item, the item that opens the
// menu (its superitem, e.g. the one a menu field shows) shows the marked
// item's label.
#ifndef TAMSEL_INTERFACE_MENU_H
#define TAMSEL_INTERFACE_MENU_H

#include <vector>

#include <Handler.h>
#include <InterfaceDefs.h>

class BMenuItem;
class BWindow;

class BMenu : public BHandler {
public:
	explicit BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
	// Deletes every item.
	virtual ~BMenu();

	bool AddItem(BMenuItem* item);
	bool AddItem(BMenuItem* item, int32 index);
	// The item passes to the caller.
	bool RemoveItem(BMenuItem* item);
	BMenuItem* RemoveItem(int32 index);
	BMenuItem* ItemAt(int32 index) const;
	int32 CountItems() const;
	int32 IndexOf(const BMenuItem* item) const;
	BMenuItem* FindMarked() const;
	int32 FindMarkedIndex() const;

	virtual void SetRadioMode(bool on);
	bool IsRadioMode() const;
	virtual void SetLabelFromMarked(bool on);
	bool IsEnabled() const;

	BMenu* Supermenu() const;
	// The window of the view that shows the menu, or nullptr.
	BWindow* Window() const;

	// What choosing the item with the mouse does: in radio mode the item is
	// marked, then it is invoked.
	void PickItem(BMenuItem* item);

private:
	friend class BMenuItem;
	friend class BMenuField;
	void ItemMarked(BMenuItem* item);
	void UpdateSuperitemLabel();

	std::vector<BMenuItem*> fItems;
	BMenuItem* fSuperitem;
	class BMenuField* fField;
	menu_layout fLayout;
	bool fRadioMode;
	bool fLabelFromMarked;
	bool fEnabled;
};

#endif
