/*
 * Keeps untyped pointers in order in a vector, checking indexes before use and answering false
 * when memory for added items runs out.
 */
#include "List.h"

#include <algorithm>
#include <new>

BList::BList(int32 blockSize)
{
	// Only sets capacity aside; the list still starts with no items.
	if (blockSize > 0)
		fItems.reserve(static_cast<size_t>(blockSize));
}

BList::~BList() = default;

bool
BList::AddItem(void* item)
{
	return AddItem(item, CountItems());
}

bool
BList::AddItem(void* item, int32 index)
{
	// An index equal to CountItems() is allowed and appends.
	if (index < 0 || index > CountItems())
		return false;
	try {
		fItems.insert(fItems.begin() + index, item);
	} catch (const std::bad_alloc&) {
		return false;
	}
	return true;
}

bool
BList::AddList(const BList* list)
{
	return AddList(list, CountItems());
}

bool
BList::AddList(const BList* list, int32 index)
{
	if (list == nullptr || index < 0 || index > CountItems())
		return false;
	try {
		// a copy first, so that a list may be added to itself
		const std::vector<void*> items(list->fItems);
		fItems.insert(fItems.begin() + index, items.begin(), items.end());
	} catch (const std::bad_alloc&) {
		return false;
	}
	return true;
}

bool
BList::RemoveItems(int32 index, int32 count)
{
	if (!ValidIndex(index) || count < 0)
		return false;
	// A count past the end is clipped: of 5 items, index 3 and count 10 give end 5 and remove two.
	const int32 end = std::min(CountItems(), index + count);
	fItems.erase(fItems.begin() + index, fItems.begin() + end);
	return true;
}

void
BList::MakeEmpty()
{
	fItems.clear();
}

void*
BList::ItemAt(int32 index) const
{
	return ValidIndex(index) ? fItems[static_cast<size_t>(index)] : nullptr;
}
