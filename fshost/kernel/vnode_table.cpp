/*
 * Keeps one record and a reference count for each loaded node id, under a single mutex. New and
 * Get add nodes with a count of 1, Get and GetLoaded raise it, and Put lowers it and removes the
 * node at 0. The read hook runs with the mutex held, the write hook after it is released.
 */
#include "vnode_table.h"

namespace fshost {

TVnodeTable::TVnodeTable(read_hook read, write_hook write)
	: fRead(std::move(read)),
	  fWrite(std::move(write))
{
}

TVnodeTable::~TVnodeTable()
{
	ReleaseAll();
}

// The caller must hold fLock and use the pointer only while holding it, since another thread's Put
// may erase the entry.
TVnodeTable::loaded_node*
TVnodeTable::FindLocked(vnode_id id)
{
	const auto found = fNodes.find(id);
	return found != fNodes.end() ? &found->second : nullptr;
}

const TVnodeTable::loaded_node*
TVnodeTable::FindLocked(vnode_id id) const
{
	const auto found = fNodes.find(id);
	return found != fNodes.end() ? &found->second : nullptr;
}

status_t
TVnodeTable::New(vnode_id id, void* node)
{
	std::lock_guard<std::mutex> guard(fLock);
	if (FindLocked(id) != nullptr)
		return B_BAD_VALUE;
	fNodes.emplace(id, loaded_node{node, 1});
	return B_OK;
}

status_t
TVnodeTable::Get(vnode_id id, void** node)
{
	if (node == nullptr)
		return B_BAD_VALUE;
	// The read hook runs under the lock, so that two threads asking for the
	// same node at once never load it twice.
	std::lock_guard<std::mutex> guard(fLock);
	if (loaded_node* const found = FindLocked(id)) {
		found->references++;
		*node = found->node;
		return B_OK;
	}
	if (!fRead)
		return B_ENTRY_NOT_FOUND;
	void* loaded = nullptr;
	// The mutex is not recursive, so the read hook must not call back into this table. If it
	// fails, nothing is added and *node is left as it was.
	const status_t status = fRead(id, &loaded);
	if (status != B_OK)
		return status;
	fNodes.emplace(id, loaded_node{loaded, 1});
	*node = loaded;
	return B_OK;
}

status_t
TVnodeTable::GetLoaded(vnode_id id, void** node)
{
	std::lock_guard<std::mutex> guard(fLock);
	loaded_node* const found = FindLocked(id);
	if (found == nullptr)
		return B_ENTRY_NOT_FOUND;
	found->references++;
	if (node != nullptr)
		*node = found->node;
	return B_OK;
}

status_t
TVnodeTable::Put(vnode_id id)
{
	void* released = nullptr;
	{
		std::lock_guard<std::mutex> guard(fLock);
		loaded_node* const found = FindLocked(id);
		if (found == nullptr)
			return B_BAD_VALUE;
		// With a count of 2, the first Put leaves 1 and returns; the second reaches 0 and goes on
		// to remove the node.
		if (--found->references > 0)
			return B_OK;
		// Copied out first, because the erase destroys the entry that found points to.
		released = found->node;
		fNodes.erase(id);
	}
	if (fWrite)
		fWrite(released);
	return B_OK;
}

// The pointer stays good only while someone holds a reference on the node.
void*
TVnodeTable::Find(vnode_id id) const
{
	std::lock_guard<std::mutex> guard(fLock);
	const loaded_node* const found = FindLocked(id);
	return found != nullptr ? found->node : nullptr;
}

int32
TVnodeTable::CountReferences(vnode_id id) const
{
	std::lock_guard<std::mutex> guard(fLock);
	const loaded_node* const found = FindLocked(id);
	return found != nullptr ? found->references : 0;
}

size_t
TVnodeTable::CountNodes() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fNodes.size();
}

void
TVnodeTable::ReleaseAll()
{
	std::vector<void*> released;
	{
		std::lock_guard<std::mutex> guard(fLock);
		// Each record is collected once whatever its count: nodes with counts 1 and 4 give two
		// write hook calls, not five.
		for (const auto& [id, loaded] : fNodes)
			released.push_back(loaded.node);
		fNodes.clear();
	}
	if (fWrite) {
		for (void* node : released)
			fWrite(node);
	}
}

void
TVnodeTable::Forget()
{
	std::lock_guard<std::mutex> guard(fLock);
	// The destructor's ReleaseAll then finds an empty table and calls no hook.
	fNodes.clear();
}

}  // namespace fshost
