// Mounting one share as a volume, releasing it, and the volume's information.
#include "tamsel.h"

#include <lzo/lzoconf.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Mounting checks the parameter block, readies LZO and the endpoint module, and fills a zeroed
// volume in two steps: local resources first, then the server connections and the root node. A
// failure in either step ends in the same teardown that an unmount runs, so the teardown has to
// cope with a partly built volume. The module pointer and the mount time are globals, set again by
// each mount.
bone_endpoint_module_info* mod_bone_ep = nullptr;
time_t mounted_time = 0;

namespace {

// The share name: everything after the second "@", or null when the id has
// fewer than two.
const char*
share_of_id(const char* id)
{
	// "a@b@music" gives "music"; a third "@" stays part of the share name, and "a@b@" gives an
	// empty string, not null.
	const char* const first = strchr(id, '@');
	if (first == nullptr)
		return nullptr;
	const char* const second = strchr(first + 1, '@');
	return second != nullptr ? second + 1 : nullptr;
}

char*
make_volume_name(const mount_parms& parms, const char* share)
{
	const uint8* const ip = reinterpret_cast<const uint8*>(
		&parms.addr.sin_addr);
	const int needed = snprintf(nullptr, 0, "%d.%d.%d.%d_%s", ip[0], ip[1],
		ip[2], ip[3], share);
	char* const name = static_cast<char*>(
		malloc(static_cast<size_t>(needed) + 1));
	if (name == nullptr)
		return nullptr;
	snprintf(name, static_cast<size_t>(needed) + 1, "%d.%d.%d.%d_%s", ip[0],
		ip[1], ip[2], ip[3], share);
	return name;
}

// The refresh time the block gives; without one, never.
bigtime_t
refresh_time_of(const void* parms, size_t len)
{
	// The refresh time is an optional tail after the fixed block. A negative result makes
	// revalidate_node leave nodes as they are.
	if (len < TAMSEL_PARMS_REFRESH_SIZE)
		return -1;
	int64 microseconds = 0;
	memcpy(&microseconds, static_cast<const uint8*>(parms) + TAMSEL_PARMS_SIZE,
		sizeof(microseconds));
	return microseconds >= 0 ? microseconds : -1;
}

// Builds the volume up to the point where it can talk to the server.
status_t
init_volume(vol_info* vol, nspace_id nsid, const void* parms, size_t len)
{
	vol->nsid = nsid;
	vol->root_node.vnid = 1;
	memcpy(&vol->parms, parms, TAMSEL_PARMS_SIZE);
	vol->refresh_time = refresh_time_of(parms, len);
	vol->parms.addr.sin_len = BONE_SOCKADDR_SIZE;
	// These point into the volume itself and go with it, so they must not be passed to
	// release_buffers.
	vol->bufs.decompress = vol->decompress_storage;
	vol->bufs.receive = vol->receive_storage;
	vol->bufs.send = vol->send_storage;

	// share_of_id runs strchr over the id, which needs a terminator within the array.
	if (memchr(vol->parms.id, '\0', sizeof(vol->parms.id)) == nullptr)
		return B_BAD_VALUE;

	vol->root_node.name = strdup("/");
	if (vol->root_node.name == nullptr)
		return B_NO_MEMORY;

	vol->ids = ids_create();
	if (vol->ids == nullptr)
		return B_NO_MEMORY;

	vol->lock = create_sem(1, TAMSEL_BONE_SEM_NAME);
	if (vol->lock < 0)
		return vol->lock;
	vol->listing_lock = create_sem(1, TAMSEL_LISTING_SEM_NAME);
	if (vol->listing_lock < 0)
		return vol->listing_lock;

	// On failure the semaphores already made stay in the pool for pool_shut_down to delete.
	const status_t pooled = pool_init(vol);
	if (pooled != B_OK)
		return pooled;

	const char* const share = share_of_id(vol->parms.id);
	if (share == nullptr)
		return B_BAD_VALUE;
	vol->volume_name = make_volume_name(vol->parms, share);
	if (vol->volume_name == nullptr)
		return B_NO_MEMORY;
	return B_OK;
}

status_t
connect_volume(vol_info* vol)
{
	status_t result = connect_to_server(vol, &vol->main_ep);
	if (result != B_OK)
		return result;
	result = connect_to_server(vol, &vol->nodemon_ep);
	if (result != B_OK)
		return result;

	result = mod_bone_ep->request_notification(vol->nodemon_ep,
		BONE_EVENT_NODE_MONITOR, 0, nodemon_callback, 0, vol);
	if (result != B_OK)
		return result;
	// Set only once the request succeeded, so that clean_up cancels nothing that was not
	// registered.
	vol->notify_requested = 1;

	if (new_vnode(vol->nsid, 1, &vol->root_node) != 0)
		return B_BAD_VALUE;
	return B_OK;
}

}  // namespace

