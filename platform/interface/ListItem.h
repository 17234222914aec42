// BListItem: one row of a list view. The list does not own its items.
#ifndef TAMSEL_INTERFACE_LISTITEM_H
#define TAMSEL_INTERFACE_LISTITEM_H

#include <string>

#include <Archivable.h>
#include <SupportDefs.h>

class BListView;

class BListItem : public BArchivable {
public:
	BListItem(uint32 outlineLevel = 0, bool expanded = true);
	virtual ~BListItem();

	bool IsEnabled() const;

	// The text a list shows for the item.
	virtual std::string DisplayText() const;

protected:
	// Tells the list showing the item to redraw it.
	void Changed();

private:
	friend class BListView;
	BListView* fOwner;
	uint32 fOutlineLevel;
	bool fExpanded;
	bool fEnabled;
};

#endif
