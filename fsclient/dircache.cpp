/*
 * Implements the cache's two levels: directory records in a list plus one hash array, and entries
 * in a list plus an optional pair of hash arrays. Adding an entry copies its name into the
 * directory's blocks, links the record into the list and then updates or grows the index, so an
 * index can be rebuilt from the list whenever needed. Lookups take the index if there is one and
 * walk the list otherwise. Entry storage is freed only as a whole, while directory records are
 * counted by reference. No call here locks, so callers must serialize changes.
 */
#include "dircache.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

// Two chained hash tables over the same entries, sharing one bucket count. Being a power of two,
// that count lets a hash be reduced with a mask instead of a division.
struct c_index {
	size_t buckets;  // a power of two
	size_t count;
	c_entry** by_ino;
	c_entry** by_name;
};

// A block's header; its bytes follow it.
struct alignas(max_align_t) c_block {
	c_block* next;
	// Bytes handed out so far; it grows in rounded steps, so the next space starts aligned too.
	size_t used;
	// Usable bytes after the header, which is not counted.
	size_t size;
};

namespace {

constexpr size_t kFirstBuckets = 64;
// The header is subtracted so that an ordinary block asks malloc for exactly 64 KiB.
constexpr size_t kBlockSize = 64 * 1024 - sizeof(c_block);

char*
copy_into(char* copy, const char* text, size_t used)
{
	if (used > 0)
		memcpy(copy, text, used);
	copy[used] = '\0';
	return copy;
}

// Copies up to length bytes but stops at an earlier NUL; null text gives an empty string, so a
// null result can only mean that memory ran out.
char*
copy_counted(const char* text, size_t length)
{
	const size_t used = text != nullptr ? strnlen(text, length) : 0;
	char* copy = static_cast<char*>(malloc(used + 1));
	if (copy == nullptr)
		return nullptr;
	return copy_into(copy, text, used);
}

// size bytes of dir's blocks, aligned for any record; null without memory.
void*
block_space(c_dir* dir, size_t size)
{
	// Rounds up to a multiple of the alignment: with an alignment of 16, 20 bytes become (20 + 15)
	// & ~15 = 32.
	const size_t rounded = (size + alignof(max_align_t) - 1)
		& ~(alignof(max_align_t) - 1);
	c_block* block = dir->blocks;
	// Only the newest block is tried; whatever is left in older ones stays unused until the
	// directory is emptied.
	if (block == nullptr || block->size - block->used < rounded) {
		// A request larger than an ordinary block gets a block of exactly its own size.
		const size_t room = rounded > kBlockSize ? rounded : kBlockSize;
		block = static_cast<c_block*>(malloc(sizeof(c_block) + room));
		if (block == nullptr)
			return nullptr;
		block->next = dir->blocks;
		block->used = 0;
		block->size = room;
		dir->blocks = block;
	}
	void* const space = reinterpret_cast<unsigned char*>(block + 1)
		+ block->used;
	block->used += rounded;
	return space;
}

void
release_blocks(c_dir* dir)
{
	c_block* block = dir->blocks;
	while (block != nullptr) {
		c_block* const next = block->next;
		free(block);
		block = next;
	}
	dir->blocks = nullptr;
}

char*
block_name(c_dir* dir, const char* text, size_t length)
{
	const size_t used = text != nullptr ? strnlen(text, length) : 0;
	char* const copy = static_cast<char*>(block_space(dir, used + 1));
	if (copy == nullptr)
		return nullptr;
	return copy_into(copy, text, used);
}

// The mixing steps of SplitMix64. Buckets are picked by the low bits alone, so these must depend
// on the whole number.
uint64
hash_ino(int64 ino)
{
	uint64 x = static_cast<uint64>(ino) + 0x9e3779b97f4a7c15ULL;
	x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
	x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
	return x ^ (x >> 31);
}

// 64-bit FNV-1a over the bytes up to the NUL.
uint64
hash_name(const char* name)
{
	uint64 hash = 0xcbf29ce484222325ULL;
	for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name);
		 *c != '\0'; c++)
		hash = (hash ^ *c) * 0x100000001b3ULL;
	return hash;
}

// Takes a record out of a doubly linked list whose first record is *head.
template <typename Record>
void
unlink_record(Record** head, Record* record)
{
	if (record->prev != nullptr)
		record->prev->next = record->next;
	else
		*head = record->next;
	if (record->next != nullptr)
		record->next->prev = record->prev;
}

