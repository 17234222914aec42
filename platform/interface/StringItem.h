// BStringItem: a list item that shows one text.
#ifndef TAMSEL_INTERFACE_STRINGITEM_H
#define TAMSEL_INTERFACE_STRINGITEM_H

#include <string>

#include <ListItem.h>

// Holds one string in fText; SetText() is virtual, so a subclass can step in, and DisplayText()
// overrides the BListItem method.
class BStringItem : public BListItem {
public:
	BStringItem(const char* text, uint32 outlineLevel = 0,
		bool expanded = true);
	virtual ~BStringItem();

	virtual void SetText(const char* text);
	const char* Text() const;

	std::string DisplayText() const override;

private:
	std::string fText;
};

#endif
