/*
 * Exercises the reference counting of TVnodeTable against fake read and write hooks, with no file
 * system behind them. The first Get of an id runs the read hook, later ones share the node it
 * made, and the Put that drops the last reference hands the node to the write hook. The tests
 * compare the ids those hooks logged with the counts the table reports.
 */
#include "vnode_table.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace fshost;

namespace {

struct test_node {
	vnode_id id;
};

// A table whose hooks record what they were asked.
struct recording_table {
	std::vector<vnode_id> reads;
	std::vector<vnode_id> writes;
	status_t readResult = B_OK;
	// Declared last, so the table is built after the vectors its hooks fill and destroyed before
	// them. The hooks capture this, so the struct must stay where it was made.
	TVnodeTable table{[this](vnode_id id, void** node) {
						  reads.push_back(id);
						  if (readResult != B_OK)
							  return readResult;
						  *node = new test_node{id};
						  return B_OK;
					  },
		[this](void* node) {
			// The hook owns the node it is given: the id is logged before the delete, while it can
			// still be read.
			test_node* released = static_cast<test_node*>(node);
			writes.push_back(released->id);
			delete released;
		}};
};

}  // namespace

TEST(VnodeTable, GetLoadsOnceAndLastPutReleases)
{
	recording_table t;
	void* first = nullptr;
	void* second = nullptr;
	ASSERT_EQ(t.table.Get(7, &first), B_OK);
	ASSERT_EQ(t.table.Get(7, &second), B_OK);
	EXPECT_EQ(first, second);
	EXPECT_EQ(t.reads, std::vector<vnode_id>{7});
	EXPECT_EQ(t.table.CountReferences(7), 2);

	EXPECT_EQ(t.table.Put(7), B_OK);
	EXPECT_TRUE(t.writes.empty());
	EXPECT_EQ(t.table.Find(7), first);
	EXPECT_EQ(t.table.Put(7), B_OK);
	EXPECT_EQ(t.writes, std::vector<vnode_id>{7});
	EXPECT_EQ(t.table.Find(7), nullptr);

	// Loaded anew after its release.
	void* again = nullptr;
	ASSERT_EQ(t.table.Get(7, &again), B_OK);
	EXPECT_EQ(t.reads.size(), 2u);
}

TEST(VnodeTable, FailedReadLeavesNothing)
{
	recording_table t;
	t.readResult = B_NO_MEMORY;
	void* node = nullptr;
	EXPECT_EQ(t.table.Get(3, &node), B_NO_MEMORY);
	EXPECT_EQ(t.table.CountNodes(), 0u);
	// The failed Get took no reference, so there is none to give back.
	EXPECT_EQ(t.table.Put(3), B_BAD_VALUE);
}

TEST(VnodeTable, PublishedNodeIsNotReadAndNotPublishedTwice)
{
	recording_table t;
	test_node* root = new test_node{1};
	ASSERT_EQ(t.table.New(1, root), B_OK);
	EXPECT_EQ(t.table.New(1, root), B_BAD_VALUE);
	void* found = nullptr;
	ASSERT_EQ(t.table.Get(1, &found), B_OK);
	EXPECT_EQ(found, root);
	EXPECT_TRUE(t.reads.empty());
	// One reference from New and one from Get; the refused second New added none. Two Puts are
	// therefore needed, and the second one deletes root.
	EXPECT_EQ(t.table.CountReferences(1), 2);
	t.table.Put(1);
	t.table.Put(1);
	EXPECT_EQ(t.table.Find(1), nullptr);
	ASSERT_EQ(t.writes.size(), 1u);
}

TEST(VnodeTable, ReleaseAllWritesEveryNodeOnce)
{
	recording_table t;
	void* node = nullptr;
	t.table.Get(2, &node);
	t.table.Get(2, &node);
	t.table.Get(5, &node);
	t.table.ReleaseAll();
	// Three Gets made two nodes; id 2 is written once although it was held twice.
	EXPECT_EQ(t.writes.size(), 2u);
	EXPECT_EQ(t.table.CountNodes(), 0u);
}

TEST(VnodeTable, ConcurrentGetsLoadOnce)
{
	recording_table t;
	std::vector<std::thread> threads;
	for (int i = 0; i < 8; i++) {
		threads.emplace_back([&t] {
			for (int j = 0; j < 100; j++) {
				void* node = nullptr;
				ASSERT_EQ(t.table.Get(42, &node), B_OK);
			}
		});
	}
	for (auto& thread : threads)
		thread.join();
	EXPECT_EQ(t.reads.size(), 1u);
	// 8 threads times 100 Gets, with no Put, leave 800 references on one node.
	EXPECT_EQ(t.table.CountReferences(42), 800);
}

TEST(VnodeTable, GetLoadedNeverLoads)
{
	recording_table t;
	void* node = nullptr;
	EXPECT_EQ(t.table.GetLoaded(9, &node), B_ENTRY_NOT_FOUND);
	EXPECT_TRUE(t.reads.empty());
	ASSERT_EQ(t.table.Get(9, &node), B_OK);
	void* again = nullptr;
	EXPECT_EQ(t.table.GetLoaded(9, &again), B_OK);
	EXPECT_EQ(again, node);
	// Get took one reference and the successful GetLoaded another; the GetLoaded that failed
	// earlier left no trace.
	EXPECT_EQ(t.table.CountReferences(9), 2);
}
