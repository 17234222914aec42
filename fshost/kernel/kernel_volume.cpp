#include "kernel_volume.h"

#include <OS.h>

#include <map>
#include <mutex>

namespace fshost {

namespace {

struct namespace_registry {
	std::mutex lock;
	std::map<nspace_id, TKernelVolume*> volumes;
	nspace_id next = 1;
};

namespace_registry&
registry()
{
	static namespace_registry instance;
	return instance;
}

nspace_id
add_namespace(TKernelVolume* volume)
{
	namespace_registry& all = registry();
	std::lock_guard<std::mutex> guard(all.lock);
	const nspace_id id = all.next++;
	all.volumes[id] = volume;
	return id;
}

void
remove_namespace(nspace_id id)
{
	namespace_registry& all = registry();
	std::lock_guard<std::mutex> guard(all.lock);
	all.volumes.erase(id);
}

}  // namespace

// The services the add-on links against. Naming them here keeps them in every
// program that uses this library, even those that call none of them.
extern "C" __attribute__((used)) const void* const tamsel_kernel_services[] = {
	reinterpret_cast<const void*>(&new_vnode),
	reinterpret_cast<const void*>(&get_vnode),
	reinterpret_cast<const void*>(&put_vnode),
	reinterpret_cast<const void*>(&kernel_dprintf),
	reinterpret_cast<const void*>(&get_module),
	reinterpret_cast<const void*>(&put_module),
	reinterpret_cast<const void*>(&create_sem),
	reinterpret_cast<const void*>(&delete_sem),
	reinterpret_cast<const void*>(&acquire_sem),
	reinterpret_cast<const void*>(&acquire_sem_etc),
	reinterpret_cast<const void*>(&release_sem),
	reinterpret_cast<const void*>(&release_sem_etc),
	reinterpret_cast<const void*>(&system_time),
	reinterpret_cast<const void*>(&snooze),
	reinterpret_cast<const void*>(&request_arrival_time),
};

TKernelVolume::TKernelVolume(nspace_id id, const vnode_ops* ops)
	: fId(id),
	  fOps(ops),
	  fNodes(
		  [this](vnode_id vnid, void** node) -> status_t {
			  if (fOps->read_vnode == nullptr)
				  return B_ERROR;
			  return fOps->read_vnode(fVolume, vnid, 0, node);
		  },
		  [this](void* node) {
			  if (fOps->write_vnode != nullptr)
				  fOps->write_vnode(fVolume, node, 0);
		  })
{
}

TKernelVolume::~TKernelVolume()
{
	Unmount();
	remove_namespace(fId);
}

TKernelVolume*
TKernelVolume::Find(nspace_id id)
{
	namespace_registry& all = registry();
	std::lock_guard<std::mutex> guard(all.lock);
	const auto found = all.volumes.find(id);
	return found != all.volumes.end() ? found->second : nullptr;
}

status_t
TKernelVolume::Mount(const vnode_ops* ops, const void* parameters,
	size_t length, std::unique_ptr<TKernelVolume>* volume)
{
	if (ops == nullptr || ops->mount == nullptr || volume == nullptr)
		return B_BAD_VALUE;
	std::unique_ptr<TKernelVolume> made(
		new (std::nothrow) TKernelVolume(0, ops));
	if (!made)
		return B_NO_MEMORY;
	made->fId = add_namespace(made.get());
	// The add-on stores its volume record before it publishes the root, and
	// loading a node needs that record: hand it the member itself.
	const status_t status = ops->mount(made->fId, nullptr, 0,
		const_cast<void*>(parameters), length, &made->fVolume, &made->fRoot);
	if (status != B_OK) {
		// A failed mount leaves nothing behind in the add-on; drop what it
		// may have published before failing without calling back into it.
		made->fNodes.Forget();
		made->fVolume = nullptr;
		return status;
	}
	made->fMounted = true;
	*volume = std::move(made);
	return B_OK;
}

status_t
TKernelVolume::Unmount()
{
	if (!fMounted)
		return B_OK;
	fNodes.ReleaseAll();
	fMounted = false;
	const status_t status = fOps->unmount != nullptr ? fOps->unmount(fVolume)
													 : B_OK;
	fVolume = nullptr;
	return status;
}

}  // namespace fshost

using fshost::TKernelVolume;

extern "C" int
new_vnode(nspace_id ns, vnode_id vnid, void* node)
{
	TKernelVolume* volume = TKernelVolume::Find(ns);
	return volume != nullptr ? volume->Nodes().New(vnid, node) : B_BAD_VALUE;
}

extern "C" int
get_vnode(nspace_id ns, vnode_id vnid, void** node)
{
	TKernelVolume* volume = TKernelVolume::Find(ns);
	return volume != nullptr ? volume->Nodes().Get(vnid, node) : B_BAD_VALUE;
}

extern "C" int
put_vnode(nspace_id ns, vnode_id vnid)
{
	TKernelVolume* volume = TKernelVolume::Find(ns);
	return volume != nullptr ? volume->Nodes().Put(vnid) : B_BAD_VALUE;
}
