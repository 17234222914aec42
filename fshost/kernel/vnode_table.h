// The loaded nodes of one volume with their reference counts. A node enters
// through the file system's read hook (or is published by the file system
// itself) and leaves through its write hook when its last reference goes.
#ifndef TAMSEL_FSHOST_VNODE_TABLE_H
#define TAMSEL_FSHOST_VNODE_TABLE_H

#include <SupportDefs.h>

#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fshost {

typedef int64 vnode_id;

class TVnodeTable {
public:
	// Loads the record of a node that is not in the table.
	typedef std::function<status_t(vnode_id id, void** node)> read_hook;
	// Releases a record whose last reference went.
	typedef std::function<void(void* node)> write_hook;

	TVnodeTable(read_hook read, write_hook write);
	~TVnodeTable();

	TVnodeTable(const TVnodeTable&) = delete;
	TVnodeTable& operator=(const TVnodeTable&) = delete;

	// Publishes a node with one reference; B_BAD_VALUE when it is loaded.
	status_t New(vnode_id id, void* node);
	// Takes one reference, loading the node through the read hook first
	// when needed.
	status_t Get(vnode_id id, void** node);
	// Takes one reference on a node only when it is loaded already;
	// B_ENTRY_NOT_FOUND otherwise.
	status_t GetLoaded(vnode_id id, void** node);
	// Gives one reference back; B_BAD_VALUE for a node that is not loaded.
	status_t Put(vnode_id id);

	// The loaded record, without taking a reference; null when not loaded.
	void* Find(vnode_id id) const;
	int32 CountReferences(vnode_id id) const;
	size_t CountNodes() const;

	// Releases every node still loaded, whatever its count (at unmount).
	void ReleaseAll();
	// Drops every node without its write hook (the file system has already
	// let go of them).
	void Forget();

private:
	struct loaded_node {
		void* node;
		int32 references;
	};

	// Null when the node is not loaded.
	loaded_node* FindLocked(vnode_id id);
	const loaded_node* FindLocked(vnode_id id) const;

	read_hook fRead;
	write_hook fWrite;
	mutable std::mutex fLock;
	std::unordered_map<vnode_id, loaded_node> fNodes;
};

}  // namespace fshost

#endif
