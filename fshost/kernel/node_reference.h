// One reference on a loaded node, held for as long as the holder uses the
// node, so that a FORGET from the kernel cannot release the record under it.
// A node that is not loaded gives an empty holder.
#ifndef TAMSEL_FSHOST_NODE_REFERENCE_H
#define TAMSEL_FSHOST_NODE_REFERENCE_H

#include "vnode_table.h"

#include <utility>

namespace fshost {

class TNodeReference {
public:
	TNodeReference() = default;

	TNodeReference(TVnodeTable& table, vnode_id id)
	{
		void* node = nullptr;
		if (table.GetLoaded(id, &node) == B_OK) {
			fTable = &table;
			fId = id;
			fNode = node;
		}
	}

	~TNodeReference() { Release(); }

	TNodeReference(TNodeReference&& other) noexcept
		: fTable(std::exchange(other.fTable, nullptr)),
		  fId(other.fId),
		  fNode(std::exchange(other.fNode, nullptr))
	{
	}

	TNodeReference& operator=(TNodeReference&& other) noexcept
	{
		if (this != &other) {
			Release();
			fTable = std::exchange(other.fTable, nullptr);
			fId = other.fId;
			fNode = std::exchange(other.fNode, nullptr);
		}
		return *this;
	}

	TNodeReference(const TNodeReference&) = delete;
	TNodeReference& operator=(const TNodeReference&) = delete;

	void* Node() const { return fNode; }
	vnode_id Id() const { return fId; }
	explicit operator bool() const { return fNode != nullptr; }

private:
	void Release()
	{
		if (fTable != nullptr)
			fTable->Put(fId);
		fTable = nullptr;
		fNode = nullptr;
	}

	TVnodeTable* fTable = nullptr;
	vnode_id fId = 0;
	void* fNode = nullptr;
};

}  // namespace fshost

#endif
