#include "fuse_bridge.h"

#include "dir_handle.h"
#include "node_reference.h"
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

const vnode_ops&
ops_of(TKernelVolume* volume)
{
	return *volume->Ops();
}

// A node a request works on, with a reference held until the request is
// done with it; empty when the inode is not loaded.
TNodeReference
hold_node(TKernelVolume* volume, fuse_ino_t inode)
{
	return TNodeReference(volume->Nodes(), static_cast<vnode_id>(inode));
}

TFuseBridge*
bridge_of(fuse_req_t request)
{
	return static_cast<TFuseBridge*>(fuse_req_userdata(request));
}

bool
is_dot_or_dotdot(const char* name)
{
	return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// The entry as a listing without attributes gives it: no node, no
// reference.
void
without_attributes(described_entry* entry)
{
	std::memset(&entry->attributes, 0, sizeof(entry->attributes));
	entry->attributes.attr.st_ino = static_cast<ino_t>(entry->inode);
	entry->referenced = false;
}

// Gives back the reference a described entry holds; it stays listed
// without attributes.
void
give_back(TKernelVolume* volume, described_entry* entry)
{
	if (entry->referenced)
		volume->Nodes().Put(static_cast<vnode_id>(entry->attributes.ino));
	without_attributes(entry);
}

// Gives back the references of entries described ahead and not sent.
void
drop_prepared(TKernelVolume* volume, dir_handle* handle)
{
	for (described_entry& entry : handle->prepared)
		give_back(volume, &entry);
	handle->prepared.clear();
}

void
close_directory(TKernelVolume* volume, dir_handle* handle)
{
	drop_prepared(volume, handle);
	void* const node = handle->node.Node();
	if (ops_of(volume).closedir != nullptr)
		ops_of(volume).closedir(volume->Volume(), node, handle->cookie);
	if (ops_of(volume).free_dircookie != nullptr)
		ops_of(volume).free_dircookie(volume->Volume(), node, handle->cookie);
	delete handle;
}

// Makes the cursor's next entry the one at position; B_OK with *found false
// at the end of the directory.
status_t
take_entry(TKernelVolume* volume, void* node, dir_handle* handle, bool* found)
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

status_t
seek_directory(TKernelVolume* volume, void* node, dir_handle* handle,
	off_t position)
{
	if (!handle->prepared.empty()) {
		if (position == handle->preparedAt)
			return B_OK;
		// Asked for another place: the entries described ahead are of no
		// use, and the cursor is past them.
		drop_prepared(volume, handle);
	}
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
bool
entry_fits_linux(const be_dirent* entry)
{
	return strnlen(entry->d_name, NAME_MAX + 1) <= NAME_MAX
		&& entry->d_name[0] != '\0';
}

// One reply of a listing, and the references taken for its entries.
struct listing_reply {
	std::vector<char> data;
	size_t used = 0;
	std::vector<vnode_id> referenced;
	status_t status = B_OK;
	size_t entries = 0;
	bool ended = false;
};

// Adds one entry to the reply; false when it does not fit. A reference the
// entry holds goes with the reply.
bool
add_to_reply(fuse_req_t request, listing_reply* reply, size_t size,
	const described_entry& entry, bool plus)
{
	char* const place = reply->data.data() + reply->used;
	const size_t room = size - reply->used;
	const char* const name = entry.name.c_str();
	size_t needed;
	if (plus) {
		needed = fuse_add_direntry_plus(request, nullptr, 0, name, nullptr, 0);
		if (needed > room)
			return false;
		fuse_add_direntry_plus(request, place, room, name, &entry.attributes,
			entry.next);
		if (entry.referenced)
			reply->referenced.push_back(
				static_cast<vnode_id>(entry.attributes.ino));
	} else {
		struct stat attributes = {};
		attributes.st_ino = static_cast<ino_t>(entry.inode);
		needed = fuse_add_direntry(request, nullptr, 0, name, nullptr, 0);
		if (needed > room)
			return false;
		fuse_add_direntry(request, place, room, name, &attributes, entry.next);
	}
	reply->used += needed;
	reply->entries++;
	return true;
}

int
store_contents(fuse_session* session, fuse_ino_t inode, const char* data,
	size_t size)
{
	if (session == nullptr)
		return -EINVAL;
	fuse_bufvec contents = FUSE_BUFVEC_INIT(size);
	contents.buf[0].mem = const_cast<char*>(data);
	return fuse_lowlevel_notify_store(session, inode, 0, &contents,
		FUSE_BUF_NO_SPLICE);
}

int
invalidate_inode(fuse_session* session, fuse_ino_t inode, off_t offset,
	off_t length)
{
	if (session == nullptr)
		return -EINVAL;
	return fuse_lowlevel_notify_inval_inode(session, inode, offset, length);
}

bool
same_time(const struct timespec& a, const struct timespec& b)
{
	return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The same buffer serves a thread's requests one after another.
char*
thread_buffer(size_t size)
{
	thread_local std::vector<char> buffer;
	if (buffer.size() < size)
		buffer.resize(size);
	return buffer.data();
}

}  // namespace

const fuse_replies&
libfuse_replies()
{
	static const fuse_replies replies = {
		fuse_reply_err,
		fuse_reply_none,
		fuse_reply_entry,
		fuse_reply_attr,
		fuse_reply_open,
		fuse_reply_buf,
		fuse_reply_statfs,
		store_contents,
		invalidate_inode,
	};
	return replies;
}

TFuseBridge::TFuseBridge(TKernelVolume* volume, const bridge_settings& settings,
	const fuse_replies& replies)
	: fVolume(volume),
	  fSettings(settings),
	  fReplies(replies)
{
}

double
TFuseBridge::CacheSeconds() const
{
	return fSettings.refresh < 0 ? kCacheSeconds
								 : static_cast<double>(fSettings.refresh) / 1e6;
}

void
TFuseBridge::ReplyStatus(fuse_req_t request, status_t status)
{
	fReplies.err(request, status_to_errno(status));
}

status_t
TFuseBridge::NodeAttributes(vnode_id id, struct stat* attributes)
{
	const TNodeReference held = hold_node(fVolume, static_cast<fuse_ino_t>(id));
	void* const node = held.Node();
	if (node == nullptr)
		return B_ENTRY_NOT_FOUND;
	if (ops_of(fVolume).rstat == nullptr)
		return BE_ENOSYS;
	be_stat record = {};
	const status_t status = ops_of(fVolume).rstat(fVolume->Volume(), node,
		&record);
	if (status != B_OK)
		return status;
	convert_stat(record, id, attributes);
	if (fSettings.uidGiven)
		attributes->st_uid = fSettings.uid;
	if (fSettings.gidGiven)
		attributes->st_gid = fSettings.gid;
	return B_OK;
}

// Fills *entry for a node the caller holds one reference on; when its
// attributes cannot be read, that reference is given back.
status_t
TFuseBridge::DescribeEntry(vnode_id id, fuse_entry_param* entry)
{
	std::memset(entry, 0, sizeof(*entry));
	const status_t status = NodeAttributes(id, &entry->attr);
	if (status != B_OK) {
		fVolume->Nodes().Put(id);
		return status;
	}
	entry->ino = static_cast<fuse_ino_t>(id);
	entry->attr_timeout = CacheSeconds();
	entry->entry_timeout = CacheSeconds();
	return B_OK;
}

// Looks a name up through the add-on; on success one reference on the found
// node belongs to the caller and *entry describes it.
status_t
TFuseBridge::WalkEntry(void* directory, const char* name,
	fuse_entry_param* entry)
{
	if (ops_of(fVolume).walk == nullptr)
		return BE_ENOSYS;
	vnode_id id = 0;
	const status_t status = ops_of(fVolume).walk(fVolume->Volume(), directory,
		name, nullptr, &id);
	if (status != B_OK)
		return status;
	// Only the walk speaks of the name: a node gone before it could be
	// described is a failure, not a missing name.
	const status_t described = DescribeEntry(id, entry);
	return described != B_ENTRY_NOT_FOUND ? described : B_ERROR;
}

// The entry of a listed node that is loaded already: a reference and its
// attributes, without looking it up again (which would rewrite the node
// while other requests may be using it).
bool
TFuseBridge::LoadedEntry(vnode_id id, fuse_entry_param* entry)
{
	if (fVolume->Nodes().GetLoaded(id, nullptr) != B_OK)
		return false;
	return DescribeEntry(id, entry) == B_OK;
}

void
TFuseBridge::Lookup(fuse_req_t request, fuse_ino_t parent, const char* name)
{
	const TNodeReference held = hold_node(fVolume, parent);
	void* const directory = held.Node();
	if (directory == nullptr) {
		fReplies.err(request, ESTALE);
		return;
	}
	fuse_entry_param entry;
	const status_t status = WalkEntry(directory, name, &entry);
	if (status == B_ENTRY_NOT_FOUND) {
		// Not in the folder's listing (a listing that could not be fetched
		// fails otherwise): the kernel remembers the name as missing for
		// as long as it keeps names.
		fuse_entry_param missing = {};
		missing.entry_timeout = CacheSeconds();
		fReplies.entry(request, &missing);
		return;
	}
	if (status != B_OK) {
		ReplyStatus(request, status);
		return;
	}
	if (fReplies.entry(request, &entry) != 0)
		fVolume->Nodes().Put(static_cast<vnode_id>(entry.ino));
}

void
TFuseBridge::ForgetInode(fuse_ino_t inode, uint64_t lookups)
{
	for (uint64_t i = 0; i < lookups; i++) {
		if (fVolume->Nodes().Put(static_cast<vnode_id>(inode)) != B_OK) {
			kernel_dprintf("tamsel-mount: FORGET of node %llu gave back %llu "
						   "references of %llu, more than were held\n",
				static_cast<unsigned long long>(inode),
				static_cast<unsigned long long>(i),
				static_cast<unsigned long long>(lookups));
			break;
		}
	}
	// Once the kernel holds the inode no more, its cache of it went with
	// it. A forget of some lookups only (the kernel found another inode
	// under a name, say) leaves both.
	if (fVolume->Nodes().Find(static_cast<vnode_id>(inode)) == nullptr) {
		const std::lock_guard guard(fVersionsLock);
		fVersions.erase(inode);
	}
}

void
TFuseBridge::Forget(fuse_req_t request, fuse_ino_t inode, uint64_t lookups)
{
	ForgetInode(inode, lookups);
	fReplies.none(request);
}

void
TFuseBridge::ForgetMulti(fuse_req_t request, size_t count,
	fuse_forget_data* forgets)
{
	for (size_t i = 0; i < count; i++)
		ForgetInode(forgets[i].ino, forgets[i].nlookup);
	fReplies.none(request);
}

void
TFuseBridge::GetAttr(fuse_req_t request, fuse_ino_t inode)
{
	struct stat attributes;
	const status_t status = NodeAttributes(static_cast<vnode_id>(inode),
		&attributes);
	if (status == B_ENTRY_NOT_FOUND) {
		fReplies.err(request, ESTALE);
		return;
	}
	if (status != B_OK) {
		ReplyStatus(request, status);
		return;
	}
	fReplies.attr(request, &attributes, CacheSeconds());
}

void
TFuseBridge::OpenDir(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info)
{
	TNodeReference held = hold_node(fVolume, inode);
	void* const node = held.Node();
	if (node == nullptr) {
		fReplies.err(request, ESTALE);
		return;
	}
	if (ops_of(fVolume).opendir == nullptr
		|| ops_of(fVolume).readdir == nullptr) {
		fReplies.err(request, ENOSYS);
		return;
	}
	dir_handle* handle = new (std::nothrow) dir_handle(std::move(held));
	if (handle == nullptr) {
		fReplies.err(request, ENOMEM);
		return;
	}
	const status_t status = ops_of(fVolume).opendir(fVolume->Volume(), node,
		&handle->cookie);
	if (status != B_OK) {
		delete handle;
		ReplyStatus(request, status);
		return;
	}
	info->fh = reinterpret_cast<uint64_t>(handle);
	// Listings that are fetched again may change: the kernel's cached
	// listing is dropped at every open then, and read anew from the add-on.
	info->keep_cache = fSettings.refresh < 0 ? 1 : 0;
	info->cache_readdir = 1;
	if (fReplies.open(request, info) != 0)
		close_directory(fVolume, handle);
}

// The listed entry with its attributes for a reply that carries them; ".",
// "..", and an entry whose attributes cannot be read go without, and a
// lookup fetches them.
void
TFuseBridge::DescribeListed(void* directory, const be_dirent* listed, bool plus,
	described_entry* entry)
{
	entry->name = listed->d_name;
	entry->inode = listed->d_ino;
	entry->referenced = false;
	if (plus) {
		const char* const name = entry->name.c_str();
		if (!is_dot_or_dotdot(name)
			&& (LoadedEntry(listed->d_ino, &entry->attributes)
				|| WalkEntry(directory, name, &entry->attributes) == B_OK)) {
			entry->referenced = true;
			return;
		}
	}
	without_attributes(entry);
}

// Takes the cursor's next entry that Linux can show; false at the end or on
// failure (in *status).
bool
TFuseBridge::NextListed(void* directory, dir_handle* handle, bool plus,
	described_entry* entry, status_t* status)
{
	for (;;) {
		bool found = false;
		*status = take_entry(fVolume, directory, handle, &found);
		if (*status != B_OK || !found)
			return false;
		handle->pending = false;
		handle->next++;
		if (entry_fits_linux(handle->Entry())) {
			DescribeListed(directory, handle->Entry(), plus, entry);
			entry->next = handle->next;
			return true;
		}
	}
}

// Describes up to count entries after a reply with attributes went out, so
// that the next request finds them ready; under the handle's lock.
void
TFuseBridge::PrepareListing(dir_handle* handle, size_t count)
{
	void* const node = handle->node.Node();
	if (handle->prepared.empty())
		handle->preparedAt = handle->next;
	status_t status = B_OK;
	while (handle->prepared.size() < count) {
		described_entry entry;
		if (!NextListed(node, handle, true, &entry, &status))
			return;
		handle->prepared.push_back(std::move(entry));
	}
}

void
TFuseBridge::ReadDir(fuse_req_t request, fuse_ino_t, size_t size, off_t offset,
	fuse_file_info* info, bool plus)
{
	dir_handle* handle = reinterpret_cast<dir_handle*>(info->fh);
	if (handle == nullptr) {
		fReplies.err(request, EBADF);
		return;
	}
	void* const node = handle->node.Node();
	listing_reply reply;
	reply.data.resize(size);
	bool prepare = false;
	{
		// Only the building of the reply runs under the handle's lock.
		std::lock_guard<std::mutex> guard(handle->lock);
		reply.status = seek_directory(fVolume, node, handle, offset);
		while (reply.status == B_OK && !handle->prepared.empty()) {
			described_entry& entry = handle->prepared.front();
			if (!plus)
				give_back(fVolume, &entry);
			if (!add_to_reply(request, &reply, size, entry, plus))
				break;
			handle->preparedAt = entry.next;
			handle->prepared.pop_front();
		}
		while (reply.status == B_OK && handle->prepared.empty()) {
			// An entry that does not fit stays pending at the cursor.
			const off_t before = handle->next;
			described_entry entry;
			if (!NextListed(node, handle, plus, &entry, &reply.status)) {
				reply.ended = reply.status == B_OK;
				break;
			}
			if (!add_to_reply(request, &reply, size, entry, plus)) {
				give_back(fVolume, &entry);
				handle->next = before;
				handle->pending = true;
				break;
			}
		}
		prepare = plus && !reply.ended && reply.status == B_OK
			&& reply.used > 0;
		handle->preparing = prepare;
	}
	if (reply.status != B_OK && reply.used == 0) {
		ReplyStatus(request, reply.status);
		return;
	}
	const bool sent = fReplies.buf(request, reply.data.data(), reply.used) == 0;
	if (!sent) {
		for (const vnode_id id : reply.referenced)
			fVolume->Nodes().Put(id);
	}
	if (!prepare)
		return;
	// The handle is still ours: a release waits for the flag to clear, and
	// nothing here touches the handle after the lock is let go.
	std::lock_guard<std::mutex> guard(handle->lock);
	if (sent)
		PrepareListing(handle, reply.entries);
	handle->preparing = false;
	handle->preparingDone.notify_all();
}

void
TFuseBridge::ReleaseDir(fuse_req_t request, fuse_ino_t, fuse_file_info* info)
{
	dir_handle* handle = reinterpret_cast<dir_handle*>(info->fh);
	if (handle != nullptr) {
		{
			std::unique_lock<std::mutex> guard(handle->lock);
			handle->preparingDone.wait(guard,
				[handle] { return !handle->preparing; });
		}
		close_directory(fVolume, handle);
	}
	fReplies.err(request, 0);
}

void
TFuseBridge::Open(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info)
{
	TNodeReference held = hold_node(fVolume, inode);
	if (!held) {
		fReplies.err(request, ESTALE);
		return;
	}
	if ((info->flags & O_ACCMODE) != O_RDONLY) {
		fReplies.err(request, EROFS);
		return;
	}
	TOpenFile* file = nullptr;
	const status_t status = TOpenFile::Open(fVolume, std::move(held),
		info->flags & O_ACCMODE, &file);
	if (status == B_ENTRY_NOT_FOUND) {
		// The folder no longer lists this node under its name: removed, or
		// replaced by another file. ESTALE makes the kernel look the name up
		// again and retry the open once.
		fReplies.err(request, ESTALE);
		return;
	}
	if (status != B_OK) {
		ReplyStatus(request, status);
		return;
	}
	info->fh = reinterpret_cast<uint64_t>(file);
	// What the kernel read of a file stays for later opens, as long as the
	// file's size and times stay as they were.
	info->keep_cache = 1;
	struct stat attributes;
	if ((info->flags & O_DIRECT) == 0
		&& NodeAttributes(static_cast<vnode_id>(inode), &attributes) == B_OK
		&& !UseCache(inode, file, attributes)) {
		// The kernel does not hold this file whole as its attributes say:
		// this open reads it straight from its own connection, past the
		// kernel's size and cache, and so gets one whole version.
		info->direct_io = 1;
	}
	{
		const std::lock_guard guard(fOpenFilesLock);
		fOpenFiles.insert(file);
	}
	if (fReplies.open(request, info) != 0) {
		const std::lock_guard guard(fOpenFilesLock);
		fOpenFiles.erase(file);
		delete file;
	}
}

// Compares the file as the add-on sees it at this open with the version
// whose data the kernel may hold, and drops that data when the file changed.
// A small file's first open puts the whole file into the kernel's cache,
// and later opens read from there; once the file has been seen to change,
// every open of it reads past the cache (false), so that each gets the one
// whole version its own connection opened.
bool
TFuseBridge::UseCache(fuse_ino_t inode, TOpenFile* file,
	const struct stat& attributes)
{
	bool changed = false;
	bool first = false;
	bool stored = false;
	{
		const std::lock_guard guard(fVersionsLock);
		const auto [known, added] = fVersions.try_emplace(inode);
		cached_version& version = known->second;
		changed = !added
			&& (version.size != attributes.st_size
				|| !same_time(version.modified, attributes.st_mtim)
				|| !same_time(version.changed, attributes.st_ctim));
		first = added;
		if (added || changed) {
			version.size = attributes.st_size;
			version.modified = attributes.st_mtim;
			version.changed = attributes.st_ctim;
			version.stored = false;
		}
		version.changing |= changed;
		stored = version.stored && !version.changing;
	}
	// Outside the lock: the kernel may need requests served while it drops
	// the pages.
	if (changed)
		fReplies.invalidate(fSession, inode, 0, 0);
	// Larger files are read through the kernel's cache, page by page.
	if (!S_ISREG(attributes.st_mode) || attributes.st_size <= 0
		|| attributes.st_size > kStoredFileLimit)
		return true;
	if (!first)
		return stored;
	return StoreContents(inode, file, attributes);
}

// Done before the open is answered, so that the contents are in the cache
// before the program can ask for them. False when the read found the file
// of another size than its attributes say (it changed on the server since
// its listing): then nothing is stored, the kernel's attributes are
// dropped, and the add-on has learned the new size.
bool
TFuseBridge::StoreContents(fuse_ino_t inode, TOpenFile* file,
	const struct stat& attributes)
{
	// One byte more than the size tells a file that grew.
	const size_t wanted = static_cast<size_t>(attributes.st_size) + 1;
	char* const contents = thread_buffer(wanted);
	size_t length = wanted;
	if (file->Read(0, contents, &length) != B_OK)
		return false;
	if (static_cast<off_t>(length) != attributes.st_size) {
		fReplies.invalidate(fSession, inode, -1, 0);
		const std::lock_guard guard(fVersionsLock);
		const auto known = fVersions.find(inode);
		if (known != fVersions.end())
			known->second.changing = true;
		return false;
	}
	if (fReplies.store(fSession, inode, contents, length) != 0)
		return false;
	const std::lock_guard guard(fVersionsLock);
	const auto known = fVersions.find(inode);
	if (known != fVersions.end() && known->second.size == attributes.st_size
		&& same_time(known->second.modified, attributes.st_mtim))
		known->second.stored = true;
	return true;
}

void
TFuseBridge::Read(fuse_req_t request, fuse_ino_t inode, size_t size,
	off_t offset, fuse_file_info* info)
{
	TOpenFile* file = reinterpret_cast<TOpenFile*>(info->fh);
	if (file == nullptr) {
		fReplies.err(request, EBADF);
		return;
	}
	char* const buffer = thread_buffer(size);
	size_t length = size;
	const status_t status = file->Read(offset, buffer, &length);
	if (status != B_OK) {
		ReplyStatus(request, status);
		return;
	}
	length = std::min(length, size);
	fReplies.buf(request, buffer, length);
	// After the answer: the kernel takes a short read's end as the file's
	// size only while its attributes stay as they were during the read.
	NoteReadEnd(inode, offset + static_cast<off_t>(length), length < size);
}

// A read that ended short, or went past the size known, may have found the
// file changed on the server; the add-on has then learned its new size, and
// the kernel's attributes are dropped so that it asks for it.
void
TFuseBridge::NoteReadEnd(fuse_ino_t inode, off_t end, bool atEnd)
{
	{
		const std::lock_guard guard(fVersionsLock);
		const auto known = fVersions.find(inode);
		if (known == fVersions.end() || (!atEnd && end <= known->second.size))
			return;
	}
	struct stat attributes;
	if (NodeAttributes(static_cast<vnode_id>(inode), &attributes) != B_OK)
		return;
	{
		const std::lock_guard guard(fVersionsLock);
		const auto known = fVersions.find(inode);
		if (known == fVersions.end()
			|| known->second.size == attributes.st_size)
			return;
		known->second.size = attributes.st_size;
	}
	fReplies.invalidate(fSession, inode, -1, 0);
}

void
TFuseBridge::Release(fuse_req_t request, fuse_file_info* info)
{
	TOpenFile* const file = reinterpret_cast<TOpenFile*>(info->fh);
	{
		const std::lock_guard guard(fOpenFilesLock);
		fOpenFiles.erase(file);
	}
	delete file;
	fReplies.err(request, 0);
}

void
TFuseBridge::ReleaseOpenFiles()
{
	std::unordered_set<TOpenFile*> left;
	{
		const std::lock_guard guard(fOpenFilesLock);
		left.swap(fOpenFiles);
	}
	for (TOpenFile* file : left)
		delete file;
}

void
TFuseBridge::StatFs(fuse_req_t request)
{
	if (ops_of(fVolume).rfsstat == nullptr) {
		fReplies.err(request, ENOSYS);
		return;
	}
	be_fs_info info = {};
	const status_t status = ops_of(fVolume).rfsstat(fVolume->Volume(), &info);
	if (status != B_OK) {
		ReplyStatus(request, status);
		return;
	}
	struct statvfs result;
	convert_fs_info(info, &result);
	fReplies.statfs(request, &result);
}

namespace {

void
bridge_init(void*, fuse_conn_info* connection)
{
	connection->max_read = kMaxRead;
	connection->max_readahead = kMaxReadAhead;
	// max_write also sets how many pages one request may carry, reads
	// included.
	connection->max_write = kMaxRead;
	// The kernel chooses between plain listings and listings with
	// attributes, as the program that lists asks for them.
	if ((connection->capable & FUSE_CAP_READDIRPLUS) != 0)
		connection->want |= FUSE_CAP_READDIRPLUS;
	if ((connection->capable & FUSE_CAP_READDIRPLUS_AUTO) != 0)
		connection->want |= FUSE_CAP_READDIRPLUS_AUTO;
	if ((connection->capable & FUSE_CAP_ASYNC_READ) != 0)
		connection->want |= FUSE_CAP_ASYNC_READ;
}

fuse_lowlevel_ops
make_operations()
{
	fuse_lowlevel_ops ops = {};
	ops.init = bridge_init;
	ops.destroy = [](void* data) {
		static_cast<TFuseBridge*>(data)->Volume()->Unmount();
	};
	ops.lookup = [](fuse_req_t r, fuse_ino_t parent, const char* name) {
		bridge_of(r)->Lookup(r, parent, name);
	};
	ops.forget = [](fuse_req_t r, fuse_ino_t inode, uint64_t lookups) {
		bridge_of(r)->Forget(r, inode, lookups);
	};
	ops.forget_multi = [](fuse_req_t r, size_t count, fuse_forget_data* f) {
		bridge_of(r)->ForgetMulti(r, count, f);
	};
	ops.getattr = [](fuse_req_t r, fuse_ino_t inode, fuse_file_info*) {
		bridge_of(r)->GetAttr(r, inode);
	};
	ops.opendir = [](fuse_req_t r, fuse_ino_t inode, fuse_file_info* info) {
		bridge_of(r)->OpenDir(r, inode, info);
	};
	ops.readdir = [](fuse_req_t r, fuse_ino_t inode, size_t size, off_t offset,
					  fuse_file_info* info) {
		bridge_of(r)->ReadDir(r, inode, size, offset, info, false);
	};
	ops.readdirplus = [](fuse_req_t r, fuse_ino_t inode, size_t size,
						  off_t offset, fuse_file_info* info) {
		bridge_of(r)->ReadDir(r, inode, size, offset, info, true);
	};
	ops.releasedir = [](fuse_req_t r, fuse_ino_t inode, fuse_file_info* info) {
		bridge_of(r)->ReleaseDir(r, inode, info);
	};
	ops.open = [](fuse_req_t r, fuse_ino_t inode, fuse_file_info* info) {
		bridge_of(r)->Open(r, inode, info);
	};
	ops.read = [](fuse_req_t r, fuse_ino_t inode, size_t size, off_t offset,
				   fuse_file_info* info) {
		bridge_of(r)->Read(r, inode, size, offset, info);
	};
	ops.release = [](fuse_req_t r, fuse_ino_t, fuse_file_info* info) {
		bridge_of(r)->Release(r, info);
	};
	ops.statfs = [](fuse_req_t r, fuse_ino_t) { bridge_of(r)->StatFs(r); };
	return ops;
}

}  // namespace

const fuse_lowlevel_ops&
TFuseBridge::Operations()
{
	static const fuse_lowlevel_ops operations = make_operations();
	return operations;
}

}  // namespace fshost
