// The records and internal functions of the tamsel file-system add-on.
// Everything here is private to the add-on; the kernel sees only the
// operation table and the records by pointer.
#ifndef TAMSEL_FSCLIENT_TAMSEL_H
#define TAMSEL_FSCLIENT_TAMSEL_H

#include "dircache.h"
#include "kernel_host.h"
#include "node_ids.h"

#include <WireConstants.h>

// The kernel's debug output. glibc's dprintf takes a descriptor first, so
// <stdio.h> comes before the name is taken over.
#include <stdio.h>
#define dprintf kernel_dprintf

// Every debug line starts with the add-on's name in blue.
#define TAMSEL_PREFIX "\033[34mtamsel:\033[m"

// Size of the mount parameter block that is always read. A block of at
// least TAMSEL_PARMS_REFRESH_SIZE bytes also gives a refresh time: a signed
// 64-bit count of microseconds at TAMSEL_PARMS_SIZE after which a listing
// is fetched again at its next use; negative for never. Without it, or
// with a negative one, a listing stays as it was first fetched for the
// mount's life. Bytes after it are ignored.
#define TAMSEL_PARMS_SIZE 108
#define TAMSEL_PARMS_REFRESH_SIZE 116
#define TAMSEL_ID_SIZE 68

// However the server paces its replies, all that one kernel request needs
// of it (an open's read, a retry, a wait for the read-ahead) must be done
// within this many time-outs of the request's arrival.
#define TAMSEL_DEADLINE_TIMEOUTS 2

// The most one listing may bring: far more than any real folder holds, far
// less than would exhaust the memory of the mount.
#define TAMSEL_MAX_LISTING_ENTRIES (1u << 21)
#define TAMSEL_MAX_LISTING_BYTES (1u << 29)
#define TAMSEL_MAX_LISTING_REPLIES (1u << 16)

#define TAMSEL_BONE_SEM_NAME "tamsel_bone_sem"
#define TAMSEL_LISTING_SEM_NAME "tamsel_listing_sem"
#define TAMSEL_FETCH_SEM_NAME "tamsel_fetch_sem"

// A thread waits this many time-outs at most for the listing lock or for a
// fetch of another thread: longer than any fetch may take.
#define TAMSEL_FETCH_WAIT_TIMEOUTS 32

// Logged-in file connections a volume keeps for its next files, and how long
// one may wait unused before it is closed.
#define TAMSEL_POOL_SIZE 16
#define TAMSEL_POOL_IDLE_TIME 3000000
#define TAMSEL_POOL_SEM_NAME "tamsel_pool_sem"
#define TAMSEL_POOL_WAKE_SEM_NAME "tamsel_pool_wake_sem"
#define TAMSEL_POOL_ARRIVED_SEM_NAME "tamsel_pool_arrived_sem"

// Read-ahead over the small files of a folder read in listing order: how
// many files ahead are fetched, the largest file that is, how long a fetched
// answer waits for its file to be opened, and how many listing entries past
// the file opened last the next one may lie and still continue the run.
#define TAMSEL_READAHEAD_FILES 8
#define TAMSEL_READAHEAD_MAX_SIZE (256 * 1024)
#define TAMSEL_READAHEAD_CLAIM_TIME 1000000
#define TAMSEL_READAHEAD_SCAN 64

struct mount_parms {
	bone_sockaddr_in addr;  // the server's address
	int64 timeout;  // microseconds, the longest wait for data
	char id[TAMSEL_ID_SIZE];  // user@password@share, NUL-terminated
};

// The block is read as it lies in memory: addr at 0, timeout at 32, id at 40.
static_assert(offsetof(mount_parms, timeout) == BONE_SOCKADDR_SIZE,
	"the time-out follows the 32-byte address");
static_assert(offsetof(mount_parms, id) == 40, "the login id starts at 40");
static_assert(offsetof(mount_parms, id) + TAMSEL_ID_SIZE == TAMSEL_PARMS_SIZE,
	"the block that is read is 108 bytes");

struct xfer_buffers {
	uint8* decompress;  // kMaxPayload bytes
	uint8* receive;  // kMaxPayload bytes
	uint8* send;  // header and kMaxPayload bytes
};

