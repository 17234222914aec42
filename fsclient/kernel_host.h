// The interface between a file-system add-on and the kernel that loads it:
// the records the two exchange, the table of vnode operations the add-on
// exports, the kernel services it calls and the stream endpoint module it
// reaches through get_module.
//
// The add-on (fsclient/) is written against this header only; the kernel host
// (fshost/) implements the kernel side of it. Everything here has C linkage
// so that the host finds the add-on's two exports with dlsym and the add-on
// finds the host's services when it is loaded.
//
// Semaphores, system_time and snooze are declared by <OS.h> (same names, same
// linkage); the host provides them to the add-on. time, malloc, calloc and
// free are the C library's.
#ifndef TAMSEL_FSCLIENT_KERNEL_HOST_H
#define TAMSEL_FSCLIENT_KERNEL_HOST_H

#include <OS.h>
#include <SupportDefs.h>

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Identifiers

typedef int32 nspace_id;  // one mounted volume, chosen by the kernel
typedef int64 vnode_id;  // one node of a volume; the root of a volume is 1

// The file type bits of be_stat.st_mode (POSIX values).
#define BE_S_IFMT 0170000
#define BE_S_IFDIR 0040000
#define BE_S_IFREG 0100000
#define BE_S_IFLNK 0120000

#define B_FILE_NAME_LENGTH 256
#define B_DEV_NAME_LENGTH 128

// ---------------------------------------------------------------------------
// Records in the kernel's layouts. They carry a be_ prefix because Linux has
// its own struct stat, struct dirent and statfs.

// The time fields are reached as st_atime, st_mtime and st_ctime, exactly as
// with Linux's struct stat: glibc makes those names macros for
// st_atim.tv_sec etc., and this record follows the same shape so that both
// records can be used in one source file.
struct be_time_field {
	int32 tv_sec;  // seconds since the epoch
};

struct be_stat {
	int32 st_dev;  // the volume's nspace_id
	int64 st_ino;  // the node's vnode_id
	uint32 st_mode;  // file type and permission bits
	int32 st_nlink;
	uint32 st_uid;
	uint32 st_gid;
	int64 st_size;
	int32 st_rdev;
	uint32 st_blksize;  // preferred transfer size
	struct be_time_field st_atim;
	struct be_time_field st_mtim;
	struct be_time_field st_ctim;
	int32 st_crtime;  // creation time, seconds since the epoch
};

#ifndef st_atime
#define st_atime st_atim.tv_sec
#endif
#ifndef st_mtime
#define st_mtime st_mtim.tv_sec
#endif
#ifndef st_ctime
#define st_ctime st_ctim.tv_sec
#endif

// One directory entry as readdir hands it out. The name starts 26 bytes into
// the record and ends with a NUL; d_reclen counts the whole record.
struct be_dirent {
	int32 d_dev;  // the volume's nspace_id
	int32 d_pdev;  // not written by the add-on
	int64 d_ino;  // the entry's vnode_id
	int64 d_pino;  // not written by the add-on
	uint16 d_reclen;
	char d_name[1];
};

#define BE_DIRENT_NAME_OFFSET 26

// Volume information (rfsstat / wfsstat).
#define B_FS_IS_READONLY 0x00000001
#define B_FS_IS_REMOVABLE 0x00000002
#define B_FS_IS_PERSISTENT 0x00000004
#define B_FS_IS_SHARED 0x00000008

struct be_fs_info {
	int32 dev;  // not written by the add-on
	int64 root;  // not written by the add-on
	uint32 flags;  // B_FS_IS_* bits
	int64 block_size;
	int64 io_size;
	int64 total_blocks;
	int64 free_blocks;
	int64 total_nodes;  // not written by the add-on
	int64 free_nodes;  // not written by the add-on
	char device_name[B_DEV_NAME_LENGTH];
	char volume_name[B_FILE_NAME_LENGTH];
	char fsh_name[B_OS_NAME_LENGTH];
};

// Opaque records of operations that the add-on does not support; they are
// only ever passed by pointer.
struct be_iovec {
	void* iov_base;
	size_t iov_len;
};
struct be_index_info;
struct be_attr_info;
typedef struct be_selectsync be_selectsync;

