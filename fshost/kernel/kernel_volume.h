// One volume mounted through a file-system add-on's operation table: its
// namespace id, the volume record the add-on handed back and the table of
// its loaded nodes, which new_vnode, get_vnode and put_vnode work on.
//
// A program that loads an add-on against these services must export them to
// it: link tamsel_khost and set ENABLE_EXPORTS on the executable.
#ifndef TAMSEL_FSHOST_KERNEL_VOLUME_H
#define TAMSEL_FSHOST_KERNEL_VOLUME_H

#include "kernel_host.h"
#include "vnode_table.h"

#include <memory>

namespace fshost {

class TKernelVolume {
public:
	// Calls the add-on's mount with the parameter block. On success *volume
	// holds the mounted volume, its root published with one reference.
	static status_t Mount(const vnode_ops* ops, const void* parameters,
		size_t length, std::unique_ptr<TKernelVolume>* volume);

	// Unmounts when still mounted.
	~TKernelVolume();

	TKernelVolume(const TKernelVolume&) = delete;
	TKernelVolume& operator=(const TKernelVolume&) = delete;

	// Releases every node still loaded, then calls the add-on's unmount.
	status_t Unmount();

	nspace_id Id() const { return fId; }
	void* Volume() const { return fVolume; }
	vnode_id Root() const { return fRoot; }
	const vnode_ops* Ops() const { return fOps; }
	TVnodeTable& Nodes() { return fNodes; }
	bool IsMounted() const { return fMounted; }

	// The volume of a namespace id, for the kernel services.
	static TKernelVolume* Find(nspace_id id);

private:
	TKernelVolume(nspace_id id, const vnode_ops* ops);

	nspace_id fId;
	const vnode_ops* fOps;
	void* fVolume = nullptr;
	vnode_id fRoot = 0;
	bool fMounted = false;
	TVnodeTable fNodes;
};

}  // namespace fshost

#endif
