// An open directory of the FUSE bridge: the add-on's cursor, the entry that
// did not fit the last reply, and the entries described ahead of the next
// request for a listing with attributes.
#ifndef TAMSEL_FSHOST_DIR_HANDLE_H
#define TAMSEL_FSHOST_DIR_HANDLE_H

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "kernel_volume.h"
#include "node_reference.h"

namespace fshost {

// Room for one entry record of the add-on: the fixed part, a name of up to
// 65535 bytes (its length is a 16-bit count) and the NUL.
constexpr size_t kDirentBufferSize = BE_DIRENT_NAME_OFFSET + 65536 + 1;

// An entry with what a listing with attributes says of it. When referenced,
// the entry's node holds one reference that becomes the kernel's once the
// entry is in a reply, and is given back otherwise.
struct described_entry {
	std::string name;
	vnode_id inode = 0;  // as listed
	fuse_entry_param attributes = {};
	bool referenced = false;
	off_t next = 0;  // the position after the entry
};

struct dir_handle {
	explicit dir_handle(TNodeReference&& held)
		: node(std::move(held))
	{
	}

	// The directory stays loaded while the handle is open.
	TNodeReference node;
	void* cookie = nullptr;
	// Guards every field below.
	std::mutex lock;
	// Position of the entry that the cursor hands out next.
	off_t next = 0;
	// An entry taken from the cursor that did not fit the last reply.
	bool pending = false;
	std::vector<char> entry = std::vector<char>(kDirentBufferSize);
	// Entries taken from the cursor and described after a reply went out,
	// while the kernel was still busy with it; the first sits at
	// `preparedAt`, and the cursor is past the last.
	std::deque<described_entry> prepared;
	off_t preparedAt = 0;
	// Set before a reply goes out when entries are to be described after
	// it: the kernel may release the handle as soon as it has the reply,
	// and the release waits until the describing is done.
	bool preparing = false;
	std::condition_variable preparingDone;

	const be_dirent* Entry() const
	{
		return reinterpret_cast<const be_dirent*>(entry.data());
	}
};

}  // namespace fshost

#endif
