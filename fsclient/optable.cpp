// The exported operation table, and the operations of a read-only volume
// without indexes, attributes or queries.
#include "tamsel.h"

namespace {

// An operation the volume does not support: one trace line and B_ERROR,
// whatever it was given.
#define UNSUPPORTED(name, ...) \
	int name(__VA_ARGS__) \
	{ \
		dprintf(TAMSEL_PREFIX " " #name "\n"); \
		return B_ERROR; \
	}

UNSUPPORTED(fs_remove_vnode, void*, void*, char)
UNSUPPORTED(fs_link, void*, void*, const char*, void*)
UNSUPPORTED(fs_readv, void*, void*, void*, int64, const be_iovec*, size_t,
	size_t*)
UNSUPPORTED(fs_writev, void*, void*, void*, int64, const be_iovec*, size_t,
	size_t*)
UNSUPPORTED(fs_ioctl, void*, void*, void*, int, void*, size_t)
UNSUPPORTED(fs_setflags, void*, void*, void*, int)
UNSUPPORTED(fs_fsync, void*, void*)
UNSUPPORTED(fs_initialize, const char*, void*, size_t)
UNSUPPORTED(fs_sync, void*)
UNSUPPORTED(fs_select, void*, void*, void*, uint8, uint32, be_selectsync*)
UNSUPPORTED(fs_deselect, void*, void*, void*, uint8, be_selectsync*)
UNSUPPORTED(fs_open_indexdir, void*, void**)
UNSUPPORTED(fs_close_indexdir, void*, void*)
UNSUPPORTED(fs_free_indexdircookie, void*, void*, void*)
UNSUPPORTED(fs_rewind_indexdir, void*, void*)
UNSUPPORTED(fs_read_indexdir, void*, void*, int32*, be_dirent*, size_t)
UNSUPPORTED(fs_create_index, void*, const char*, int, int)
UNSUPPORTED(fs_remove_index, void*, const char*)
UNSUPPORTED(fs_rename_index, void*, const char*, const char*)
UNSUPPORTED(fs_stat_index, void*, const char*, be_index_info*)
UNSUPPORTED(fs_close_attrdir, void*, void*, void*)
UNSUPPORTED(fs_free_attrdircookie, void*, void*, void*)
UNSUPPORTED(fs_rewind_attrdir, void*, void*, void*)
UNSUPPORTED(fs_read_attrdir, void*, void*, void*, int32*, be_dirent*, size_t)
UNSUPPORTED(fs_removeattr, void*, void*, const char*)
UNSUPPORTED(fs_rename_attr, void*, void*, const char*, const char*)
UNSUPPORTED(fs_open_query, void*, const char*, uint32, int32, int32, void**)
UNSUPPORTED(fs_close_query, void*, void*)
UNSUPPORTED(fs_free_querycookie, void*, void*, void*)
UNSUPPORTED(fs_read_query, void*, void*, int32*, be_dirent*, size_t)

#undef UNSUPPORTED

// Every node may be read and searched; nothing is refused at this level.
int
fs_access(void*, void*, int)
{
	return B_OK;
}

// Nothing is created, so there is neither a node id nor a cookie.
int
fs_create(void*, void*, const char*, int, int, vnode_id*, void**)
{
	return B_ERROR;
}

// Changes to the namespace report success and leave the share as it is.
int
fs_mkdir(void*, void*, const char*, int)
{
	return B_OK;
}

int
fs_symlink(void*, void*, const char*, const char*)
{
	return B_OK;
}

int
fs_rename(void*, void*, const char*, void*, const char*)
{
	return B_OK;
}

int
fs_unlink(void*, void*, const char*)
{
	return B_OK;
}

int
fs_rmdir(void*, void*, const char*)
{
	return B_OK;
}

// The server never lists symbolic links.
int
fs_readlink(void*, void*, char*, size_t*)
{
	return B_BAD_VALUE;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32 api_version = B_CUR_FS_API_VERSION;

__attribute__((visibility("default"))) vnode_ops fs_entry = {
	/*  0 */ fs_read_vnode,
	/*  1 */ fs_write_vnode,
	/*  2 */ fs_remove_vnode,
	/*  3 */ nullptr,  // secure_vnode
	/*  4 */ fs_walk,
	/*  5 */ fs_access,
	/*  6 */ fs_create,
	/*  7 */ fs_mkdir,
	/*  8 */ fs_symlink,
	/*  9 */ fs_link,
	/* 10 */ fs_rename,
	/* 11 */ fs_unlink,
	/* 12 */ fs_rmdir,
	/* 13 */ fs_readlink,
	/* 14 */ fs_opendir,
	/* 15 */ fs_closedir,
	/* 16 */ fs_free_dircookie,
	/* 17 */ fs_rewinddir,
	/* 18 */ fs_readdir,
	/* 19 */ fs_open,
	/* 20 */ fs_close,
	/* 21 */ fs_free_cookie,
	/* 22 */ fs_read,
	/* 23 */ fs_write,
	/* 24 */ fs_readv,
	/* 25 */ fs_writev,
	/* 26 */ fs_ioctl,
	/* 27 */ fs_setflags,
	/* 28 */ fs_rstat,
	/* 29 */ fs_wstat,
	/* 30 */ fs_fsync,
	/* 31 */ fs_initialize,
	/* 32 */ fs_mount,
	/* 33 */ fs_unmount,
	/* 34 */ fs_sync,
	/* 35 */ fs_rfsstat,
	/* 36 */ fs_wfsstat,
	/* 37 */ fs_select,
	/* 38 */ fs_deselect,
	/* 39 */ fs_open_indexdir,
	/* 40 */ fs_close_indexdir,
	/* 41 */ fs_free_indexdircookie,
	/* 42 */ fs_rewind_indexdir,
	/* 43 */ fs_read_indexdir,
	/* 44 */ fs_create_index,
	/* 45 */ fs_remove_index,
	/* 46 */ fs_rename_index,
	/* 47 */ fs_stat_index,
	/* 48 */ nullptr,  // open_attrdir
	/* 49 */ fs_close_attrdir,
	/* 50 */ fs_free_attrdircookie,
	/* 51 */ fs_rewind_attrdir,
	/* 52 */ fs_read_attrdir,
	/* 53 */ nullptr,  // write_attr
	/* 54 */ nullptr,  // read_attr
	/* 55 */ fs_removeattr,
	/* 56 */ fs_rename_attr,
	/* 57 */ nullptr,  // stat_attr
	/* 58 */ fs_open_query,
	/* 59 */ fs_close_query,
	/* 60 */ fs_free_querycookie,
	/* 61 */ fs_read_query,
};

}  // extern "C"