// --- the index ------------------------------------------------------------

void
index_link(c_index* index, c_entry* entry)
{
	const size_t mask = index->buckets - 1;
	c_entry** const inoBucket =
		&index->by_ino[hash_ino(entry->st.st_ino) & mask];
	entry->ino_chain = *inoBucket;
	*inoBucket = entry;
	c_entry** const nameBucket = &index->by_name[entry->name_hash & mask];
	entry->name_chain = *nameBucket;
	*nameBucket = entry;
	index->count++;
}

// Walks the links rather than the entries, so removing the first of a chain needs no special case.
// The chain argument selects which of the entry's two chains is followed.
void
unlink_chain(c_entry** bucket, c_entry* entry, c_entry* c_entry::*chain)
{
	for (c_entry** link = bucket; *link != nullptr; link = &((*link)->*chain)) {
		if (*link == entry) {
			*link = entry->*chain;
			return;
		}
	}
}

// Finds the buckets from the entry's present st_ino and name_hash, so it must run before either is
// changed; otherwise the entry would stay in its old chain.
void
index_unlink(c_index* index, c_entry* entry)
{
	const size_t mask = index->buckets - 1;
	unlink_chain(&index->by_ino[hash_ino(entry->st.st_ino) & mask], entry,
		&c_entry::ino_chain);
	unlink_chain(&index->by_name[entry->name_hash & mask], entry,
		&c_entry::name_chain);
	index->count--;
}

void
free_index(c_index* index)
{
	if (index == nullptr)
		return;
	free(index->by_ino);
	free(index->by_name);
	free(index);
}

// An index of every entry of dir in the given number of buckets, or null.
c_index*
build_index(const c_dir* dir, size_t buckets)
{
	c_index* const index = static_cast<c_index*>(calloc(1, sizeof(c_index)));
	if (index == nullptr)
		return nullptr;
	index->buckets = buckets;
	index->by_ino = static_cast<c_entry**>(calloc(buckets, sizeof(c_entry*)));
	index->by_name = static_cast<c_entry**>(calloc(buckets, sizeof(c_entry*)));
	// calloc left a failed array null, which free accepts, so a half-built index can go through
	// free_index.
	if (index->by_ino == nullptr || index->by_name == nullptr) {
		free_index(index);
		return nullptr;
	}
	for (c_entry* entry = dir->entries; entry != nullptr; entry = entry->next)
		index_link(index, entry);
	return index;
}

// Makes an index for dir or a larger one when it has grown; without memory
// the old index (or none) stays, which only makes searches slower.
void
grow_index(c_dir* dir)
{
	// Keeps at most about one entry per bucket: the 64th entry brings count to 64, which is no
	// longer below 64, and the index is rebuilt with 128 buckets.
	if (dir->index != nullptr && dir->index->count < dir->index->buckets)
		return;
	const size_t buckets = dir->index != nullptr ? dir->index->buckets * 2
												 : kFirstBuckets;
	c_index* const bigger = build_index(dir, buckets);
	if (bigger == nullptr)
		return;
	// The old index goes only after the new one is complete. The entries' chain fields already
	// belong to the new one by then.
	free_index(dir->index);
	dir->index = bigger;
}

// --- lists ----------------------------------------------------------------

void
release_entries(c_dir* dir)
{
	// Entries and names lie inside the blocks, so none is freed singly; the list head and the
	// index must be dropped with them, as both point into that memory.
	release_blocks(dir);
	dir->entries = nullptr;
	free_index(dir->index);
	dir->index = nullptr;
}

void
free_dir(c_dir* dir)
{
	release_entries(dir);
	free(dir->path);
	free(dir);
}

bool
is_dot_name(const char* name)
{
	return is_dot_or_dotdot(name, strlen(name));
}

// --- the index of the cache -----------------------------------------------

c_dir**
bucket_of(const c_cache* cache, vnode_id vnid)
{
	// Needs a bucket_count above 0: with none, the mask would wrap around to all ones.
	return &cache->buckets[hash_ino(vnid) & (cache->bucket_count - 1)];
}

