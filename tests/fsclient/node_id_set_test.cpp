// The set of node ids in use, held against std::set over long random runs of
// claims and releases: every claimed id is new, released ids come back.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "node_ids.h"

namespace {

TEST(NodeIdSet, MatchesAModelThroughGrowthAndReleases)
{
	node_ids* const ids = ids_create();
	ASSERT_NE(nullptr, ids);
	std::set<vnode_id> model{1};
	std::vector<vnode_id> held;
	std::mt19937_64 random(42);
	// Neighbouring inodes, ones at the limits, and repeats of taken ones.
	const int64 limits[] = {1, 2, INT32_MAX, 1LL << 32, INT64_MAX, -1,
		INT64_MIN};
	for (int step = 0; step < 200000; step++) {
		const uint64 roll = random() % 10;
		if (roll < 3 && !held.empty()) {
			const size_t at = random() % held.size();
			ids_release(ids, held[at]);
			model.erase(held[at]);
			held[at] = held.back();
			held.pop_back();
			continue;
		}
		const int64 inode = roll < 5 ? limits[random() % 7]
									 : static_cast<int64>(random() % 5000 + 1);
		vnode_id id = 0;
		ASSERT_EQ(B_OK, ids_claim(ids, inode, &id)) << step;
		ASSERT_NE(0, id);
		if (model.count(inode) == 0) {
			ASSERT_EQ(inode, id) << step;
		}
		ASSERT_TRUE(model.insert(id).second) << "id " << id << " given twice";
		held.push_back(id);
	}
	ids_release(ids, 1);  // the root's id is never given back
	vnode_id id = 0;
	ASSERT_EQ(B_OK, ids_claim(ids, 1, &id));
	EXPECT_NE(1, id);
	ids_delete(ids);
}

}  // namespace
