// Turning names into nodes, the node records the kernel keeps, and their
// attributes. Lookups are answered from the directory cache; a directory
// that is not cached yet, or whose listing is due for a refresh, is listed
// first.
//
// Node records are filled and read under the volume lock: several kernel
// threads may find the same node at once, and each replaces its path.
#include "tamsel.h"

#include <stdlib.h>
#include <string.h>

char*
child_path(const char* dirPath, const char* name)
{
	const bool atRoot = strcmp(dirPath, "/") == 0;
	const size_t dirLength = atRoot ? 0 : strlen(dirPath);
	const size_t nameLength = strlen(name);
	char* const path = static_cast<char*>(
		malloc(dirLength + 1 + nameLength + 1));
	if (path == nullptr)
		return nullptr;
	memcpy(path, dirPath, dirLength);
	path[dirLength] = '/';
	memcpy(path + dirLength + 1, name, nameLength + 1);
	return path;
}

namespace {

constexpr uint32 kRootMode = 040555;
constexpr uint32 kBlockSize = 65536;

int
walk_to_id(vol_info* vol, vnode_id target, vnode_id* vnid)
{
	void* node = nullptr;
	if (get_vnode(vol->nsid, target, &node) != 0)
		return B_BAD_VALUE;
	*vnid = target;
	return B_OK;
}

// Looks the name up in the listing of dir, which is fetched first when it is
// not cached or due for a refresh. Gives a copy of the entry's stat record,
// the time of its listing and the node's path.
int
find_listed_entry(vol_info* vol, node_info* dir, const char* name, be_stat* st,
	bigtime_t* listed, char** path)
{
	if (!lock_volume(vol))
		return B_BAD_SEM_ID;
	c_dir* listing = nullptr;
	// A listing that could not be fetched says nothing about the name: its
	// failure is reported as it is, never as a missing entry.
	const status_t result = dir->name != nullptr
		? current_listing(vol, dir->vnid, dir->name, &listing)
		: B_BAD_VALUE;
	const c_entry* const entry = result == B_OK
		? c_find_entry_name(listing, name)
		: nullptr;
	if (entry == nullptr) {
		unlock_volume(vol);
		return result != B_OK ? result : B_ENTRY_NOT_FOUND;
	}
	*st = entry->st;
	*listed = listing->fetched_at;
	*path = child_path(dir->name, name);
	unlock_volume(vol);
	return *path != nullptr ? B_OK : B_NO_MEMORY;
}

// Takes the stat data of a listing made at the given time, unless the node
// knows something more recent.
void
take_stat(node_info* node, const be_stat& st, bigtime_t listed)
{
	if (listed < node->st_time)
		return;
	node->st_time = listed;
	node->st.st_ino = node->vnid;
	node->st.st_mode = st.st_mode;
	node->st.st_size = st.st_size;
	node->st.st_atime = st.st_atime;
	node->st.st_mtime = st.st_mtime;
	node->st.st_ctime = st.st_ctime;
	node->st.st_crtime = st.st_crtime;
	node->st.st_blksize = kBlockSize;
}

void
fill_node(node_info* node, const node_info* dir, char* path, const be_stat& st,
	bigtime_t listed)
{
	free(node->name);
	node->name = path;
	node->parent = dir->vnid;
	take_stat(node, st, listed);
}

}  // namespace

int
fs_walk(void* ns, void* dirNode, const char* name, char**, vnode_id* vnid)
{
	vol_info* const vol = static_cast<vol_info*>(ns);
	node_info* const dir = static_cast<node_info*>(dirNode);
	if (vol == nullptr || dir == nullptr || name == nullptr || vnid == nullptr)
		return B_BAD_VALUE;

	if (strcmp(name, ".") == 0)
		return walk_to_id(vol, dir->vnid, vnid);
	if (strcmp(name, "..") == 0) {
		// The root is its own parent; a node that no lookup filled has no
		// known parent.
		if (dir->vnid == 1)
			return walk_to_id(vol, 1, vnid);
		if (!lock_volume(vol))
			return B_BAD_SEM_ID;
		const vnode_id parent = dir->parent;
		unlock_volume(vol);
		return parent != 0 ? walk_to_id(vol, parent, vnid) : B_BAD_VALUE;
	}

	be_stat st;
	bigtime_t listed = 0;
	char* path = nullptr;
	const int result = find_listed_entry(vol, dir, name, &st, &listed, &path);
	if (result != B_OK)
		return result;

	void* found = nullptr;
	if (get_vnode(vol->nsid, st.st_ino, &found) != 0 || found == nullptr) {
		free(path);
		return B_BAD_VALUE;
	}
	if (!lock_volume(vol)) {
		free(path);
		put_vnode(vol->nsid, st.st_ino);
		return B_BAD_SEM_ID;
	}
	fill_node(static_cast<node_info*>(found), dir, path, st, listed);
	unlock_volume(vol);

	*vnid = st.st_ino;
	return B_OK;
}

