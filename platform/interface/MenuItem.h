// BMenuItem: one entry of a menu, with a label and a message.
//
// Invoking an item sends its message with "when" (int64), "index" (int32, the
// item's place in its menu) and "source" (the item as a BMenuItem*). Without a
// target of its own, an item sends to the window that shows its menu.
#ifndef TAMSEL_INTERFACE_MENUITEM_H
#define TAMSEL_INTERFACE_MENUITEM_H

#include <string>

#include <Archivable.h>
#include <Invoker.h>

class BMenu;

class BMenuItem : public BArchivable, public BInvoker {
public:
	BMenuItem(const char* label, BMessage* message, char shortcut = 0,
		uint32 modifiers = 0);
	// An item that opens a submenu; its label is the menu's name. The item
	// owns the menu.
	explicit BMenuItem(BMenu* submenu, BMessage* message = nullptr);
	virtual ~BMenuItem();

	virtual void SetLabel(const char* label);
	const char* Label() const;
	virtual void SetMarked(bool marked);
	bool IsMarked() const;
	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const;

	BMenu* Submenu() const;
	BMenu* Menu() const;

	status_t Invoke(BMessage* message = nullptr) override;

private:
	friend class BMenu;
	friend class BMenuField;
	std::string fLabel;
	BMenu* fSubmenu;
	BMenu* fSuper;
	class BMenuField* fField;  // the menu field that shows this item, if any
	char fShortcut;
	uint32 fModifiers;
	bool fMarked;
	bool fEnabled;
};

#endif
