#include "List.h"

#include <algorithm>
#include <new>

BList::BList(int32 blockSize)
{
	if (blockSize > 0)
		fItems.reserve(static_cast<size_t>(blockSize));
}

BList::BList(const BList& other) = default;

BList::~BList() = default;

BList& BList::operator=(const BList& other) = default;

bool BList::AddItem(void* item)
{
	return AddItem(item, CountItems());
}

bool BList::AddItem(void* item, int32 index)
{
	if (index < 0 || index > CountItems())
		return false;
	try {
		fItems.insert(fItems.begin() + index, item);
	} catch (const std::bad_alloc&) {
		return false;
	}
	return true;
}

bool BList::AddList(const BList* list)
{
	return AddList(list, CountItems());
}

bool BList::AddList(const BList* list, int32 index)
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

bool BList::RemoveItem(void* item)
{
	const int32 index = IndexOf(item);
	if (index < 0)
		return false;
	RemoveItem(index);
	return true;
}

void* BList::RemoveItem(int32 index)
{
	if (!ValidIndex(index))
		return nullptr;
	void* const item = fItems[static_cast<size_t>(index)];
	fItems.erase(fItems.begin() + index);
	return item;
}

bool BList::RemoveItems(int32 index, int32 count)
{
	if (!ValidIndex(index) || count < 0)
		return false;
	const int32 end = std::min(CountItems(), index + count);
	fItems.erase(fItems.begin() + index, fItems.begin() + end);
	return true;
}

bool BList::ReplaceItem(int32 index, void* item)
{
	if (!ValidIndex(index))
		return false;
	fItems[static_cast<size_t>(index)] = item;
	return true;
}

void BList::MakeEmpty()
{
	fItems.clear();
}

bool BList::SwapItems(int32 indexA, int32 indexB)
{
	if (!ValidIndex(indexA) || !ValidIndex(indexB))
		return false;
	std::swap(fItems[static_cast<size_t>(indexA)], fItems[static_cast<size_t>(indexB)]);
	return true;
}

bool BList::MoveItem(int32 fromIndex, int32 toIndex)
{
	if (!ValidIndex(fromIndex) || !ValidIndex(toIndex))
		return false;
	void* const item = fItems[static_cast<size_t>(fromIndex)];
	fItems.erase(fItems.begin() + fromIndex);
	fItems.insert(fItems.begin() + toIndex, item);
	return true;
}

void BList::SortItems(int (*compare)(const void*, const void*))
{
	if (compare == nullptr)
		return;
	// the comparator receives pointers to the items, as qsort would pass them
	std::stable_sort(fItems.begin(), fItems.end(), [compare](void* a, void* b) {
		return compare(&a, &b) < 0;
	});
}

void* BList::ItemAt(int32 index) const
{
	return ValidIndex(index) ? fItems[static_cast<size_t>(index)] : nullptr;
}

void* BList::FirstItem() const
{
	return fItems.empty() ? nullptr : fItems.front();
}

void* BList::LastItem() const
{
	return fItems.empty() ? nullptr : fItems.back();
}

void* BList::Items() const
{
	return const_cast<void**>(fItems.data());
}

bool BList::HasItem(const void* item) const
{
	return IndexOf(item) >= 0;
}

int32 BList::IndexOf(const void* item) const
{
	const auto found = std::find(fItems.begin(), fItems.end(), item);
	return found == fItems.end() ? -1 : static_cast<int32>(found - fItems.begin());
}

void BList::DoForEach(bool (*func)(void* item))
{
	if (func == nullptr)
		return;
	for (void* item : std::vector<void*>(fItems)) {
		if (func(item))
			break;
	}
}

void BList::DoForEach(bool (*func)(void* item, void* arg), void* arg)
{
	if (func == nullptr)
		return;
	for (void* item : std::vector<void*>(fItems)) {
		if (func(item, arg))
			break;
	}
}