// Room in the index for one more record; false without memory.
bool
make_index_room(c_cache* cache)
{
	if (cache->count < cache->bucket_count)
		return true;
	// The first record gets 64 buckets; the 65th finds count equal to 64 and doubles them to 128.
	const size_t count = cache->bucket_count != 0 ? cache->bucket_count * 2
												  : kFirstBuckets;
	c_dir** const buckets = static_cast<c_dir**>(calloc(count, sizeof(c_dir*)));
	if (buckets == nullptr)
		return false;
	free(cache->buckets);
	cache->buckets = buckets;
	cache->bucket_count = count;
	// Chains depend on the bucket count, so each is built afresh from the list, which the resize
	// leaves alone.
	for (c_dir* dir = cache->head; dir != nullptr; dir = dir->next) {
		c_dir** const bucket = bucket_of(cache, dir->vnid);
		dir->chain = *bucket;
		*bucket = dir;
	}
	return true;
}

// Links dir in at the head of the list and into the index, which has room.
void
link_dir(c_cache* cache, c_dir* dir)
{
	dir->prev = nullptr;
	dir->next = cache->head;
	if (cache->head != nullptr)
		cache->head->prev = dir;
	cache->head = dir;
	c_dir** const bucket = bucket_of(cache, dir->vnid);
	dir->chain = *bucket;
	*bucket = dir;
	cache->count++;
}

// Takes the record out of list and index without touching refs; the caller decides what becomes of
// the cache's reference. The vnid must be the one it was linked under.
void
unlink_dir(c_cache* cache, c_dir* dir)
{
	unlink_record(&cache->head, dir);
	for (c_dir** link = bucket_of(cache, dir->vnid); *link != nullptr;
		 link = &(*link)->chain) {
		if (*link == dir) {
			*link = dir->chain;
			break;
		}
	}
	dir->next = nullptr;
	dir->prev = nullptr;
	dir->chain = nullptr;
	cache->count--;
}

}  // namespace

c_dir*
c_new_dir(const char* path, vnode_id vnid)
{
	char* const copy = copy_counted(path, path != nullptr ? strlen(path) : 0);
	if (copy == nullptr)
		return nullptr;
	c_dir* const dir = static_cast<c_dir*>(calloc(1, sizeof(c_dir)));
	if (dir == nullptr) {
		free(copy);
		return nullptr;
	}
	dir->path = copy;
	dir->vnid = vnid;
	dir->refs = 1;
	dir->complete = 1;
	// Zero from calloc would not do: current_listing takes any value from 0 up for a fetch under
	// way.
	dir->fetch_done = -1;
	return dir;
}

c_dir*
c_add_dir(c_cache* cache, const char* path, vnode_id vnid)
{
	c_dir* dir = c_find_dir(cache, vnid);
	if (dir != nullptr) {
		// The copy is made before the old path is freed, so a failure leaves the record as it was,
		// and path may even be the record's own.
		char* const copy = copy_counted(path,
			path != nullptr ? strlen(path) : 0);
		if (copy == nullptr)
			return nullptr;
		free(dir->path);
		dir->path = copy;
		return dir;
	}
	// Room is made first, so that once the record exists, linking it cannot fail.
	if (!make_index_room(cache))
		return nullptr;
	dir = c_new_dir(path, vnid);
	if (dir != nullptr)
		link_dir(cache, dir);
	return dir;
}

c_dir*
c_find_dir(const c_cache* cache, vnode_id vnid)
{
	if (cache == nullptr || cache->bucket_count == 0)
		return nullptr;
	for (c_dir* dir = *bucket_of(cache, vnid); dir != nullptr;
		 dir = dir->chain) {
		if (dir->vnid == vnid)
			return dir;
	}
	return nullptr;
}

bool
c_replace_dir(c_cache* cache, c_dir* dir, c_dir** old)
{
	*old = c_find_dir(cache, dir->vnid);
	// Taking the old record out frees its place in the count, so a replacement needs no memory and
	// cannot fail. Only a new vnid may have to enlarge the index.
	if (*old != nullptr)
		unlink_dir(cache, *old);
	else if (!make_index_room(cache))
		return false;
	// No reference is added: the one dir came with from c_new_dir passes to the cache.
	link_dir(cache, dir);
	return true;
}

void
c_retain_dir(c_dir* dir)
{
	dir->refs++;
}

void
c_release_dir(c_dir* dir)
{
	if (dir != nullptr && --dir->refs <= 0)
		free_dir(dir);
}

void
c_remove_dir(c_cache* cache, vnode_id vnid)
{
	c_dir* const dir = c_find_dir(cache, vnid);
	if (dir == nullptr)
		return;
	// Unlinked before the release, which may free the record. If a cursor or fetch still holds it,
	// it lives on outside the cache.
	unlink_dir(cache, dir);
	c_release_dir(dir);
}