void
nodemon_callback(int32, int32, int32, void*)
{
}

void
clean_up(vol_info* vol)
{
	// Goes first: it waits for the worker thread, which uses the volume until it ends.
	pool_shut_down(vol);
	close_connection(&vol->main_ep);
	if (vol->nodemon_ep != nullptr) {
		// Needs the endpoint still open, and the same vol that was registered.
		if (vol->notify_requested)
			mod_bone_ep->cancel_notification(vol->nodemon_ep,
				BONE_EVENT_NODE_MONITOR, vol);
		close_connection(&vol->nodemon_ep);
	}
	if (vol->lock >= 0)
		delete_sem(vol->lock);
	if (vol->listing_lock >= 0)
		delete_sem(vol->listing_lock);
	c_make_empty_dir(&vol->dir_cache);
	ids_delete(vol->ids);
	free(vol->root_node.name);
	free(vol->volume_name);
	free(vol);
	put_module(BONE_ENDPOINT_MODULE_NAME);
}

int
fs_mount(nspace_id nsid, const char*, uint32, void* parms, size_t len,
	void** data, vnode_id* vnid)
{
	if (parms == nullptr || len < TAMSEL_PARMS_SIZE || data == nullptr
		|| vnid == nullptr)
		return B_BAD_VALUE;
	if (lzo_init() != LZO_E_OK)
		return B_ERROR;

	module_info* module = nullptr;
	if (get_module(BONE_ENDPOINT_MODULE_NAME, &module) != B_OK
		|| module == nullptr)
		return BE_ENOSYS;
	mod_bone_ep = reinterpret_cast<bone_endpoint_module_info*>(module);

	vol_info* const vol = static_cast<vol_info*>(calloc(1, sizeof(vol_info)));
	if (vol == nullptr) {
		put_module(BONE_ENDPOINT_MODULE_NAME);
		return B_NO_MEMORY;
	}
	*data = vol;
	// calloc left 0 here, which clean_up would take for a semaphore to delete.
	vol->lock = B_BAD_VALUE;
	vol->listing_lock = B_BAD_VALUE;
	*vnid = 1;

	status_t result = init_volume(vol, nsid, parms, len);
	if (result == B_OK)
		result = connect_volume(vol);
	if (result != B_OK) {
		// Also frees vol and puts the module back, so neither is done here.
		clean_up(vol);
		*data = nullptr;
		return result;
	}

	// fs_rstat reports this as all four times of the root.
	time(&mounted_time);
	return B_OK;
}

int
fs_unmount(void* ns)
{
	clean_up(static_cast<vol_info*>(ns));
	return B_OK;
}

int
fs_rfsstat(void* ns, be_fs_info* info)
{
	const vol_info* const vol = static_cast<const vol_info*>(ns);
	if (vol == nullptr || info == nullptr)
		return B_BAD_VALUE;
	info->flags = B_FS_IS_READONLY | B_FS_IS_SHARED;
	info->block_size = 4096;
	info->io_size = 65536;
	info->total_blocks = 0;
	info->free_blocks = 0;
	info->device_name[0] = '\0';
	strncpy(info->volume_name, vol->volume_name, sizeof(info->volume_name) - 1);
	// strncpy writes no terminator when the name fills the field; longer names are cut.
	info->volume_name[sizeof(info->volume_name) - 1] = '\0';
	strcpy(info->fsh_name, "tamsel");
	return B_OK;
}
