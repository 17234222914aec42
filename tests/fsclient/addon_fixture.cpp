/*
 * Hosts the add-on for the tests: it is loaded once per process, and each test then mounts a
 * volume and calls the add-on through its operation table. SetUp loads it if need be, empties the
 * captured debug lines and only then installs the handler that fills them. Node, Root and Walk
 * work on fVolume, so a test has to mount before using them. TearDown unmounts whatever the test
 * left mounted.
 */
#include "addon_fixture.h"

#include <addon_loader.h>
#include <kernel_log.h>
#include <module_registry.h>

#include <arpa/inet.h>
#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <sstream>

namespace {

struct loaded_addon {
	std::unique_ptr<fshost::TAddon> addon;
	int32 version = 0;
};

loaded_addon&
addon()
{
	static loaded_addon instance = [] {
		loaded_addon loaded;
		std::string error;
		if (fshost::TAddon::Load(TAMSEL_ADDON_PATH, &loaded.addon, &error)
			!= B_OK) {
			// ADD_FAILURE only records the failure and goes on, and without an add-on there is no
			// table to return, so the process ends here.
			ADD_FAILURE() << "cannot load " << TAMSEL_ADDON_PATH << ": "
						  << error;
			std::abort();
		}
		return loaded;
	}();
	return instance;
}

std::mutex sLinesLock;
std::vector<std::string> sLines;

void
capture_line(std::string_view line)
{
	std::lock_guard<std::mutex> guard(sLinesLock);
	sLines.emplace_back(line);
}

}  // namespace

const vnode_ops&
addon_ops()
{
	return *addon().addon->Ops();
}

// Bytes not written here stay zero. The id fills at most 68 bytes from offset 40, which ends at
// 108, so size must be at least 108 for a long id; a longer id is cut.
bytes
mount_parameters(uint16 port, const std::string& id, bigtime_t timeout,
	uint32 ipv4, size_t size)
{
	bytes block(size, 0);
	block[0] = 0;  // the add-on sets the length byte itself
	block[1] = BONE_AF_INET;
	const uint16 portNetwork = htons(port);
	const uint32 addressNetwork = htonl(ipv4);
	memcpy(block.data() + 2, &portNetwork, 2);
	memcpy(block.data() + 4, &addressNetwork, 4);
	// Lowest byte first on any host: 2000000 is 0x1e8480, stored as 80 84 1e and five zero bytes.
	for (int i = 0; i < 8; i++)
		block[32 + i] = static_cast<uint8>(
			static_cast<uint64>(timeout) >> (8 * i));
	memcpy(block.data() + 40, id.data(), std::min<size_t>(id.size(), 68));
	return block;
}

void
TAddonTest::SetUp()
{
	addon_ops();
	ClearLines();
	fshost::set_kernel_log_handler(capture_line);
}

void
TAddonTest::TearDown()
{
	// Unmounting comes first, so that its debug lines are still captured and the count below shows
	// references that outlived the volume.
	Unmount();
	fshost::set_kernel_log_handler({});
	EXPECT_EQ(0, fshost::count_module_references(BONE_ENDPOINT_MODULE_NAME));
}

std::vector<std::string>
TAddonTest::Lines() const
{
	std::lock_guard<std::mutex> guard(sLinesLock);
	return sLines;
}

void
TAddonTest::ClearLines()
{
	std::lock_guard<std::mutex> guard(sLinesLock);
	sLines.clear();
}

status_t
TAddonTest::Mount(const bytes& parameters)
{
	return fshost::TKernelVolume::Mount(&addon_ops(), parameters.data(),
		parameters.size(), &fVolume);
}

status_t
TAddonTest::MountShare(uint16 port, const std::string& id, bigtime_t timeout)
{
	return Mount(mount_parameters(port, id, timeout));
}

void
TAddonTest::Unmount()
{
	if (fVolume) {
		EXPECT_EQ(B_OK, fVolume->Unmount());
		fVolume.reset();
	}
}

void*
TAddonTest::Node(vnode_id vnid) const
{
	return fVolume ? fVolume->Nodes().Find(vnid) : nullptr;
}

status_t
TAddonTest::Walk(void* dir, const char* name, vnode_id* vnid)
{
	return addon_ops().walk(Volume(), dir, name, nullptr, vnid);
}

void*
TAddonTest::Lookup(const std::string& path)
{
	void* node = Root();
	std::istringstream parts(path);
	std::string name;
	while (node != nullptr && std::getline(parts, name, '/')) {
		// A leading slash yields an empty part, so "/big" and "big" find the same node and "/"
		// gives the root.
		if (name.empty())
			continue;
		vnode_id vnid = 0;
		if (Walk(node, name.c_str(), &vnid) != B_OK)
			return nullptr;
		node = Node(vnid);
	}
	return node;
}

be_stat
TAddonTest::Stat(void* node)
{
	be_stat st;
	memset(&st, 0, sizeof(st));
	EXPECT_EQ(B_OK, addon_ops().rstat(Volume(), node, &st));
	return st;
}

std::vector<std::string>
TAddonTest::ReadAll(void* dir, void* cookie)
{
	std::vector<std::string> names;
	alignas(8) char buffer[sizeof(be_dirent) + 8192];
	be_dirent* const entry = reinterpret_cast<be_dirent*>(buffer);
	// The bound ends the test even if readdir never reports the end.
	for (int guard = 0; guard < 100000; guard++) {
		int32 count = -1;
		if (addon_ops().readdir(Volume(), dir, cookie, &count, entry,
				sizeof(buffer))
				!= B_OK
			|| count != 1)
			break;
		names.emplace_back(buffer + BE_DIRENT_NAME_OFFSET);
	}
	return names;
}

int32
addon_api_version()
{
	addon_ops();
	// RTLD_NOLOAD finds only a library that is already loaded, hence the addon_ops() call before
	// it. The value is copied out before dlclose.
	void* const handle = dlopen(TAMSEL_ADDON_PATH, RTLD_NOW | RTLD_NOLOAD);
	if (handle == nullptr)
		return -1;
	const int32* const version = static_cast<const int32*>(
		dlsym(handle, TAMSEL_API_VERSION_SYMBOL));
	const int32 value = version != nullptr ? *version : -1;
	dlclose(handle);
	return value;
}
