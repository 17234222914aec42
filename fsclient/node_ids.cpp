#include "node_ids.h"

#include <stdint.h>
#include <stdlib.h>

// An open-addressing set of ids over plain heap memory: the add-on calls
// nothing of the C++ runtime. Slot value 0 is free (no id is 0); a released
// id's followers move back into its place, so every id stays reachable from
// its home slot without tombstones.
namespace {

constexpr vnode_id kFree = 0;
constexpr size_t kFirstCapacity = 1024;

size_t
slot_of(vnode_id id, size_t capacity)
{
	// Fibonacci hashing spreads the runs of neighbouring inode numbers.
	return static_cast<size_t>(
			   (static_cast<uint64>(id) * 0x9e3779b97f4a7c15ULL) >> 20)
		& (capacity - 1);
}

}  // namespace

struct node_ids {
	vnode_id* slots;
	size_t capacity;  // a power of two
	size_t used;
	// Fresh ids count down from the top, far from the small inode numbers
	// most file systems hand out; a fresh id that an inode took first is
	// skipped.
	vnode_id next_fresh;
};

namespace {

// The slot holding id, or the capacity when it is not there.
size_t
find_slot(const node_ids* ids, vnode_id id)
{
	for (size_t i = slot_of(id, ids->capacity);;
		 i = (i + 1) & (ids->capacity - 1)) {
		if (ids->slots[i] == kFree)
			return ids->capacity;
		if (ids->slots[i] == id)
			return i;
	}
}

bool
ids_contain(const node_ids* ids, vnode_id id)
{
	return find_slot(ids, id) < ids->capacity;
}

// Puts an id known to be absent into a table with room for it.
void
put_id(vnode_id* slots, size_t capacity, vnode_id id)
{
	size_t i = slot_of(id, capacity);
	while (slots[i] != kFree)
		i = (i + 1) & (capacity - 1);
	slots[i] = id;
}

// Keeps the table at most half full.
status_t
make_room(node_ids* ids)
{
	if ((ids->used + 1) * 2 <= ids->capacity)
		return B_OK;
	const size_t capacity = ids->capacity * 2;
	vnode_id* const slots = static_cast<vnode_id*>(
		calloc(capacity, sizeof(vnode_id)));
	if (slots == nullptr)
		return B_NO_MEMORY;
	size_t used = 0;
	for (size_t i = 0; i < ids->capacity; i++) {
		const vnode_id id = ids->slots[i];
		if (id != kFree) {
			put_id(slots, capacity, id);
			used++;
		}
	}
	free(ids->slots);
	ids->slots = slots;
	ids->capacity = capacity;
	ids->used = used;
	return B_OK;
}

}  // namespace

node_ids*
ids_create()
{
	node_ids* const ids = static_cast<node_ids*>(calloc(1, sizeof(node_ids)));
	if (ids == nullptr)
		return nullptr;
	ids->slots = static_cast<vnode_id*>(
		calloc(kFirstCapacity, sizeof(vnode_id)));
	if (ids->slots == nullptr) {
		free(ids);
		return nullptr;
	}
	ids->capacity = kFirstCapacity;
	ids->next_fresh = INT64_MAX;
	put_id(ids->slots, ids->capacity, 1);
	ids->used = 1;
	return ids;
}

void
ids_delete(node_ids* ids)
{
	if (ids == nullptr)
		return;
	free(ids->slots);
	free(ids);
}

status_t
ids_claim(node_ids* ids, int64 inode, vnode_id* id)
{
	vnode_id wanted = inode;
	while (wanted == kFree || ids_contain(ids, wanted)) {
		// The root's id and every id below it are never fresh.
		if (ids->next_fresh <= 1)
			return B_NO_MEMORY;
		wanted = ids->next_fresh--;
	}
	if (ids_add(ids, wanted) != B_OK)
		return B_NO_MEMORY;
	*id = wanted;
	return B_OK;
}

bool
ids_has(const node_ids* ids, vnode_id id)
{
	return id != kFree && ids_contain(ids, id);
}

status_t
ids_add(node_ids* ids, vnode_id id)
{
	if (id == kFree || ids_contain(ids, id))
		return B_OK;
	if (make_room(ids) != B_OK)
		return B_NO_MEMORY;
	put_id(ids->slots, ids->capacity, id);
	ids->used++;
	return B_OK;
}

namespace {

// Empties slot `hole` and moves back each follower whose home slot does not
// lie cyclically between the hole and itself.
void
close_hole(node_ids* ids, size_t hole)
{
	const size_t mask = ids->capacity - 1;
	size_t next = hole;
	while (true) {
		ids->slots[hole] = kFree;
		while (true) {
			next = (next + 1) & mask;
			if (ids->slots[next] == kFree)
				return;
			const size_t home = slot_of(ids->slots[next], ids->capacity);
			const bool stays = hole <= next ? hole < home && home <= next
											: hole < home || home <= next;
			if (!stays)
				break;
		}
		ids->slots[hole] = ids->slots[next];
		hole = next;
	}
}

}  // namespace

void
ids_release(node_ids* ids, vnode_id id)
{
	if (id == 1 || id == kFree)
		return;
	const size_t slot = find_slot(ids, id);
	if (slot == ids->capacity)
		return;
	close_hole(ids, slot);
	ids->used--;
}