struct reply_info {
	uint8 code;  // status byte of the reply
	uint32 length;  // payload bytes after decompression
	// Nonzero when another reply of the same answer follows. Also nonzero
	// when the reply broke before its header could be trusted, so that the
	// caller knows the answer may go on.
	uint8 more;
	// Nonzero when the connection itself failed: closed by the peer, reset,
	// or a header that made no sense. Every request is a read, so it may be
	// sent once more on a fresh connection.
	uint8 lost;
	const uint8* data;
};

// A logged-in connection that has no file in use, with the buffers that
// came back with it (null for a spare made ahead of need).
struct pooled_connection {
	bone_endpoint* ep;
	xfer_buffers bufs;
	bigtime_t idle_since;
};

enum fetch_state : uint8 {
	FETCH_FREE = 0,
	FETCH_WANTED,  // to be sent by the worker
	FETCH_PENDING,  // sent: the connection has the answers pending
	FETCH_RECEIVING,  // the worker is receiving the answers
	FETCH_READY,  // the answers are in: the connection is in sync
	FETCH_STALE  // not wanted any more: the worker reads the answers away
};

// What the open and the read of a file's first bytes answered.
struct fetched_answer {
	status_t open_status;
	uint8* bytes;  // malloc'ed; null after a refused open
	uint32 length;
};

// A file fetched ahead of its open: its open and the read of its first
// bytes, on a connection of its own that has their answers pending until the file
// is opened and takes it.
struct fetched_file {
	char* path;  // the key, null for a free slot
	vnode_id vnid;
	uint8 state;
	int omode;
	uint32 asked;  // the bytes the read asks for
	uint32 order;  // window order, smaller is nearer the reader; unique
	bone_endpoint* ep;
	xfer_buffers bufs;  // null for a connection that came without
	bigtime_t since;  // when the requests went out
	fetched_answer answer;  // once ready
	uint8 awaited;  // a file being opened waits for the worker's receive
	uint8 unwanted;  // released while the worker was receiving
};

// The file connections of a volume that wait for their next file. A worker
// thread closes those idle for too long and, while several files are in use
// at once, keeps one spare ready so that a burst of opens finds one. It also
// sends the requests of the files fetched ahead and reads away the answers
// no file taken.
struct connection_pool {
	sem_id lock;  // guards every field below
	sem_id wake;  // the worker's signal
	// Released for the files waiting for answers the worker receives.
	sem_id arrived;
	int32 arrival_waiters;
	thread_id worker;
	pooled_connection idle[TAMSEL_POOL_SIZE];
	int32 idle_count;
	int32 in_use;  // file connections taken and not given back
	uint8 spare_wanted;
	uint8 closing;
	uint8 worker_resting;  // asleep until woken: nothing to watch
	fetched_file fetched[TAMSEL_READAHEAD_FILES];
	uint32 fetch_order;
	// The files whose prefetched answer a file took: their data is in the
	// kernel's cache, and on a volume whose listings are never fetched
	// again (files unchanged for the mount's life) they are not fetched
	// again. Null without memory.
	node_ids* taken;
};

// The entries of one cached folder sorted by name, for programs that open
// the files of a folder in name order (tar --sort=name, rsync).
struct name_order {
	c_dir* dir;  // null when none is built; referenced
	uint64 built_at;  // the folder's next_rank then: a change rebuilds it
	const c_entry** entries;  // malloc'ed
	uint32 count;
};

// How the files of a folder have been opened lately; under the volume lock.
struct read_pattern {
	vnode_id folder;  // 0 when no run is under way
	vnode_id last;  // the file of the folder opened last
	uint32 run;  // opens in a row that followed the one before
	uint8 by_name;  // the run follows the names, not the listing
	name_order names;
};

struct node_info {
	vnode_id vnid;
	vnode_id parent;  // 0 for the root and for a node no lookup filled
	char* name;  // path inside the share; null until a lookup
	be_stat st;
	// How recent st is: the time the request of the listing it came from
	// went out, or when a read found the file's end elsewhere. A listing
	// older than that does not overwrite it.
	bigtime_t st_time;
};

