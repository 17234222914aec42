#include "node_slots.h"

#include <utility>

namespace fshost {

namespace {

constexpr size_t kFirstCapacity = 64;

}  // namespace

// Ids are often consecutive; the multiply spreads them, and its high bits
// pick the slot.
size_t
TNodeSlots::Home(vnode_id id) const
{
	const uint64 mixed = static_cast<uint64>(id) * 0x9e3779b97f4a7c15ULL;
	return static_cast<size_t>(mixed >> 32) & (fSlots.size() - 1);
}

size_t
TNodeSlots::IndexOf(vnode_id id) const
{
	const size_t capacity = fSlots.size();
	if (capacity == 0)
		return 0;
	for (size_t i = Home(id);; i = (i + 1) & (capacity - 1)) {
		const slot& each = fSlots[i];
		if (!each.used)
			return capacity;
		if (each.id == id)
			return i;
	}
}

loaded_node*
TNodeSlots::Find(vnode_id id)
{
	const size_t index = IndexOf(id);
	return index < fSlots.size() ? &fSlots[index].loaded : nullptr;
}

const loaded_node*
TNodeSlots::Find(vnode_id id) const
{
	const size_t index = IndexOf(id);
	return index < fSlots.size() ? &fSlots[index].loaded : nullptr;
}

void
TNodeSlots::Grow()
{
	std::vector<slot> old(fSlots.empty() ? kFirstCapacity : fSlots.size() * 2);
	old.swap(fSlots);
	fCount = 0;
	for (const slot& each : old) {
		if (each.used)
			Insert(each.id, each.loaded);
	}
}

void
TNodeSlots::Insert(vnode_id id, const loaded_node& loaded)
{
	// At most half full, so that a search meets a free slot soon.
	if ((fCount + 1) * 2 > fSlots.size())
		Grow();
	const size_t capacity = fSlots.size();
	size_t i = Home(id);
	while (fSlots[i].used)
		i = (i + 1) & (capacity - 1);
	fSlots[i].id = id;
	fSlots[i].loaded = loaded;
	fSlots[i].used = true;
	fCount++;
}

// Removal moves later slots of the same run back, so that no search stops
// early at the hole.
void
TNodeSlots::Erase(vnode_id id)
{
	size_t hole = IndexOf(id);
	const size_t capacity = fSlots.size();
	if (hole >= capacity)
		return;
	fSlots[hole] = slot();
	fCount--;
	for (size_t i = (hole + 1) & (capacity - 1); fSlots[i].used;
		 i = (i + 1) & (capacity - 1)) {
		const size_t home = Home(fSlots[i].id);
		// The slot may move into the hole when its home does not lie in
		// the cyclic range (hole, i].
		const bool homeAfterHole = hole <= i ? (home > hole && home <= i)
											 : (home > hole || home <= i);
		if (homeAfterHole)
			continue;
		fSlots[hole] = fSlots[i];
		fSlots[i] = slot();
		hole = i;
	}
}

void
TNodeSlots::Clear()
{
	fSlots.clear();
	fCount = 0;
}

}  // namespace fshost
