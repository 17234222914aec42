// The test host of the add-on: the real tamsel.so loaded with dlopen against
// the kernel services of tamsel_khost, its debug lines captured, and helpers
// that call the operation table the way the kernel does.
#ifndef TAMSEL_TESTS_FSCLIENT_ADDON_FIXTURE_H
#define TAMSEL_TESTS_FSCLIENT_ADDON_FIXTURE_H

#include "scripted_peer.h"

#include <kernel_host.h>
#include <kernel_volume.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The operation table of the loaded add-on (loaded once per test program).
const vnode_ops& addon_ops();
int32 addon_api_version();

// All the add-on does for one request ends within this many time-outs.
constexpr bigtime_t kDeadlineTimeouts = 2;

// A 108-byte mount parameter block (or longer, zero-filled behind).
bytes mount_parameters(uint16 port, const std::string& id,
	bigtime_t timeout = 2000000, uint32 ipv4 = 0x7f000001, size_t size = 108);

class TAddonTest : public testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;

	// The debug lines written so far, and clearing them.
	std::vector<std::string> Lines() const;
	void ClearLines();

	status_t Mount(const bytes& parameters);
	status_t MountShare(uint16 port,
		const std::string& id = "user@secret@share",
		bigtime_t timeout = 2000000);
	void Unmount();

	void* Volume() const { return fVolume ? fVolume->Volume() : nullptr; }
	nspace_id Namespace() const { return fVolume ? fVolume->Id() : -1; }
	void* Node(vnode_id vnid) const;
	void* Root() const { return Node(1); }

	// fs_walk from dir; on B_OK *vnid holds the node found (referenced).
	status_t Walk(void* dir, const char* name, vnode_id* vnid);
	// fs_walk along a path of names from the root; the node or null.
	void* Lookup(const std::string& path);
	be_stat Stat(void* node);

	// The names fs_readdir hands out for a cursor, until the end.
	std::vector<std::string> ReadAll(void* dir, void* cookie);

	std::unique_ptr<fshost::TKernelVolume> fVolume;
};

#endif