status_t
revalidate_node(vol_info* vol, node_info* node)
{
	if (vol->refresh_time < 0 || node->parent == 0 || node->name == nullptr)
		return B_OK;
	const c_dir* const folder = c_find_dir(&vol->dir_cache, node->parent);
	c_dir* listing = nullptr;
	// Without a listing of its folder nothing newer is known.
	if (folder == nullptr || !folder->complete
		|| current_listing(vol, node->parent, folder->path, &listing) != B_OK)
		return B_OK;
	const c_entry* const entry = c_find_entry_vnid(listing, node->vnid);
	if (entry != nullptr) {
		take_stat(node, entry->st, listing->fetched_at);
		return B_OK;
	}
	// The name may belong to another file now (one renamed over it): the
	// node keeps what it knew, and opening its path opens that file, until
	// the kernel looks the name up again and finds the other node.
	const char* name = node->name;
	for (const char* c = node->name; *c != '\0'; c++) {
		if (*c == '/')
			name = c + 1;
	}
	return c_find_entry_name(listing, name) != nullptr ? B_OK
													   : B_ENTRY_NOT_FOUND;
}

int
fs_read_vnode(void* ns, vnode_id vnid, char, void** node)
{
	vol_info* const vol = static_cast<vol_info*>(ns);
	node_info* const record = static_cast<node_info*>(
		calloc(1, sizeof(node_info)));
	if (record == nullptr)
		return B_NO_MEMORY;
	if (vnid == 1)
		*record = vol->root_node;
	else
		record->vnid = vnid;
	*node = record;
	return B_OK;
}

int
fs_write_vnode(void* ns, void* node, char)
{
	vol_info* const vol = static_cast<vol_info*>(ns);
	node_info* const record = static_cast<node_info*>(node);
	if (record == nullptr || record == &vol->root_node)
		return B_OK;
	// A copy of the root shares the volume's "/" string.
	if (record->vnid != 1)
		free(record->name);
	free(record);
	return B_OK;
}

int
fs_rstat(void* ns, void* node, be_stat* st)
{
	vol_info* const vol = static_cast<vol_info*>(ns);
	node_info* const record = static_cast<node_info*>(node);
	if (vol == nullptr || record == nullptr || st == nullptr)
		return B_BAD_VALUE;

	st->st_dev = vol->nsid;
	st->st_nlink = 1;
	st->st_uid = 0;
	st->st_gid = 0;
	if (record->vnid == 1) {
		const int32 when = static_cast<int32>(mounted_time);
		st->st_ino = 1;
		st->st_mode = kRootMode;
		st->st_size = 0;
		st->st_blksize = kBlockSize;
		st->st_atime = when;
		st->st_mtime = when;
		st->st_ctime = when;
		st->st_crtime = when;
		return B_OK;
	}

	if (!lock_volume(vol))
		return B_BAD_SEM_ID;
	// A node that left its folder keeps what was known of it.
	revalidate_node(vol, record);
	st->st_ino = record->vnid;
	st->st_mode = record->st.st_mode;
	st->st_size = record->st.st_size;
	st->st_blksize = record->st.st_blksize;
	st->st_atime = record->st.st_atime;
	st->st_mtime = record->st.st_mtime;
	st->st_ctime = record->st.st_ctime;
	st->st_crtime = record->st.st_crtime;
	unlock_volume(vol);
	return B_OK;
}

int
fs_wstat(void* ns, void* node, be_stat* st, int32)
{
	return ns != nullptr && node != nullptr && st != nullptr ? B_OK
															 : B_BAD_VALUE;
}

int
fs_wfsstat(void* ns, be_fs_info* info, int32)
{
	return ns != nullptr && info != nullptr ? B_OK : B_BAD_VALUE;
}
