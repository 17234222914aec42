// BMenuField: a label left of a button that pops up a menu. The button shows
// the label of the field's own menu item (MenuItem()), whose submenu is the
// menu; the menu part starts at the divider.
#ifndef TAMSEL_INTERFACE_MENUFIELD_H
#define TAMSEL_INTERFACE_MENUFIELD_H

#include <memory>

#include <View.h>

class BMenu;
class BMenuItem;

class BMenuField : public BView {
public:
	// The field takes over the menu.
	BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	explicit BMenuField(BMessage* archive);
	virtual ~BMenuField();

	static BArchivable* Instantiate(BMessage* archive);
	// Adds "label", "divider", "enabled" and the menu's name as "menu_name";
	// the items are not archived.
	status_t Archive(BMessage* into, bool deep = true) const override;

	BMenu* Menu() const;
	BMenuItem* MenuItem() const;
	const char* Label() const;
	void SetDivider(float position);
	virtual void SetEnabled(bool enabled);

	// The text the menu button shows now.
	const char* ShownLabel() const;

	void AttachedToWindow() override;

	struct FieldData;

private:
	friend class BMenu;
	friend class BMenuItem;
	void Build(const char* label, BMenu* menu);
	void Layout();
	void FitHeightToFont();
	void FitWidthToLabel();
	void SuperitemLabelChanged();
	void PopUp();

	std::unique_ptr<FieldData> fFieldData;
};

#endif
