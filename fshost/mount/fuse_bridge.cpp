#include "fuse_bridge.h"

#include "open_file.h"
#include "status_errno.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

namespace fshost {

namespace {

// Room for one entry record of the add-on: the fixed part, a name of up to
// 65535 bytes (its length is a 16-bit count) and the NUL.
constexpr size_t kDirentBufferSize = BE_DIRENT_NAME_OFFSET + 65536 + 1;

struct dir_handle {
	void* cookie = nullptr;
	std::mutex lock;
	// Position of the entry that the cursor hands out next.
	off_t next = 0;
	// An entry taken from the cursor that did not fit the last reply.
	bool pending = false;
	std::vector<char> entry = std::vector<char>(kDirentBufferSize);

	const be_dirent* Entry() const
	{
		return reinterpret_cast<const be_dirent*>(entry.data());
	}
};

TKernelVolume* volume_of(fuse_req_t request)
{
	return static_cast<TFuseBridge*>(fuse_req_userdata(request))->Volume();
}

const vnode_ops& ops_of(TKernelVolume* volume)
{
	return *volume->Ops();
}

void* node_of(TKernelVolume* volume, fuse_ino_t inode)
{
	return volume->Nodes().Find(static_cast<vnode_id>(inode));
}

void reply_status(fuse_req_t request, status_t status)
{
	fuse_reply_err(request, status_to_errno(status));
}

bool is_dot_or_dotdot(const char* name)
{
	return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

status_t node_attributes(TKernelVolume* volume, vnode_id id, struct stat* attributes)
{
	void* node = node_of(volume, static_cast<fuse_ino_t>(id));
	if (node == nullptr)
		return B_ENTRY_NOT_FOUND;
	if (ops_of(volume).rstat == nullptr)
		return BE_ENOSYS;
	be_stat record = {};
	const status_t status = ops_of(volume).rstat(volume->Volume(), node, &record);
	if (status != B_OK)
		return status;
	convert_stat(record, id, attributes);
	return B_OK;
}

// Fills *entry for a node the caller holds one reference on; when its
// attributes cannot be read, that reference is given back.
status_t describe_entry(TKernelVolume* volume, vnode_id id, fuse_entry_param* entry)
{
	std::memset(entry, 0, sizeof(*entry));
	const status_t status = node_attributes(volume, id, &entry->attr);
	if (status != B_OK) {
		volume->Nodes().Put(id);
		return status;
	}
	entry->ino = static_cast<fuse_ino_t>(id);
	entry->attr_timeout = kCacheSeconds;
	entry->entry_timeout = kCacheSeconds;
	return B_OK;
}

// Looks a name up through the add-on; on success one reference on the found
// node belongs to the caller and *entry describes it.
status_t walk_entry(TKernelVolume* volume, void* directory, const char* name,
	fuse_entry_param* entry)
{
	if (ops_of(volume).walk == nullptr)
		return BE_ENOSYS;
	vnode_id id = 0;
	const status_t status = ops_of(volume).walk(volume->Volume(), directory,
		name, nullptr, &id);
	if (status != B_OK)
		return status;
	return describe_entry(volume, id, entry);
}

// The entry of a listed node that is loaded already: a reference and its
// attributes, without looking it up again (which would rewrite the node
// while other requests may be using it).
bool loaded_entry(TKernelVolume* volume, vnode_id id, fuse_entry_param* entry)
{
	if (volume->Nodes().GetLoaded(id, nullptr) != B_OK)
		return false;
	return describe_entry(volume, id, entry) == B_OK;
}

void bridge_init(void*, fuse_conn_info* connection)
{
	connection->max_read = kMaxRead;
	connection->max_readahead = kMaxReadAhead;
	// max_write also sets how many pages one request may carry, reads
	// included.
	connection->max_write = kMaxRead;
	if ((connection->capable & FUSE_CAP_READDIRPLUS) != 0) {
		connection->want |= FUSE_CAP_READDIRPLUS;
		connection->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
	}
	if ((connection->capable & FUSE_CAP_ASYNC_READ) != 0)
		connection->want |= FUSE_CAP_ASYNC_READ;
}

void bridge_destroy(void* data)
{
	static_cast<TFuseBridge*>(data)->Volume()->Unmount();
}

void bridge_lookup(fuse_req_t request, fuse_ino_t parent, const char* name)
{
	TKernelVolume* volume = volume_of(request);
	void* directory = node_of(volume, parent);
	if (directory == nullptr) {
		fuse_reply_err(request, ESTALE);
		return;
	}
	fuse_entry_param entry;
	const status_t status = walk_entry(volume, directory, name, &entry);
	// A name that is not found is not remembered by the kernel: the listing
	// may have failed only because the server was away for a moment.
	if (status != B_OK) {
		reply_status(request, status);
		return;
	}
	if (fuse_reply_entry(request, &entry) != 0)
		volume->Nodes().Put(static_cast<vnode_id>(entry.ino));
}

void forget_inode(TKernelVolume* volume, fuse_ino_t inode, uint64_t lookups)
{
	for (uint64_t i = 0; i < lookups; i++) {
		if (volume->Nodes().Put(static_cast<vnode_id>(inode)) != B_OK)
			break;
	}
}

void bridge_forget(fuse_req_t request, fuse_ino_t inode, uint64_t lookups)
{
	forget_inode(volume_of(request), inode, lookups);
	fuse_reply_none(request);
}

void bridge_forget_multi(fuse_req_t request, size_t count,
	fuse_forget_data* forgets)
{
	TKernelVolume* volume = volume_of(request);
	for (size_t i = 0; i < count; i++)
		forget_inode(volume, forgets[i].ino, forgets[i].nlookup);
	fuse_reply_none(request);
}

void bridge_getattr(fuse_req_t request, fuse_ino_t inode, fuse_file_info*)
{
	struct stat attributes;
	const status_t status = node_attributes(volume_of(request),
		static_cast<vnode_id>(inode), &attributes);
	if (status == B_ENTRY_NOT_FOUND) {
		fuse_reply_err(request, ESTALE);
		return;
	}
	if (status != B_OK) {
		reply_status(request, status);
		return;
	}
	fuse_reply_attr(request, &attributes, kCacheSeconds);
}

void bridge_opendir(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info)
{
	TKernelVolume* volume = volume_of(request);
	void* node = node_of(volume, inode);
	if (node == nullptr) {
		fuse_reply_err(request, ESTALE);
		return;
	}
	if (ops_of(volume).opendir == nullptr) {
		fuse_reply_err(request, ENOSYS);
		return;
	}
	dir_handle* handle = new (std::nothrow) dir_handle;
	if (handle == nullptr) {
		fuse_reply_err(request, ENOMEM);
		return;
	}
	const status_t status = ops_of(volume).opendir(volume->Volume(), node,
		&handle->cookie);
	if (status != B_OK) {
		delete handle;
		reply_status(request, status);
		return;
	}
	info->fh = reinterpret_cast<uint64_t>(handle);
	info->keep_cache = 1;
	info->cache_readdir = 1;
	if (fuse_reply_open(request, info) != 0) {
		if (ops_of(volume).closedir != nullptr)
			ops_of(volume).closedir(volume->Volume(), node, handle->cookie);
		if (ops_of(volume).free_dircookie != nullptr)
			ops_of(volume).free_dircookie(volume->Volume(), node, handle->cookie);
		delete handle;
	}
}

// Makes the cursor's next entry the one at position; B_OK with *found false
// at the end of the directory.
status_t take_entry(TKernelVolume* volume, void* node, dir_handle* handle,
	bool* found)
{
	if (handle->pending) {
		*found = true;
		return B_OK;
	}
	int32 count = 0;
	const status_t status = ops_of(volume).readdir(volume->Volume(), node,
		handle->cookie, &count,
		reinterpret_cast<be_dirent*>(handle->entry.data()),
		handle->entry.size());
	if (status != B_OK)
		return status;
	*found = count > 0;
	handle->pending = *found;
	return B_OK;
}

status_t seek_directory(TKernelVolume* volume, void* node, dir_handle* handle,
	off_t position)
{
	if (position < handle->next) {
		if (ops_of(volume).rewinddir != nullptr)
			ops_of(volume).rewinddir(volume->Volume(), node, handle->cookie);
		handle->next = 0;
		handle->pending = false;
	}
	while (handle->next < position) {
		bool found = false;
		const status_t status = take_entry(volume, node, handle, &found);
		if (status != B_OK || !found)
			return status;
		handle->pending = false;
		handle->next++;
	}
	return B_OK;
}

// Linux takes names of at most NAME_MAX bytes; an entry with a longer name
// cannot be shown and is left out of the listing.
bool entry_fits_linux(const be_dirent* entry)
{
	return strnlen(entry->d_name, NAME_MAX + 1) <= NAME_MAX
		&& entry->d_name[0] != '\0';
}

void read_directory(fuse_req_t request, fuse_ino_t inode, size_t size,
	off_t offset, fuse_file_info* info, bool plus)
{
	TKernelVolume* volume = volume_of(request);
	void* node = node_of(volume, inode);
	dir_handle* handle = reinterpret_cast<dir_handle*>(info->fh);
	if (node == nullptr || handle == nullptr) {
		fuse_reply_err(request, node == nullptr ? ESTALE : EBADF);
		return;
	}
	std::lock_guard<std::mutex> guard(handle->lock);
	status_t status = seek_directory(volume, node, handle, offset);
	std::vector<char> reply(size);
	std::vector<vnode_id> referenced;
	size_t used = 0;
	while (status == B_OK) {
		bool found = false;
		status = take_entry(volume, node, handle, &found);
		if (status != B_OK || !found)
			break;
		const be_dirent* entry = handle->Entry();
		if (!entry_fits_linux(entry)) {
			handle->pending = false;
			handle->next++;
			continue;
		}
		const char* name = entry->d_name;
		const off_t nextOffset = handle->next + 1;
		size_t needed;
		if (plus) {
			needed = fuse_add_direntry_plus(request, nullptr, 0, name, nullptr, 0);
			if (needed > size - used)
				break;
			fuse_entry_param attributes;
			std::memset(&attributes, 0, sizeof(attributes));
			if (is_dot_or_dotdot(name)
				|| (!loaded_entry(volume, entry->d_ino, &attributes)
					&& walk_entry(volume, node, name, &attributes) != B_OK)) {
				// Listed without attributes; a lookup fetches them.
				std::memset(&attributes, 0, sizeof(attributes));
				attributes.attr.st_ino = static_cast<ino_t>(entry->d_ino);
			} else
				referenced.push_back(static_cast<vnode_id>(attributes.ino));
			fuse_add_direntry_plus(request, reply.data() + used, size - used,
				name, &attributes, nextOffset);
		} else {
			struct stat attributes = {};
			attributes.st_ino = static_cast<ino_t>(entry->d_ino);
			needed = fuse_add_direntry(request, nullptr, 0, name, nullptr, 0);
			if (needed > size - used)
				break;
			fuse_add_direntry(request, reply.data() + used, size - used, name,
				&attributes, nextOffset);
		}
		used += needed;
		handle->pending = false;
		handle->next = nextOffset;
	}
	if (status != B_OK && used == 0) {
		reply_status(request, status);
		return;
	}
	if (fuse_reply_buf(request, reply.data(), used) != 0) {
		for (const vnode_id id : referenced)
			volume->Nodes().Put(id);
	}
}

void bridge_readdir(fuse_req_t request, fuse_ino_t inode, size_t size,
	off_t offset, fuse_file_info* info)
{
	read_directory(request, inode, size, offset, info, false);
}

void bridge_readdirplus(fuse_req_t request, fuse_ino_t inode, size_t size,
	off_t offset, fuse_file_info* info)
{
	read_directory(request, inode, size, offset, info, true);
}

void bridge_releasedir(fuse_req_t request, fuse_ino_t inode,
	fuse_file_info* info)
{
	TKernelVolume* volume = volume_of(request);
	void* node = node_of(volume, inode);
	dir_handle* handle = reinterpret_cast<dir_handle*>(info->fh);
	if (handle != nullptr) {
		if (ops_of(volume).closedir != nullptr)
			ops_of(volume).closedir(volume->Volume(), node, handle->cookie);
		if (ops_of(volume).free_dircookie != nullptr)
			ops_of(volume).free_dircookie(volume->Volume(), node, handle->cookie);
		delete handle;
	}
	fuse_reply_err(request, 0);
}

void bridge_open(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info)
{
	TKernelVolume* volume = volume_of(request);
	void* node = node_of(volume, inode);
	if (node == nullptr) {
		fuse_reply_err(request, ESTALE);
		return;
	}
	if ((info->flags & O_ACCMODE) != O_RDONLY) {
		fuse_reply_err(request, EROFS);
		return;
	}
	TOpenFile* file = nullptr;
	const status_t status = TOpenFile::Open(volume, node,
		info->flags & O_ACCMODE, &file);
	if (status != B_OK) {
		reply_status(request, status);
		return;
	}
	info->fh = reinterpret_cast<uint64_t>(file);
	if (fuse_reply_open(request, info) != 0)
		delete file;
}

void bridge_read(fuse_req_t request, fuse_ino_t, size_t size, off_t offset,
	fuse_file_info* info)
{
	TOpenFile* file = reinterpret_cast<TOpenFile*>(info->fh);
	if (file == nullptr) {
		fuse_reply_err(request, EBADF);
		return;
	}
	thread_local std::vector<char> buffer;
	if (buffer.size() < size)
		buffer.resize(size);
	size_t length = size;
	const status_t status = file->Read(offset, buffer.data(), &length);
	if (status != B_OK) {
		reply_status(request, status);
		return;
	}
	fuse_reply_buf(request, buffer.data(), std::min(length, size));
}

void bridge_release(fuse_req_t request, fuse_ino_t, fuse_file_info* info)
{
	delete reinterpret_cast<TOpenFile*>(info->fh);
	fuse_reply_err(request, 0);
}

void bridge_statfs(fuse_req_t request, fuse_ino_t)
{
	TKernelVolume* volume = volume_of(request);
	if (ops_of(volume).rfsstat == nullptr) {
		fuse_reply_err(request, ENOSYS);
		return;
	}
	be_fs_info info = {};
	const status_t status = ops_of(volume).rfsstat(volume->Volume(), &info);
	if (status != B_OK) {
		reply_status(request, status);
		return;
	}
	struct statvfs result;
	convert_fs_info(info, &result);
	fuse_reply_statfs(request, &result);
}

fuse_lowlevel_ops make_operations()
{
	fuse_lowlevel_ops ops = {};
	ops.init = bridge_init;
	ops.destroy = bridge_destroy;
	ops.lookup = bridge_lookup;
	ops.forget = bridge_forget;
	ops.forget_multi = bridge_forget_multi;
	ops.getattr = bridge_getattr;
	ops.opendir = bridge_opendir;
	ops.readdir = bridge_readdir;
	ops.readdirplus = bridge_readdirplus;
	ops.releasedir = bridge_releasedir;
	ops.open = bridge_open;
	ops.read = bridge_read;
	ops.release = bridge_release;
	ops.statfs = bridge_statfs;
	return ops;
}

}	// namespace

TFuseBridge::TFuseBridge(TKernelVolume* volume)
	:
	fVolume(volume)
{
}

const fuse_lowlevel_ops& TFuseBridge::Operations()
{
	static const fuse_lowlevel_ops operations = make_operations();
	return operations;
}

}	// namespace fshost
