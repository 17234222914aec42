// Inode numbers repeat across file systems. A share may hold mount points,
// and clients know nodes by the number in the listing, so entries that live
// on another device than the share folder get a number that mixes device
// and inode; entries on the share's own device keep their real one.
#ifndef TAMSEL_SERVER_INODE_FOLD_H
#define TAMSEL_SERVER_INODE_FOLD_H

#include <stdint.h>

// Folded numbers have this bit set and the sign bit clear, so they stay
// positive and apart from the real inode numbers that file systems hand out
// (which stay far below 2^62).
constexpr uint64_t kFoldedInodeMark = uint64_t(1) << 62;

// The finaliser of splitmix64: a bijection of 64-bit values that spreads
// every input bit over the whole result.
constexpr uint64_t
mix_bits(uint64_t value)
{
	value ^= value >> 30;
	value *= 0xbf58476d1ce4e5b9ULL;
	value ^= value >> 27;
	value *= 0x94d049bb133111ebULL;
	value ^= value >> 31;
	return value;
}

// The same (device, inode) always gives the same number, across
// connections and restarts of the server.
constexpr int64_t
folded_inode(uint64_t device, uint64_t inode)
{
	const uint64_t mixed = mix_bits(mix_bits(device) + inode);
	return static_cast<int64_t>(
		kFoldedInodeMark | (mixed & (kFoldedInodeMark - 1)));
}

constexpr int64_t
listed_inode(uint64_t shareDevice, uint64_t device, uint64_t inode)
{
	return device == shareDevice ? static_cast<int64_t>(inode)
								 : folded_inode(device, inode);
}

#endif
