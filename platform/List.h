// BList: an ordered list of untyped pointers. The list never owns its items.
#ifndef TAMSEL_PLATFORM_LIST_H
#define TAMSEL_PLATFORM_LIST_H

#include "SupportDefs.h"

#include <vector>

class BList {
public:
	explicit BList(int32 blockSize = 20);
	virtual ~BList();

	bool operator==(const BList& other) const { return fItems == other.fItems; }
	bool operator!=(const BList& other) const { return fItems != other.fItems; }

	// False when index is outside 0..CountItems() or memory runs out.
	bool AddItem(void* item);
	bool AddItem(void* item, int32 index);
	bool AddList(const BList* list);
	bool AddList(const BList* list, int32 index);

	bool RemoveItems(int32 index, int32 count);
	void MakeEmpty();

	// Null outside 0..CountItems()-1.
	void* ItemAt(int32 index) const;
	void* ItemAtFast(int32 index) const { return fItems[index]; }

	int32 CountItems() const { return static_cast<int32>(fItems.size()); }
	bool IsEmpty() const { return fItems.empty(); }

private:
	bool ValidIndex(int32 index) const
	{
		return index >= 0 && index < CountItems();
	}

	std::vector<void*> fItems;
};

#endif
