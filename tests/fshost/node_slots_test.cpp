/*
 * Runs TNodeSlots, a table from vnode ids to a node pointer and a reference count, beside a
 * std::map that receives the same changes, and compares the two. Each pointer is computed from its
 * id, so an entry that ends up under the wrong id is noticed.
 */
#include "node_slots.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

using namespace fshost;

namespace {

// The pointer is only compared, never followed. Adding 8 keeps it from being null for id 0, and id
// 3 gives 56.
void*
node_for(vnode_id id)
{
	return reinterpret_cast<void*>(static_cast<uintptr_t>(id) * 16 + 8);
}

// Looks up every id in the range, absent ones too, so both lost entries and leftovers are found.
void
expect_same(const TNodeSlots& slots, const std::map<vnode_id, int32>& model,
	vnode_id highest)
{
	ASSERT_EQ(slots.Count(), model.size());
	for (vnode_id id = 0; id <= highest; id++) {
		const loaded_node* found = slots.Find(id);
		const auto expected = model.find(id);
		if (expected == model.end()) {
			EXPECT_EQ(found, nullptr) << id;
			continue;
		}
		ASSERT_NE(found, nullptr) << id;
		EXPECT_EQ(found->node, node_for(id));
		EXPECT_EQ(found->references, expected->second);
	}
}

}  // namespace

// Runs of colliding ids, removals from the middle of runs and growth, checked
// against a map after every step.
TEST(NodeSlots, InsertsAndRemovalsAgreeWithAMap)
{
	struct pattern {
		const char* name;
		vnode_id range;
		int steps;
	};
	const pattern patterns[] = {
		{"few ids, many removals", 40, 4000},
		{"many ids, growth", 5000, 20000},
	};
	for (const pattern& each : patterns) {
		SCOPED_TRACE(each.name);
		// The fixed seed makes a failure repeatable.
		std::mt19937 random(7);
		std::uniform_int_distribution<vnode_id> pick(0, each.range);
		TNodeSlots slots;
		std::map<vnode_id, int32> model;
		for (int step = 0; step < each.steps; step++) {
			const vnode_id id = pick(random);
			// Insert is called only for an id that is absent; a present one is either erased or
			// left alone.
			if (model.count(id) != 0 && random() % 2 == 0) {
				slots.Erase(id);
				model.erase(id);
			} else if (model.count(id) == 0) {
				const int32 references = 1 + static_cast<int32>(id % 3);
				slots.Insert(id, loaded_node{node_for(id), references});
				model[id] = references;
			}
			if (step % 97 == 0)
				expect_same(slots, model, each.range);
		}
		expect_same(slots, model, each.range);
	}
}

TEST(NodeSlots, ExtremeIdsAndClear)
{
	TNodeSlots slots;
	// Zero and negative ids are ordinary keys here, so none of these values can serve as the mark
	// of an empty slot.
	const vnode_id ids[] = {0, 1, -1, INT64_MAX, INT64_MIN, (1LL << 62) + 5};
	for (const vnode_id id : ids)
		slots.Insert(id, loaded_node{&slots, 1});
	for (const vnode_id id : ids)
		EXPECT_NE(slots.Find(id), nullptr) << id;
	EXPECT_EQ(slots.Find(2), nullptr);
	slots.Clear();
	EXPECT_EQ(slots.Count(), 0u);
	for (const vnode_id id : ids)
		EXPECT_EQ(slots.Find(id), nullptr) << id;
}