struct vol_info {
	nspace_id nsid;
	node_info root_node;
	mount_parms parms;
	// The listing lock guards main_ep and bufs; a thread that needs it and
	// the volume lock takes the listing lock first.
	sem_id listing_lock;
	bone_endpoint* main_ep;
	bone_endpoint* nodemon_ep;
	uint8 notify_requested;
	sem_id lock;
	char* volume_name;
	xfer_buffers bufs;
	c_cache dir_cache;
	// The ids of every path the cache has listed. An id whose path went
	// away from a listing is not given back: the kernel may still know it.
	node_ids* ids;
	// Microseconds after which a listing is fetched again; negative: never.
	bigtime_t refresh_time;
	connection_pool pool;
	read_pattern pattern;
	// Set when a read gave up on reaching the server, cleared by the next
	// connection made: meanwhile a failed read is not tried again, so that
	// a program (or the kernel retrying a page) is told at once.
	uint8 server_away;

	// The storage behind bufs.
	uint8 decompress_storage[kMaxPayload];
	uint8 receive_storage[kMaxPayload];
	uint8 send_storage[kFrameHeaderSize + kMaxPayload];
};

struct dir_cookie {
	c_dir* dir;
	c_entry* pos;  // the entry the next readdir returns
	c_entry* first;  // the entry the server sent first
};

struct file_cookie {
	bone_endpoint* ep;
	sem_id sem;
	int omode;
	// What the server answered to the open on the current connection; a
	// refused open is reported again by every later read.
	status_t open_status;
	// Nonzero once the file counts among its volume's connections in use.
	uint8 counted;
	xfer_buffers bufs;  // allocated once a connection exists
	// Nonzero while the answers to the file's open and to a read of its
	// first fetch_asked bytes are pending on the connection, taken from
	// the read-ahead.
	uint32 fetch_asked;
	// The bytes that read brought, kept for later reads of the file; an
	// answer shorter than asked means the file ends there (fetched_all).
	uint8* fetched;
	uint32 fetched_length;
	uint8 fetched_all;
};

// Globals shared by all volumes.
extern bone_endpoint_module_info* mod_bone_ep;
extern time_t mounted_time;

// Transport
status_t connect_to_server(vol_info* vol, bone_endpoint** slot);
// As connect_to_server, with a buffer set of the caller's instead of the
// volume's (and so without the volume lock).
status_t connect_with_buffers(vol_info* vol, bone_endpoint** slot,
	xfer_buffers* bufs);
status_t send_cmd(bone_endpoint* ep, uint8 command, size_t length,
	const void* data, xfer_buffers* bufs);
// Writes one request frame into frame[0..capacity); its size, or 0 when
// the payload is over kMaxPayload bytes or the frame does not fit.
size_t put_request_frame(uint8* frame, size_t capacity, uint8 command,
	size_t length, const void* data);
// Sends bytes that hold whole frames in one write.
status_t send_frames(bone_endpoint* ep, const uint8* frames, size_t length);
status_t recv_reply(vol_info* vol, bone_endpoint* ep, reply_info* reply,
	xfer_buffers* bufs);
// The time when the given number of the volume's time-outs from now will
// have passed.
bigtime_t timeouts_from_now(const vol_info* vol, int32 count);
// The deadline of the kernel request being served (or, outside one, of an
// exchange that starts now).
bigtime_t request_deadline(const vol_info* vol);
// As recv_reply, for one reply of a series that must be in by the deadline.
// Past it: B_IO_ERROR, and the caller closes the connection.
status_t recv_reply_until(vol_info* vol, bone_endpoint* ep, reply_info* reply,
	xfer_buffers* bufs, bigtime_t deadline);
int32 wait_recv(bone_endpoint* ep, bigtime_t timeout);
ssize_t receive(bone_endpoint* ep, void* buffer, size_t length);
int32 clear_buff(bone_endpoint* ep);
// The module's close and free; the slot becomes null.
void close_connection(bone_endpoint** slot);
// After a failed exchange: a connection whose answer may still be under way
// is closed, so that its late replies never meet a later request. The next
// request that needs the slot connects anew.
void end_failed_exchange(bone_endpoint** slot, const reply_info* last);