// ---------------------------------------------------------------------------
// The table of vnode operations. The add-on exports one instance as fs_entry
// and its interface version as api_version. A null slot is an operation the
// file system does not offer. The order is fixed: the comment in front of each
// field is its slot number.
//
// Every operation but mount and initialize gets the volume record that mount
// handed back as its first argument ("ns") and, where there is one, the node
// record that read_vnode handed back ("node" or "dir"). Cookies are the
// records that open, opendir and the like handed back.

#define B_CUR_FS_API_VERSION 2
#define TAMSEL_VNODE_OP_COUNT 62

typedef int (
	*op_read_vnode)(void* ns, vnode_id vnid, char reenter, void** node);
typedef int (*op_write_vnode)(void* ns, void* node, char reenter);
typedef int (*op_remove_vnode)(void* ns, void* node, char reenter);
typedef int (*op_secure_vnode)(void* ns, void* node);
// path: where a symbolic link would put its target; never written here.
typedef int (*op_walk)(void* ns, void* dir, const char* name, char** path,
	vnode_id* vnid);
typedef int (*op_access)(void* ns, void* node, int mode);
typedef int (*op_create)(void* ns, void* dir, const char* name, int omode,
	int perms, vnode_id* vnid, void** cookie);
typedef int (*op_mkdir)(void* ns, void* dir, const char* name, int perms);
typedef int (
	*op_symlink)(void* ns, void* dir, const char* name, const char* path);
typedef int (*op_link)(void* ns, void* dir, const char* name, void* node);
typedef int (*op_rename)(void* ns, void* olddir, const char* oldname,
	void* newdir, const char* newname);
typedef int (*op_unlink)(void* ns, void* dir, const char* name);
typedef int (*op_rmdir)(void* ns, void* dir, const char* name);
typedef int (*op_readlink)(void* ns, void* node, char* buf, size_t* bufsize);
typedef int (*op_opendir)(void* ns, void* node, void** cookie);
typedef int (*op_closedir)(void* ns, void* node, void* cookie);
typedef int (*op_free_dircookie)(void* ns, void* node, void* cookie);
typedef int (*op_rewinddir)(void* ns, void* node, void* cookie);
// Writes at most one entry into buf; *num becomes 1, or 0 at the end.
typedef int (*op_readdir)(void* ns, void* node, void* cookie, int32* num,
	struct be_dirent* buf, size_t bufsize);
typedef int (*op_open)(void* ns, void* node, int omode, void** cookie);
typedef int (*op_close)(void* ns, void* node, void* cookie);
typedef int (*op_free_cookie)(void* ns, void* node, void* cookie);
// *len: on entry the bytes wanted, on return the bytes stored.
typedef int (*op_read)(void* ns, void* node, void* cookie, int64 pos, void* buf,
	size_t* len);
typedef int (*op_write)(void* ns, void* node, void* cookie, int64 pos,
	const void* buf, size_t* len);
typedef int (*op_readv)(void* ns, void* node, void* cookie, int64 pos,
	const struct be_iovec* vec, size_t count, size_t* len);
typedef int (*op_writev)(void* ns, void* node, void* cookie, int64 pos,
	const struct be_iovec* vec, size_t count, size_t* len);
typedef int (*op_ioctl)(void* ns, void* node, void* cookie, int cmd, void* buf,
	size_t len);
typedef int (*op_setflags)(void* ns, void* node, void* cookie, int flags);
typedef int (*op_rstat)(void* ns, void* node, struct be_stat* st);
typedef int (*op_wstat)(void* ns, void* node, struct be_stat* st, int32 mask);
typedef int (*op_fsync)(void* ns, void* node);
typedef int (*op_initialize)(const char* devname, void* parms, size_t len);
// parms/len: the mount parameter block. *data receives the volume record,
// *vnid the root's id.
typedef int (*op_mount)(nspace_id nsid, const char* devname, uint32 flags,
	void* parms, size_t len, void** data, vnode_id* vnid);
typedef int (*op_unmount)(void* ns);
typedef int (*op_sync)(void* ns);
typedef int (*op_rfsstat)(void* ns, struct be_fs_info* info);
typedef int (*op_wfsstat)(void* ns, struct be_fs_info* info, int32 mask);
typedef int (*op_select)(void* ns, void* node, void* cookie, uint8 event,
	uint32 ref, be_selectsync* sync);
