// The node ids in use on one volume. A node id stands for one path of the
// share: a listed entry keeps its server inode as its id unless another path
// holds that id already (the root holds 1; a hard link, or a file of another
// file system below the share, may bring an inode that is taken), and then
// gets a fresh id of its own.
//
// No lock of its own: every call is made under the volume lock.
#ifndef TAMSEL_FSCLIENT_NODE_IDS_H
#define TAMSEL_FSCLIENT_NODE_IDS_H

#include "kernel_host.h"

struct node_ids;

// Null when memory runs out. The root's id 1 is taken from the start.
node_ids* ids_create();
void ids_delete(node_ids* ids);

// Takes the id for a path newly listed with this inode (not 0). B_NO_MEMORY
// when the table cannot grow.
status_t ids_claim(node_ids* ids, int64 inode, vnode_id* id);
// Gives back an id whose path has left the cache.
void ids_release(node_ids* ids, vnode_id id);

// The table as a plain set of ids (not 0): whether it holds id, and adding
// one it does not hold (B_NO_MEMORY when it cannot grow).
bool ids_has(const node_ids* ids, vnode_id id);
status_t ids_add(node_ids* ids, vnode_id id);

#endif