// The volume lock guards the directory cache, the ids and the node records.
// It is not re-entrant, and never held while a request waits for the
// server. The entries of a complete listing never change, so a cursor that
// got one under the lock reads it without one. Only a semaphore that is
// gone refuses to be taken: an operation whose lock fails reports
// B_BAD_SEM_ID.
inline bool
lock_volume(vol_info* vol)
{
	return acquire_sem(vol->lock) == B_OK;
}

inline void
unlock_volume(vol_info* vol)
{
	release_sem(vol->lock);
}

// File requests (the open and the first read in one write, and their
// answers), for the reads of open files and for the read-ahead.
// The open record of path, or null (*result tells why).
uint8* make_open_record(const char* path, int omode, size_t* length,
	status_t* result);
// What a refused open means for the reader: the server answers with the low
// bits of its errno.
status_t open_reply_status(uint8 code);
uint32 asked_for(size_t wanted);
void make_read_record(uint8* record, int64 pos, uint32 asked);
// Both requests in one write into frames (a send buffer) when they fit it.
status_t send_open_and_read(bone_endpoint* ep, uint8* frames,
	const uint8* record, size_t recordLength, const uint8* readRecord);
// The one reply to an open; *openStatus gets its meaning. The connection is
// closed when it may be out of step; *lost tells whether it failed.
status_t receive_open_reply(vol_info* vol, bone_endpoint** slot,
	xfer_buffers* bufs, bigtime_t deadline, status_t* openStatus, bool* lost);
// The answer to a read that went out behind an open the server refused:
// one reply (status 22). Anything else leaves the connection out of step,
// and it is closed.
void drop_refused_read_answer(vol_info* vol, bone_endpoint** slot,
	xfer_buffers* bufs, bigtime_t deadline);
// The replies of one read request, copied into buf (null: counted only).
// *count receives the bytes stored, also when a later reply fails. An
// answer that brings more bytes or replies than were asked for is out of
// step: the connection is closed.
status_t receive_read_answer(vol_info* vol, bone_endpoint** slot,
	xfer_buffers* bufs, bigtime_t deadline, uint32 asked, uint8* buf,
	size_t* count, bool* lost);
// The answers to an open and to a read of the file's first asked bytes. A
// refused open is B_OK with its status in the answer and no bytes; so are
// bytes that found no memory (they are read away). The bytes are the
// caller's to free.
status_t receive_open_and_read(vol_info* vol, bone_endpoint** slot,
	xfer_buffers* bufs, bigtime_t deadline, uint32 asked,
	fetched_answer* answer, bool* lost);
// Reads away the answers to an open and a read of asked bytes; false when
// the connection was closed on the way.
bool drain_open_and_read(vol_info* vol, bone_endpoint** slot,
	xfer_buffers* bufs, uint32 asked, bigtime_t deadline);

inline bool
server_seems_away(const vol_info* vol)
{
	return __atomic_load_n(&vol->server_away, __ATOMIC_RELAXED) != 0;
}

inline void
note_server_away(vol_info* vol, bool away)
{
	if (server_seems_away(vol) != away)
		__atomic_store_n(&vol->server_away, away ? 1 : 0, __ATOMIC_RELAXED);
}

// Connection pool. A thread that needs both the volume lock and the pool
// lock takes the volume lock first.
inline bool
lock_pool(connection_pool* pool)
{
	return acquire_sem(pool->lock) == B_OK;
}

inline void
unlock_pool(connection_pool* pool)
{
	release_sem(pool->lock);
}

