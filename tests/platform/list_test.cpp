/*
 * Checks BList through its return values: pointers to local ints go in, then their order, the
 * count and the refusal of bad indexes are read back.
 */
#include "List.h"

#include <gtest/gtest.h>

TEST(BListTest, KeepsOrderAndRefusesBadIndexes)
{
	int a = 1, b = 2, c = 3;
	BList list;
	EXPECT_TRUE(list.IsEmpty());
	EXPECT_TRUE(list.AddItem(&a));
	EXPECT_TRUE(list.AddItem(&c));
	EXPECT_TRUE(list.AddItem(&b, 1));
	// With three items in the list, 4 lies beyond even the end position 3, and -1 before the
	// start.
	EXPECT_FALSE(list.AddItem(&b, 4));
	EXPECT_FALSE(list.AddItem(&b, -1));
	ASSERT_EQ(list.CountItems(), 3);
	EXPECT_EQ(list.ItemAt(0), &a);
	EXPECT_EQ(list.ItemAt(1), &b);
	EXPECT_EQ(list.ItemAt(2), &c);
	EXPECT_EQ(list.ItemAt(3), nullptr);
	EXPECT_EQ(list.ItemAt(-1), nullptr);

	EXPECT_TRUE(list.RemoveItems(1, 1));
	EXPECT_EQ(list.ItemAt(1), &c);
	EXPECT_FALSE(list.RemoveItems(5, 1));
	list.MakeEmpty();
	EXPECT_EQ(list.CountItems(), 0);
	EXPECT_EQ(list.ItemAt(0), nullptr);
}

TEST(BListTest, AddListToItself)
{
	int a = 1, b = 2;
	BList list;
	list.AddItem(&a);
	list.AddItem(&b);
	// Source and target are one list that grows during the copy, so only the two items present at
	// the call may be copied: a, b becomes a, b, a, b.
	EXPECT_TRUE(list.AddList(&list));
	ASSERT_EQ(list.CountItems(), 4);
	EXPECT_EQ(list.ItemAt(2), &a);
	EXPECT_EQ(list.ItemAt(3), &b);
}
