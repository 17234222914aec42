/*
 * Implements list rows that know the list showing them. The list sets fOwner when it adds an item
 * and clears it on removal, and the item uses it to ask for a redraw or to take itself out when
 * deleted.
 */
#include <ListItem.h>
#include <StringItem.h>

#include <ListView.h>

BListItem::BListItem(uint32 outlineLevel, bool expanded)
	: fOwner(nullptr),
	  fOutlineLevel(outlineLevel),
	  fExpanded(expanded),
	  fEnabled(true)
{
}

BListItem::~BListItem()
{
	// Without this the list would keep a pointer to a deleted item.
	if (fOwner != nullptr)
		fOwner->RemoveItem(this);
}

bool
BListItem::IsEnabled() const
{
	return fEnabled;
}

std::string
BListItem::DisplayText() const
{
	return std::string();
}

void
BListItem::Changed()
{
	if (fOwner != nullptr)
		fOwner->InvalidateItem(fOwner->IndexOf(this));
}

BStringItem::BStringItem(const char* text, uint32 outlineLevel, bool expanded)
	: BListItem(outlineLevel, expanded),
	  fText(text != nullptr ? text : "")
{
}

BStringItem::~BStringItem()
{
}

void
BStringItem::SetText(const char* text)
{
	fText = text != nullptr ? text : "";
	Changed();
}

const char*
BStringItem::Text() const
{
	// The pointer is valid only until the text changes or the item is deleted.
	return fText.c_str();
}

std::string
BStringItem::DisplayText() const
{
	return fText;
}