status_t pool_init(vol_info* vol);
// Closes every pooled connection and ends the worker (at unmount).
void pool_shut_down(vol_info* vol);
// A pooled connection for a file, with its buffers; false when there is
// none and the caller connects a new one. Either way the file counts as in
// use until it gives its connection back.
bool pool_take(vol_info* vol, file_cookie* file);
// The file is done: a connection in sync goes back to the pool (or is
// closed when the pool is full), and its buffers with it.
void pool_give_back(vol_info* vol, file_cookie* file);
// Closes the idle connections, which died with the one that was just found
// dead.
void pool_drop_idle(vol_info* vol);
void release_buffers(xfer_buffers* bufs);
status_t allocate_buffers(xfer_buffers* bufs);
// Under the pool lock: starts the worker unless it runs; takes the most
// recent idle connection; puts one into the pool (false when it is full or
// closing, and the caller closes it).
void pool_start_worker(vol_info* vol);
bool pool_pop_idle(connection_pool* pool, pooled_connection* entry);
bool pool_push_idle(connection_pool* pool, bone_endpoint* ep,
	const xfer_buffers& bufs);

// File reading
// Gives the file the answers fetched for it: the open's status, and the
// bytes of a read of its first asked bytes, kept for its reads.
void take_fetched_answer(file_cookie* file, const fetched_answer& answer,
	uint32 asked);

// Read-ahead
// At fs_open: follows the run of files opened in listing order, gives the
// file the connection fetched for it, and moves the window.
void readahead_open(vol_info* vol, const node_info* node, file_cookie* file);
// The worker's part: sends the wanted requests, receives the answers ahead
// of the files' reads, and reads away the answers no file taken in time.
// bufs are the worker's own. True when work may be left: the worker comes
// back at once.
bool readahead_work(vol_info* vol, xfer_buffers* bufs);
// At unmount, once the worker has ended: ends every fetched file.
void readahead_shut_down(vol_info* vol);

// Directory reading
// Under the volume lock: the complete listing of the directory vnid (at
// path) in *listing, fetched first when it is not cached or, with a refresh
// time, when that time has passed since it was fetched. The lock is let go
// while a fetch runs or this thread waits for another's, and held again on
// return. A failed refresh keeps the listing before (B_OK).
status_t current_listing(vol_info* vol, vnode_id vnid, const char* path,
	c_dir** listing);
// Under the volume lock: the directory's listing is fetched again at its next
// use (with a refresh time).
void refresh_listing_soon(vol_info* vol, vnode_id vnid);

// Lookup
// "/" and the name below the root, otherwise the directory's path, "/" and
// the name. Null when memory runs out.
char* child_path(const char* dirPath, const char* name);
// Under the volume lock, with a refresh time: brings the node's stat record
// up to date from its folder's listing, which is fetched again first when
// it is due. A node whose name another file took keeps its record;
// B_ENTRY_NOT_FOUND when the name is no longer listed.
status_t revalidate_node(vol_info* vol, node_info* node);

// Volume
void clean_up(vol_info* vol);
void nodemon_callback(int32 event, int32 value1, int32 value2, void* cookie);

// Operations of the table
int fs_read_vnode(void* ns, vnode_id vnid, char reenter, void** node);
int fs_write_vnode(void* ns, void* node, char reenter);
int fs_walk(void* ns, void* dir, const char* name, char** path, vnode_id* vnid);
int fs_rstat(void* ns, void* node, be_stat* st);
int fs_wstat(void* ns, void* node, be_stat* st, int32 mask);
int fs_wfsstat(void* ns, be_fs_info* info, int32 mask);

int fs_opendir(void* ns, void* node, void** cookie);
int fs_closedir(void* ns, void* node, void* cookie);
int fs_free_dircookie(void* ns, void* node, void* cookie);
int fs_rewinddir(void* ns, void* node, void* cookie);
int fs_readdir(void* ns, void* node, void* cookie, int32* num, be_dirent* buf,
	size_t bufsize);

int fs_open(void* ns, void* node, int omode, void** cookie);
int fs_close(void* ns, void* node, void* cookie);
int fs_free_cookie(void* ns, void* node, void* cookie);
int fs_read(void* ns, void* node, void* cookie, int64 pos, void* buf,
	size_t* len);
int fs_write(void* ns, void* node, void* cookie, int64 pos, const void* buf,
	size_t* len);

int fs_mount(nspace_id nsid, const char* devname, uint32 flags, void* parms,
	size_t len, void** data, vnode_id* vnid);
int fs_unmount(void* ns);
int fs_rfsstat(void* ns, be_fs_info* info);

#endif
