// Serves FUSE's low-level requests from a mounted volume's operation table:
// FUSE inode numbers are the volume's node ids, the root's 1 being FUSE's
// root; every reference the kernel holds on an inode is one vnode reference.
//
// Rules kept throughout: a handle's lock is never held while a reply goes
// out (once the kernel has its answer it may release the handle at once),
// and every reference taken for a reply is given back when the reply fails.
#ifndef TAMSEL_FSHOST_FUSE_BRIDGE_H
#define TAMSEL_FSHOST_FUSE_BRIDGE_H

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

#include "kernel_volume.h"
#include "open_file.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace fshost {

struct described_entry;
struct dir_handle;

// How long the kernel keeps names and attributes when listings are never
// fetched again during the mount: for its life.
constexpr double kCacheSeconds = 365.0 * 24 * 3600;
// The largest read the kernel is asked to send in one request.
constexpr unsigned kMaxRead = 1024 * 1024;
// How far the kernel reads ahead: enough requests in flight to keep every
// connection of an open file busy.
constexpr unsigned kMaxReadAhead = kMaxFileConnections * kMaxRead;
// A file up to this size is read whole when it is opened, and its contents
// go to the kernel's cache with the answer: the program's first read then
// needs no request of its own.
constexpr off_t kStoredFileLimit = 256 * 1024;

// The calls that answer a request: libfuse's, or a test's.
struct fuse_replies {
	int (*err)(fuse_req_t request, int error);
	void (*none)(fuse_req_t request);
	int (*entry)(fuse_req_t request, const fuse_entry_param* entry);
	int (*attr)(fuse_req_t request, const struct stat* attributes,
		double timeout);
	int (*open)(fuse_req_t request, const fuse_file_info* info);
	int (*buf)(fuse_req_t request, const char* data, size_t size);
	int (*statfs)(fuse_req_t request, const struct statvfs* info);
	// Puts a file's contents from its start into the kernel's cache.
	int (*store)(fuse_session* session, fuse_ino_t inode, const char* data,
		size_t size);
	// Drops what the kernel keeps of an inode: its attributes, and with an
	// offset of 0 or more its cached data from there (length 0: to the end).
	int (*invalidate)(fuse_session* session, fuse_ino_t inode, off_t offset,
		off_t length);
};

const fuse_replies& libfuse_replies();

// What the mount options change in the answers.
struct bridge_settings {
	bool uidGiven = false;
	uint32 uid = 0;
	bool gidGiven = false;
	uint32 gid = 0;
	// The add-on's refresh time in microseconds; negative: never. The
	// kernel keeps names and attributes for as long.
	bigtime_t refresh = -1;
};

// The version of a file whose data the kernel may hold.
struct cached_version {
	off_t size = 0;
	struct timespec modified = {};
	struct timespec changed = {};
	bool stored = false;  // its contents were put into the cache at an open
	// Seen to change during the mount: its opens read past the cache, each
	// from its own connection, as the kernel's one size and cache cannot
	// hold the versions that opens of it may meet.
	bool changing = false;
};

class TFuseBridge {
public:
	explicit TFuseBridge(TKernelVolume* volume,
		const bridge_settings& settings = bridge_settings(),
		const fuse_replies& replies = libfuse_replies());

	// The table for fuse_session_new, with a TFuseBridge as user data.
	static const fuse_lowlevel_ops& Operations();

	TKernelVolume* Volume() const { return fVolume; }
	// The session the kernel's cache is filled through.
	void SetSession(fuse_session* session) { fSession = session; }

	void Lookup(fuse_req_t request, fuse_ino_t parent, const char* name);
	void Forget(fuse_req_t request, fuse_ino_t inode, uint64_t lookups);
	void ForgetMulti(fuse_req_t request, size_t count,
		fuse_forget_data* forgets);
	void GetAttr(fuse_req_t request, fuse_ino_t inode);
	void OpenDir(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info);
	void ReadDir(fuse_req_t request, fuse_ino_t inode, size_t size,
		off_t offset, fuse_file_info* info, bool plus);
	void ReleaseDir(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info);
	void Open(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info);
	void Read(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset,
		fuse_file_info* info);
	void Release(fuse_req_t request, fuse_file_info* info);
	// Closes the files the kernel never released: once the session has
	// ended, before the volume is unmounted.
	void ReleaseOpenFiles();
	void StatFs(fuse_req_t request);

private:
	void ReplyStatus(fuse_req_t request, status_t status);
	status_t NodeAttributes(vnode_id id, struct stat* attributes);
	status_t DescribeEntry(vnode_id id, fuse_entry_param* entry);
	status_t WalkEntry(void* directory, const char* name,
		fuse_entry_param* entry);
	bool LoadedEntry(vnode_id id, fuse_entry_param* entry);
	void DescribeListed(void* directory, const be_dirent* listed, bool plus,
		described_entry* entry);
	bool NextListed(void* directory, dir_handle* handle, bool plus,
		described_entry* entry, status_t* status);
	void PrepareListing(dir_handle* handle, size_t count);
	void ForgetInode(fuse_ino_t inode, uint64_t lookups);
	bool UseCache(fuse_ino_t inode, TOpenFile* file,
		const struct stat& attributes);
	bool StoreContents(fuse_ino_t inode, TOpenFile* file,
		const struct stat& attributes);
	void NoteReadEnd(fuse_ino_t inode, off_t end, bool atEnd);
	double CacheSeconds() const;

	TKernelVolume* fVolume;
	bridge_settings fSettings;
	const fuse_replies& fReplies;
	fuse_session* fSession = nullptr;
	// What the kernel was told of the files it has opened, until it forgets
	// them: the size and time their data in its cache belong to.
	std::mutex fVersionsLock;
	std::unordered_map<fuse_ino_t, cached_version> fVersions;
	// The files opened and not released yet.
	std::mutex fOpenFilesLock;
	std::unordered_set<TOpenFile*> fOpenFiles;
};

}  // namespace fshost

#endif
