// The loaded nodes of a volume by id: one flat table with linear probing.
// A listing of a hundred thousand entries loads as many nodes, and every
// request looks its node up; a slot array keeps a lookup to one or two cache
// lines and an insert free of allocations.
#ifndef TAMSEL_FSHOST_NODE_SLOTS_H
#define TAMSEL_FSHOST_NODE_SLOTS_H

#include <SupportDefs.h>

#include <cstddef>
#include <vector>

namespace fshost {

typedef int64 vnode_id;

struct loaded_node {
	void* node;
	int32 references;
};

class TNodeSlots {
public:
	// The loaded node with that id, or null.
	loaded_node* Find(vnode_id id);
	const loaded_node* Find(vnode_id id) const;
	// Adds a node that is not in the table.
	void Insert(vnode_id id, const loaded_node& loaded);
	void Erase(vnode_id id);
	void Clear();

	size_t Count() const { return fCount; }

	template <typename Visit>
	void ForEach(Visit visit) const
	{
		for (const slot& each : fSlots) {
			if (each.used)
				visit(each.loaded);
		}
	}

private:
	struct slot {
		vnode_id id = 0;
		loaded_node loaded = {nullptr, 0};
		bool used = false;
	};

	size_t Home(vnode_id id) const;
	size_t IndexOf(vnode_id id) const;  // capacity when absent
	void Grow();

	std::vector<slot> fSlots;
	size_t fCount = 0;
};

}  // namespace fshost

#endif