typedef int (*op_deselect)(void* ns, void* node, void* cookie, uint8 event,
	be_selectsync* sync);
typedef int (*op_open_indexdir)(void* ns, void** cookie);
typedef int (*op_close_indexdir)(void* ns, void* cookie);
typedef int (*op_free_indexdircookie)(void* ns, void* node, void* cookie);
typedef int (*op_rewind_indexdir)(void* ns, void* cookie);
typedef int (*op_read_indexdir)(void* ns, void* cookie, int32* num,
	struct be_dirent* buf, size_t bufsize);
typedef int (*op_create_index)(void* ns, const char* name, int type, int flags);
typedef int (*op_remove_index)(void* ns, const char* name);
typedef int (
	*op_rename_index)(void* ns, const char* oldname, const char* newname);
typedef int (
	*op_stat_index)(void* ns, const char* name, struct be_index_info* info);
typedef int (*op_open_attrdir)(void* ns, void* node, void** cookie);
typedef int (*op_close_attrdir)(void* ns, void* node, void* cookie);
typedef int (*op_free_attrdircookie)(void* ns, void* node, void* cookie);
typedef int (*op_rewind_attrdir)(void* ns, void* node, void* cookie);
typedef int (*op_read_attrdir)(void* ns, void* node, void* cookie, int32* num,
	struct be_dirent* buf, size_t bufsize);
typedef int (*op_write_attr)(void* ns, void* node, const char* name, int type,
	const void* buf, size_t* len, int64 pos);
typedef int (*op_read_attr)(void* ns, void* node, const char* name, int type,
	void* buf, size_t* len, int64 pos);
typedef int (*op_remove_attr)(void* ns, void* node, const char* name);
typedef int (*op_rename_attr)(void* ns, void* node, const char* oldname,
	const char* newname);
typedef int (*op_stat_attr)(void* ns, void* node, const char* name,
	struct be_attr_info* info);
typedef int (*op_open_query)(void* ns, const char* query, uint32 flags,
	int32 port, int32 token, void** cookie);
typedef int (*op_close_query)(void* ns, void* cookie);
typedef int (*op_free_querycookie)(void* ns, void* node, void* cookie);
typedef int (*op_read_query)(void* ns, void* cookie, int32* num,
	struct be_dirent* buf, size_t bufsize);

typedef struct vnode_ops {
	/*  0 */ op_read_vnode read_vnode;
	/*  1 */ op_write_vnode write_vnode;
	/*  2 */ op_remove_vnode remove_vnode;
	/*  3 */ op_secure_vnode secure_vnode;
	/*  4 */ op_walk walk;
	/*  5 */ op_access access;
	/*  6 */ op_create create;
	/*  7 */ op_mkdir mkdir;
	/*  8 */ op_symlink symlink;
	/*  9 */ op_link link;
	/* 10 */ op_rename rename;
	/* 11 */ op_unlink unlink;
	/* 12 */ op_rmdir rmdir;
	/* 13 */ op_readlink readlink;
	/* 14 */ op_opendir opendir;
	/* 15 */ op_closedir closedir;
	/* 16 */ op_free_dircookie free_dircookie;
	/* 17 */ op_rewinddir rewinddir;
	/* 18 */ op_readdir readdir;
	/* 19 */ op_open open;
	/* 20 */ op_close close;
	/* 21 */ op_free_cookie free_cookie;
	/* 22 */ op_read read;
	/* 23 */ op_write write;
	/* 24 */ op_readv readv;
	/* 25 */ op_writev writev;
	/* 26 */ op_ioctl ioctl;
	/* 27 */ op_setflags setflags;
	/* 28 */ op_rstat rstat;
	/* 29 */ op_wstat wstat;
	/* 30 */ op_fsync fsync;
	/* 31 */ op_initialize initialize;
	/* 32 */ op_mount mount;
	/* 33 */ op_unmount unmount;
	/* 34 */ op_sync sync;
	/* 35 */ op_rfsstat rfsstat;
	/* 36 */ op_wfsstat wfsstat;
	/* 37 */ op_select select;
	/* 38 */ op_deselect deselect;
	/* 39 */ op_open_indexdir open_indexdir;
	/* 40 */ op_close_indexdir close_indexdir;
	/* 41 */ op_free_indexdircookie free_indexdircookie;
	/* 42 */ op_rewind_indexdir rewind_indexdir;
	/* 43 */ op_read_indexdir read_indexdir;
	/* 44 */ op_create_index create_index;
	/* 45 */ op_remove_index remove_index;
	/* 46 */ op_rename_index rename_index;
	/* 47 */ op_stat_index stat_index;
	/* 48 */ op_open_attrdir open_attrdir;
	/* 49 */ op_close_attrdir close_attrdir;
	/* 50 */ op_free_attrdircookie free_attrdircookie;
	/* 51 */ op_rewind_attrdir rewind_attrdir;
	/* 52 */ op_read_attrdir read_attrdir;
	/* 53 */ op_write_attr write_attr;
	/* 54 */ op_read_attr read_attr;
	/* 55 */ op_remove_attr remove_attr;
	/* 56 */ op_rename_attr rename_attr;
	/* 57 */ op_stat_attr stat_attr;
	/* 58 */ op_open_query open_query;
	/* 59 */ op_close_query close_query;
	/* 60 */ op_free_querycookie free_querycookie;
	/* 61 */ op_read_query read_query;
} vnode_ops;