void
c_make_empty_dir(c_cache* cache)
{
	if (cache == nullptr)
		return;
	c_dir* dir = cache->head;
	while (dir != nullptr) {
		c_dir* const next = dir->next;
		// Frees without looking at refs, so nobody may still hold a record here.
		free_dir(dir);
		dir = next;
	}
	free(cache->buckets);
	memset(cache, 0, sizeof(*cache));
}

c_entry*
c_add_entry(c_dir* dir, const char* name, uint16 length, const be_stat* st)
{
	// The name is copied before anything is changed. If a later step fails, only its bytes in the
	// block are spent.
	char* const copy = block_name(dir, name, length);
	if (copy == nullptr)
		return nullptr;

	c_entry* entry = c_find_entry_vnid(dir, st->st_ino);
	// "." and ".." carry the server's numbers, which at the share root are
	// one and the same: neither takes the place of an entry of another name.
	if (entry != nullptr && (is_dot_name(copy) || is_dot_name(entry->name))
		&& strcmp(entry->name, copy) != 0)
		entry = nullptr;
	if (entry != nullptr) {
		// Reused in its place: only its name and stat record change.
		if (dir->index != nullptr)
			index_unlink(dir->index, entry);
	} else {
		entry = static_cast<c_entry*>(block_space(dir, sizeof(c_entry)));
		if (entry == nullptr)
			return nullptr;
		memset(entry, 0, sizeof(*entry));
		// Ranks only rise, even after removals, so a greater rank means a place nearer the head. A
		// reused entry keeps its rank and its place.
		entry->rank = ++dir->next_rank;
		entry->next = dir->entries;
		if (dir->entries != nullptr)
			dir->entries->prev = entry;
		dir->entries = entry;
	}
	entry->name = copy;
	entry->name_hash = hash_name(copy);
	entry->st = *st;

	// Linked again only now, since the buckets follow from the new name hash and st_ino.
	if (dir->index != nullptr)
		index_link(dir->index, entry);
	// Comes after the entry is in the list, because a new index is filled from that list. A
	// directory left without an index tries for one again at each addition.
	grow_index(dir);
	return entry;
}

c_entry*
c_find_entry_vnid(c_dir* dir, vnode_id vnid)
{
	if (dir->index != nullptr) {
		const size_t bucket = hash_ino(vnid) & (dir->index->buckets - 1);
		for (c_entry* entry = dir->index->by_ino[bucket]; entry != nullptr;
			 entry = entry->ino_chain) {
			if (entry->st.st_ino == vnid)
				return entry;
		}
		// The index holds all entries of the list, so a miss is final and no walk is needed.
		return nullptr;
	}
	for (c_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
		if (entry->st.st_ino == vnid)
			return entry;
	}
	return nullptr;
}

c_entry*
c_find_entry_name(c_dir* dir, const char* name)
{
	if (dir->index != nullptr) {
		// Of several entries with the name, the one nearest the head.
		const uint64 hash = hash_name(name);
		c_entry* best = nullptr;
		const size_t bucket = hash & (dir->index->buckets - 1);
		for (c_entry* entry = dir->index->by_name[bucket]; entry != nullptr;
			 entry = entry->name_chain) {
			// The full hashes are compared first, which spares most strcmp calls. Chain order says
			// nothing about age, since a rebuild reverses it, so rank decides: of ranks 3 and 7,
			// the entry with 7 wins.
			if (entry->name_hash == hash && strcmp(entry->name, name) == 0
				&& (best == nullptr || entry->rank > best->rank))
				best = entry;
		}
		return best;
	}
	for (c_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
		if (strcmp(entry->name, name) == 0)
			return entry;
	}
	return nullptr;
}

void
c_remove_entry(c_dir* dir, vnode_id vnid)
{
	c_entry* const entry = c_find_entry_vnid(dir, vnid);
	if (entry == nullptr)
		return;

	if (dir->index != nullptr)
		index_unlink(dir->index, entry);
	unlink_record(&dir->entries, entry);
}

// The record itself keeps its path, vnid and references. Pointers to its entries or names are dead
// afterwards, which is why give_back_claims reads the ids first.
void
c_make_empty_entry(c_dir* dir)
{
	release_entries(dir);
}
