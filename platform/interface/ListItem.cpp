#include <ListItem.h>
#include <StringItem.h>

#include <ListView.h>

BListItem::BListItem(uint32 outlineLevel, bool expanded)
	: fOwner(NULL), fOutlineLevel(outlineLevel), fExpanded(expanded), fEnabled(true)
{
}

BListItem::~BListItem()
{
	if (fOwner != NULL)
		fOwner->RemoveItem(this);
}

uint32 BListItem::OutlineLevel() const { return fOutlineLevel; }
bool BListItem::IsExpanded() const { return fExpanded; }
void BListItem::SetExpanded(bool expanded) { fExpanded = expanded; }

bool BListItem::IsSelected() const
{
	return fOwner != NULL && fOwner->IsItemSelected(fOwner->IndexOf(this));
}

void BListItem::Select()
{
	if (fOwner != NULL)
		fOwner->Select(fOwner->IndexOf(this), true);
}

void BListItem::Deselect()
{
	if (fOwner != NULL)
		fOwner->Deselect(fOwner->IndexOf(this));
}

bool BListItem::IsEnabled() const { return fEnabled; }

void BListItem::SetEnabled(bool enabled)
{
	fEnabled = enabled;
	Changed();
}

std::string BListItem::DisplayText() const
{
	return std::string();
}

void BListItem::Changed()
{
	if (fOwner != NULL)
		fOwner->InvalidateItem(fOwner->IndexOf(this));
}

BStringItem::BStringItem(const char* text, uint32 outlineLevel, bool expanded)
	: BListItem(outlineLevel, expanded), fText(text != NULL ? text : "")
{
}

BStringItem::~BStringItem() {}

void BStringItem::SetText(const char* text)
{
	fText = text != NULL ? text : "";
	Changed();
}

const char* BStringItem::Text() const
{
	return fText.c_str();
}

std::string BStringItem::DisplayText() const
{
	return fText;
}
