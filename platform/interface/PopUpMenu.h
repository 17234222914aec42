// BPopUpMenu: a menu that pops up from a menu field. By default it is in
// radio mode and the field shows the marked item's label; with nothing
// marked, the field shows the menu's name.
#ifndef TAMSEL_INTERFACE_POPUPMENU_H
#define TAMSEL_INTERFACE_POPUPMENU_H

#include <Menu.h>

class BPopUpMenu : public BMenu {
public:
	explicit BPopUpMenu(const char* name, bool radioMode = true,
		bool labelFromMarked = true, menu_layout layout = B_ITEMS_IN_COLUMN);
	virtual ~BPopUpMenu();
};

#endif