// The add-on's two exports, looked up by these names.
#define TAMSEL_API_VERSION_SYMBOL "api_version"
#define TAMSEL_FS_ENTRY_SYMBOL "fs_entry"

// Defined by the add-on only; a host finds them with dlsym.
extern int32 api_version;
extern vnode_ops fs_entry;

// ---------------------------------------------------------------------------
// Kernel services for vnodes. All return 0 on success and a negative status
// otherwise.

// Publishes a node that the file system made itself (the root at mount) with
// one reference. B_BAD_VALUE when the id is already loaded.
int new_vnode(nspace_id ns, vnode_id vnid, void* node);
// Takes one reference on a node; the kernel loads it through the volume's
// read_vnode first when it is not loaded. *node receives the node record.
int get_vnode(nspace_id ns, vnode_id vnid, void** node);
// Gives one reference back; the last one releases the node through
// write_vnode.
int put_vnode(nspace_id ns, vnode_id vnid);

// ---------------------------------------------------------------------------
// The kernel request the calling thread serves: when it arrived
// (system_time), or 0 in a thread that serves none. Everything the file
// system does for one request keeps one deadline counted from then.
bigtime_t request_arrival_time(void);

// ---------------------------------------------------------------------------
// Kernel debug output: one line per call in printf form. glibc already has a
// dprintf(int fd, ...), so the kernel's is linked under this name; the add-on
// reaches it as dprintf through a macro of its own.
void kernel_dprintf(const char* format, ...)
	__attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// Modules

#define B_MODULE_INIT 1
#define B_MODULE_UNINIT 2

// The header every module's table starts with.
typedef struct module_info {
	const char* name;
	uint32 flags;
	status_t (*std_ops)(int32 op, ...);
} module_info;

// B_OK and *info set to the module's table, or B_ENTRY_NOT_FOUND (or another
// negative status) when no module of that name exists. Every successful get is
// matched by one put.
status_t get_module(const char* path, module_info** info);
status_t put_module(const char* path);

// ---------------------------------------------------------------------------
// The stream endpoint module

#define BONE_ENDPOINT_MODULE_NAME "network/bone_endpoint"

#define BONE_AF_INET 1  // family of open and of the socket address
#define BONE_SOCK_STREAM 1  // type of open
#define BONE_SOL_ENDPOINT (-1)  // setsockopt level of the endpoint itself
#define BONE_SO_NONBLOCK 0x40000009  // value: int32 1 (on) or 0 (off)
#define BONE_EVENT_NODE_MONITOR 1  // the event of request_notification

// The socket address, 32 bytes: length, family, port and IPv4 address in
// network byte order, zeros.
typedef struct bone_sockaddr_in {
	uint8 sin_len;  // 32
	uint8 sin_family;  // BONE_AF_INET
	uint16 sin_port;  // network byte order
	uint32 sin_addr;  // network byte order
	uint8 sin_zero[24];
} bone_sockaddr_in;

#define BONE_SOCKADDR_SIZE 32

// An open endpoint. The add-on keeps it as an opaque handle; a connection
// slot holding null has no connection.
typedef struct bone_endpoint bone_endpoint;

