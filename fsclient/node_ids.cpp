#include "node_ids.h"

#include <new>
#include <stdint.h>
#include <unordered_set>

struct node_ids {
	std::unordered_set<vnode_id> taken;
	// Fresh ids count down from the top, far from the small inode numbers
	// most file systems hand out; a fresh id that an inode took first is
	// skipped.
	vnode_id next_fresh = INT64_MAX;
};

node_ids* ids_create()
{
	node_ids* const ids = new (std::nothrow) node_ids;
	if (ids == nullptr)
		return nullptr;
	try {
		ids->taken.insert(1);
	} catch (const std::bad_alloc&) {
		delete ids;
		return nullptr;
	}
	return ids;
}

void ids_delete(node_ids* ids)
{
	delete ids;
}

status_t ids_claim(node_ids* ids, int64 inode, vnode_id* id)
{
	vnode_id wanted = inode;
	while (ids->taken.count(wanted) != 0) {
		// The root's id and every id below it are never fresh.
		if (ids->next_fresh <= 1)
			return B_NO_MEMORY;
		wanted = ids->next_fresh--;
	}
	try {
		ids->taken.insert(wanted);
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	*id = wanted;
	return B_OK;
}

void ids_release(node_ids* ids, vnode_id id)
{
	if (id != 1)
		ids->taken.erase(id);
}
