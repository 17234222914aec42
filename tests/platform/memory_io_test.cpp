/*
 * Runs BMemoryIO over small stack arrays and follows three quantities: the position shared by
 * Read, Write and Seek, the length that grows with writes, and the capacity fixed at construction.
 * Steps within a test build on the position that earlier ones left.
 */
#include "DataIO.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(BMemoryIOTest, WritesUpToTheEndAndNeverPast)
{
	char buffer[8 + 4];
	memset(buffer, 'G', sizeof(buffer));  // guard bytes after the writable area
	BMemoryIO io(buffer, 8);
	// The length counts bytes written so far, not the capacity of 8.
	EXPECT_EQ(io.BufferLength(), 0u);

	EXPECT_EQ(io.Write("abcde", 5), 5);
	EXPECT_EQ(io.Position(), 5);
	// only three bytes fit: they are written, the rest is refused
	EXPECT_EQ(io.Write("fghij", 5), 3);
	EXPECT_EQ(io.Position(), 8);
	EXPECT_EQ(io.BufferLength(), 8u);
	EXPECT_EQ(io.Write("x", 1), 0);
	EXPECT_EQ(io.Position(), 8);
	EXPECT_EQ(memcmp(buffer, "abcdefgh", 8), 0);
	EXPECT_EQ(memcmp(buffer + 8, "GGGG", 4), 0);

	// Seeking beyond the capacity succeeds; it is the write at 20 that stores nothing and returns
	// 0.
	EXPECT_EQ(io.Seek(20, SEEK_SET), 20);
	EXPECT_EQ(io.Write("y", 1), 0);
	EXPECT_EQ(memcmp(buffer + 8, "GGGG", 4), 0);
}

TEST(BMemoryIOTest, ExactFitAndRewrite)
{
	char buffer[4];
	BMemoryIO io(buffer, sizeof(buffer));
	EXPECT_EQ(io.Write("wxyz", 4), 4);
	// SEEK_END counts from the length: 4 - 2 = 2, so "ZZ" replaces bytes 2 and 3.
	EXPECT_EQ(io.Seek(-2, SEEK_END), 2);
	EXPECT_EQ(io.Write("ZZ", 2), 2);
	EXPECT_EQ(memcmp(buffer, "wxZZ", 4), 0);
	// The position is 4 after the rewrite, and 4 - 5 would be negative.
	EXPECT_EQ(io.Seek(-5, SEEK_CUR), B_BAD_VALUE);
	EXPECT_EQ(io.Seek(0, 99), B_BAD_VALUE);

	char out[4];
	EXPECT_EQ(io.ReadAt(1, out, 10), 3);
	EXPECT_EQ(memcmp(out, "xZZ", 3), 0);
	EXPECT_EQ(io.SetSize(5), B_BAD_VALUE);
	EXPECT_EQ(io.SetSize(1), B_OK);
	EXPECT_EQ(io.BufferLength(), 1u);
}

TEST(BMemoryIOTest, ReadOnlyBufferRefusesWrites)
{
	const char data[] = "data";
	// The cast to const void* picks the read-only constructor, where the length is 4 from the
	// start.
	BMemoryIO io(static_cast<const void*>(data), 4);
	EXPECT_EQ(io.BufferLength(), 4u);
	EXPECT_EQ(io.Write("x", 1), B_NOT_ALLOWED);
	char out[8] = {};
	EXPECT_EQ(io.Read(out, sizeof(out)), 4);
	EXPECT_STREQ(out, "data");
	EXPECT_EQ(io.Read(out, sizeof(out)), 0);
}