// Called for a registered event with the event, two values of the module's
// and the cookie given at registration.
typedef void (*bone_notification_hook)(int32 event, int32 value1, int32 value2,
	void* cookie);

typedef void (*bone_reserved_op)(void);

// The module's table after its header. The comment in front of each field is
// its position; the add-on uses positions 0, 2, 3, 9, 10, 15, 20, 22, 24, 26
// and 27, the others are kept for the layout.
typedef struct bone_endpoint_module_info {
	module_info info;

	// 0: a new endpoint; B_OK and *handle, or a negative status.
	/*  0 */ status_t (*open)(bone_endpoint** handle, int32 family, int32 type,
		int32 protocol);
	/*  1 */ bone_reserved_op reserved1;
	// 2: shuts the connection; the handle stays valid until free.
	/*  2 */ status_t (*close)(bone_endpoint* handle);
	// 3: releases the handle (always after close).
	/*  3 */ status_t (*free)(bone_endpoint* handle);
	/*  4 */ bone_reserved_op reserved4;
	/*  5 */ bone_reserved_op reserved5;
	/*  6 */ bone_reserved_op reserved6;
	/*  7 */ bone_reserved_op reserved7;
	/*  8 */ bone_reserved_op reserved8;
	// 9: greater than 0 when a receive will not block (also when the
	// connection has ended or failed, so that the receive sees it), 0 when
	// nothing is there yet, negative on error.
	/*  9 */ int32 (*readable)(bone_endpoint* handle);
	// 10: as readable, but waits up to timeout microseconds for data (or
	// the end of the stream) to arrive; 0 when none came in that time.
	/* 10 */ int32 (*wait_readable)(bone_endpoint* handle, bigtime_t timeout);
	/* 11 */ bone_reserved_op reserved11;
	/* 12 */ bone_reserved_op reserved12;
	/* 13 */ bone_reserved_op reserved13;
	/* 14 */ bone_reserved_op reserved14;
	// 15: B_OK, BE_EISCONN, BE_EINPROGRESS or BE_EALREADY while the
	// connection is made or under way; another negative status otherwise.
	/* 15 */ status_t (*connect)(bone_endpoint* handle,
		const bone_sockaddr_in* address, int32 length);
	/* 16 */ bone_reserved_op reserved16;
	/* 17 */ bone_reserved_op reserved17;
	/* 18 */ bone_reserved_op reserved18;
	/* 19 */ bone_reserved_op reserved19;
	// 20: bytes received; 0 at the end of the stream, negative on error.
	/* 20 */ ssize_t (
		*recv)(bone_endpoint* handle, void* buffer, size_t length, int32 flags);
	/* 21 */ bone_reserved_op reserved21;
	// 22: bytes sent, negative on error.
	/* 22 */ ssize_t (*send)(bone_endpoint* handle, const void* buffer,
		size_t length, int32 flags);
	/* 23 */ bone_reserved_op reserved23;
	// 24: negative on failure.
	/* 24 */ status_t (*setsockopt)(bone_endpoint* handle, int32 level,
		int32 option, const void* value, int32 length);
	/* 25 */ bone_reserved_op reserved25;
	// 26: registers hook for event on the endpoint; 0 on success. The two
	// zero arguments are passed as 0.
	/* 26 */ status_t (*request_notification)(bone_endpoint* handle,
		int32 event, int32 zero1, bone_notification_hook hook, int32 zero2,
		void* cookie);
	// 27: removes the registration made with that event and cookie.
	/* 27 */ status_t (
		*cancel_notification)(bone_endpoint* handle, int32 event, void* cookie);
} bone_endpoint_module_info;

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(bone_sockaddr_in) == BONE_SOCKADDR_SIZE,
	"the socket address is 32 bytes");
static_assert(__builtin_offsetof(be_dirent, d_name) == BE_DIRENT_NAME_OFFSET,
	"the entry name starts 26 bytes into the record");
static_assert(sizeof(vnode_ops) == TAMSEL_VNODE_OP_COUNT * sizeof(void*),
	"the operation table has 62 slots");
static_assert(__builtin_offsetof(bone_endpoint_module_info, cancel_notification)
		== sizeof(module_info) + 27 * sizeof(void*),
	"the endpoint module's last position is 27");
#endif

#endif
