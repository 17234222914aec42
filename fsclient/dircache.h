// The directory cache of one volume: the listings fetched from the server,
// kept for the whole mount. Directories are keyed by node id, entries by their
// st_ino within a directory. Both lists grow at their head; walking an entry
// list from its last record back along prev gives the server's order.
//
// Each directory also keeps a hash index of its entries by st_ino and by name,
// so that a listing of many thousand entries is built and searched in linear
// time. The index answers exactly as a walk from the head would; without
// memory for it the lists are walked.
//
// The cache has no lock of its own: every call is made under the volume lock.
// The one reader without it is a directory cursor: it walks the entries of a
// directory whose fetch is complete, and nothing changes those entries until
// the cache is emptied at the unmount, after every cursor has gone.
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
	be_stat st;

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
};

// Returns the record for vnid (new at the head, or the existing one with its
// path replaced), or null without a change when memory runs out.
c_dir* c_add_dir(c_dir** head, const char* path, vnode_id vnid);
c_dir* c_find_dir(c_dir* head, vnode_id vnid);
void c_remove_dir(c_dir** head, vnode_id vnid);
// Releases the whole list starting at first.
void c_make_empty_dir(c_dir* first);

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
