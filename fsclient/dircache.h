// The directory cache of one volume: the listings fetched from the server.
// Directories are keyed by node id and found through a hash index, entries by
// their st_ino within a directory. Both lists grow at their head; walking an
// entry list from its last record back along prev gives the server's order.
//
// Each directory also keeps a hash index of its entries by st_ino and by name,
// so that a listing of many thousand entries is built and searched in linear
// time. The index answers exactly as a walk from the head would; without
// memory for it the lists are walked.
//
// A listing that is fetched again is built in a record of its own and then
// takes the place of the old one, which lives on for as long as cursors hold
// it: the entries of a complete listing never change.
//
// The cache has no lock of its own: every call is made under the volume lock,
// and so is every change of a record's fields (refs, complete, fetch_done,
// the times). The readers without it are a directory cursor, which walks the
// entries of a complete listing it holds a reference on, and the thread that
// fills a new record not yet in the cache.
#ifndef TAMSEL_FSCLIENT_DIRCACHE_H
#define TAMSEL_FSCLIENT_DIRCACHE_H

#include "kernel_host.h"

struct c_index;
struct c_block;

// "." and "..", which name no entry of their own; name is length bytes.
inline bool
is_dot_or_dotdot(const char* name, uint32 length)
{
	return (length == 1 && name[0] == '.')
		|| (length == 2 && name[0] == '.' && name[1] == '.');
}

struct c_entry {
	c_entry* next;  // toward older entries
	c_entry* prev;  // toward newer entries
	char* name;  // NUL-terminated, in its directory's blocks
	be_stat st;  // st_ino is the node id
	int64 inode;  // the server's inode number
	// Nonzero when the id was claimed for this listing; zero when it came
	// over from the listing before, which already held it.
	uint8 claimed;

	// The index's part: the place in the list (greater is nearer the head)
	// and the chains of the two hash buckets the entry is in.
	uint64 rank;
	uint64 name_hash;
	c_entry* ino_chain;
	c_entry* name_chain;
};

struct c_dir {
	c_dir* next;  // toward older records
	c_dir* prev;  // toward newer records
	char* path;  // owned path inside the share, "/" for the root
	vnode_id vnid;
	c_entry* entries;  // the most recently added entry first

	uint64 next_rank;
	c_index* index;  // null until the first entry, or without memory
	// The storage of the entries and their names: a listing of many
	// thousand entries takes a few large blocks instead of two heap blocks
	// an entry. Released with the entries; an entry removed or renamed
	// before leaves its bytes there.
	c_block* blocks;

	c_dir* chain;  // the next record of its bucket of the index
	// The cache's reference while the record is in it, and one for every
	// cursor and fetch that uses it; released at 0.
	int32 refs;
	// 0 while the record only marks the first fetch of its listing.
	uint8 complete;
	// Set while the listing is being fetched (again): deleted when the fetch
	// ends, which wakes every thread that waits for it; -1 otherwise.
	sem_id fetch_done;
	bigtime_t fetched_at;  // when the request of this listing went out
	bigtime_t tried_at;  // when its last fetch went out, done or failed
};

// The cached directories of one volume, newest first, and their index by
// node id. All zero is an empty cache.
struct c_cache {
	c_dir* head;
	c_dir** buckets;
	size_t bucket_count;  // a power of two, 0 before the first record
	size_t count;
};

// Returns the record for vnid (new at the head, or the existing one with its
// path replaced), or null without a change when memory runs out.
c_dir* c_add_dir(c_cache* cache, const char* path, vnode_id vnid);
c_dir* c_find_dir(const c_cache* cache, vnode_id vnid);
// Takes the record out of the cache and gives back the cache's reference.
void c_remove_dir(c_cache* cache, vnode_id vnid);
// Releases every record (at the unmount, when no cursor is left).
void c_make_empty_dir(c_cache* cache);

// A complete record with one reference, outside the cache; null without
// memory.
c_dir* c_new_dir(const char* path, vnode_id vnid);
// Puts dir into the cache in place of the record with its vnid, which is
// returned (with the cache's reference, now the caller's) or null. False
// without memory for the index, and nothing changes.
bool c_replace_dir(c_cache* cache, c_dir* dir, c_dir** old);
void c_retain_dir(c_dir* dir);
void c_release_dir(c_dir* dir);

// name is length bytes, not NUL-terminated; copying stops early at a NUL. An
// entry with the same st_ino is reused in its place. Null without a change
// when memory runs out.
c_entry* c_add_entry(c_dir* dir, const char* name, uint16 length,
	const be_stat* st);
c_entry* c_find_entry_vnid(c_dir* dir, vnode_id vnid);
// The first match from the head, so the entry added last wins.
c_entry* c_find_entry_name(c_dir* dir, const char* name);
void c_remove_entry(c_dir* dir, vnode_id vnid);
void c_make_empty_entry(c_dir* dir);

#endif
