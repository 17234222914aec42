/*
 * Tests the services that fshost offers a file system add-on: volumes with their node table, the
 * module registry, the kernel log, and the conversions of status codes and stat records. The
 * volume tests mount a toy file system through a table of operations. Its mount finds its state
 * through one global pointer, hands it out as the volume, and the other operations get it back as
 * their first argument. Mounting has to come first, since it fills in the namespace id that the
 * node calls need. The remaining tests are independent of one another, but those that register a
 * module or a log handler must take it back before they end.
 */
#include "kernel_log.h"
#include "kernel_volume.h"
#include "module_registry.h"
#include "status_errno.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

using namespace fshost;

namespace {

// A file system of the fewest operations: mount publishes a root record,
// read_vnode makes records that know their id, write_vnode counts.
struct toy_volume {
	// Filled in by toy_mount; the tests pass it to get_vnode and put_vnode to reach this volume.
	nspace_id id = 0;
	// Its value is unused. Its address stands for the root node, which is how toy_write_vnode
	// tells the root from heap nodes.
	int rootRecord = 0;
	// One entry per load, so a node served from the table leaves no second entry.
	std::vector<vnode_id> read;
	int written = 0;
	bool unmounted = false;
};

// The mount operation has no argument that carries existing state in, so the fixture leaves its
// toy here before a test mounts it.
toy_volume* gToy = nullptr;

int
toy_mount(nspace_id nsid, const char*, uint32, void* parameters, size_t length,
	void** data, vnode_id* root)
{
	// Refused before anything is stored or published, so a failed mount leaves the toy as it was.
	if (parameters == nullptr || length < 4)
		return B_BAD_VALUE;
	*data = gToy;
	gToy->id = nsid;
	*root = 1;
	// The root enters the node table here and not through toy_read_vnode, so id 1 does not show up
	// in the list of reads.
	return new_vnode(nsid, 1, &gToy->rootRecord);
}

int
toy_unmount(void* volume)
{
	static_cast<toy_volume*>(volume)->unmounted = true;
	return B_OK;
}

// Allocates the record that toy_write_vnode later deletes; in between the node table holds the
// pointer.
int
toy_read_vnode(void* volume, vnode_id id, char, void** node)
{
	static_cast<toy_volume*>(volume)->read.push_back(id);
	*node = new vnode_id(id);
	return B_OK;
}

int
toy_write_vnode(void* volume, void* node, char)
{
	toy_volume* toy = static_cast<toy_volume*>(volume);
	toy->written++;
	// The root record is a member of the toy and must not be deleted; other nodes came from new in
	// toy_read_vnode.
	if (node != &toy->rootRecord)
		delete static_cast<vnode_id*>(node);
	return B_OK;
}

vnode_ops
toy_ops()
{
	// Value-initialised, so the operations the toy does not offer are null pointers.
	vnode_ops ops = {};
	ops.mount = toy_mount;
	ops.unmount = toy_unmount;
	ops.read_vnode = toy_read_vnode;
	ops.write_vnode = toy_write_vnode;
	return ops;
}

class KernelVolumeTest : public testing::Test {
protected:
	// The fixture is built anew for each test, so the counters in fToy start at zero.
	void SetUp() override { gToy = &fToy; }
	void TearDown() override { gToy = nullptr; }

	toy_volume fToy;
	vnode_ops fOps = toy_ops();
	const char fParameters[8] = "params";
};

}  // namespace

TEST_F(KernelVolumeTest, MountPublishesTheRootAndNodesLoadOnDemand)
{
	std::unique_ptr<TKernelVolume> volume;
	ASSERT_EQ(TKernelVolume::Mount(&fOps, fParameters, 8, &volume), B_OK);
	EXPECT_EQ(volume->Root(), 1);
	EXPECT_EQ(volume->Volume(), &fToy);
	EXPECT_EQ(volume->Nodes().Find(1), &fToy.rootRecord);

	void* node = nullptr;
	ASSERT_EQ(get_vnode(fToy.id, 42, &node), B_OK);
	EXPECT_EQ(*static_cast<vnode_id*>(node), 42);
	ASSERT_EQ(get_vnode(fToy.id, 42, &node), B_OK);
	// Two gets and one read: the second get was answered from the node table.
	EXPECT_EQ(fToy.read, std::vector<vnode_id>{42});
	EXPECT_EQ(put_vnode(fToy.id, 42), B_OK);
	// The first put leaves one reference, so nothing is written yet; the second drops the last one
	// and triggers write_vnode.
	EXPECT_EQ(fToy.written, 0);
	EXPECT_EQ(put_vnode(fToy.id, 42), B_OK);
	EXPECT_EQ(fToy.written, 1);
	// With its last reference gone the node is no longer loaded, and a surplus put is an error.
	EXPECT_EQ(put_vnode(fToy.id, 42), B_BAD_VALUE);

	// Unmount releases what is still loaded before the file system's own
	// unmount runs.
	ASSERT_EQ(get_vnode(fToy.id, 7, &node), B_OK);
	EXPECT_EQ(volume->Unmount(), B_OK);
	// One write for node 42 above, then one for node 7 and one for the root during Unmount.
	EXPECT_EQ(fToy.written, 3);
	EXPECT_TRUE(fToy.unmounted);
}

TEST_F(KernelVolumeTest, FailedMountLeavesNoNamespace)
{
	std::unique_ptr<TKernelVolume> volume;
	EXPECT_EQ(TKernelVolume::Mount(&fOps, nullptr, 0, &volume), B_BAD_VALUE);
	EXPECT_FALSE(volume);
	// The toy failed before it published a root, so there is no node to release and its unmount is
	// not called.
	EXPECT_EQ(fToy.written, 0);
	EXPECT_FALSE(fToy.unmounted);
}

TEST_F(KernelVolumeTest, UnknownNamespaceIsRefused)
{
	void* node = nullptr;
	EXPECT_EQ(get_vnode(-5, 1, &node), B_BAD_VALUE);
	EXPECT_EQ(put_vnode(-5, 1), B_BAD_VALUE);
	EXPECT_EQ(new_vnode(-5, 1, &node), B_BAD_VALUE);
}

TEST(ModuleRegistry, EndpointModuleIsThereAndCountsItsGets)
{
	module_info* info = nullptr;
	ASSERT_EQ(get_module(BONE_ENDPOINT_MODULE_NAME, &info), B_OK);
	EXPECT_EQ(info, &tcp_endpoint_module()->info);
	EXPECT_STREQ(info->name, "network/bone_endpoint");
	// Works because the module_info is the first thing in the endpoint table, so both share one
	// address.
	const auto* table = reinterpret_cast<bone_endpoint_module_info*>(info);
	EXPECT_NE(table->open, nullptr);
	EXPECT_NE(table->readable, nullptr);
	EXPECT_NE(table->cancel_notification, nullptr);
	EXPECT_EQ(count_module_references(BONE_ENDPOINT_MODULE_NAME), 1);
	EXPECT_EQ(put_module(BONE_ENDPOINT_MODULE_NAME), B_OK);
	EXPECT_EQ(count_module_references(BONE_ENDPOINT_MODULE_NAME), 0);
	EXPECT_EQ(put_module(BONE_ENDPOINT_MODULE_NAME), B_BAD_VALUE);
}

TEST(ModuleRegistry, UnknownModulesAndReplacements)
{
	module_info* info = nullptr;
	EXPECT_EQ(get_module("network/none", &info), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(put_module("network/none"), B_BAD_VALUE);

	// Lives on the stack and the registry hands out this very address, so it must be unregistered
	// before the test returns.
	module_info substitute = {"test/substitute", 0, nullptr};
	ASSERT_EQ(register_module(&substitute), B_OK);
	ASSERT_EQ(get_module("test/substitute", &info), B_OK);
	EXPECT_EQ(info, &substitute);
	EXPECT_EQ(put_module("test/substitute"), B_OK);
	EXPECT_EQ(unregister_module("test/substitute"), B_OK);
	EXPECT_EQ(get_module("test/substitute", &info), B_ENTRY_NOT_FOUND);
}

TEST(EndpointModuleTable, ForwardsToTheEndpoint)
{
	bone_endpoint_module_info* table = tcp_endpoint_module();
	bone_endpoint* handle = nullptr;
	ASSERT_EQ(table->open(&handle, BONE_AF_INET, BONE_SOCK_STREAM, 0), B_OK);
	ASSERT_NE(handle, nullptr);
	const int32 on = 1;
	EXPECT_EQ(table->setsockopt(handle, BONE_SOL_ENDPOINT, BONE_SO_NONBLOCK,
				  &on, 4),
		B_OK);
	int cookie = 0;
	EXPECT_EQ(table->request_notification(handle, BONE_EVENT_NODE_MONITOR, 0,
				  nullptr, 0, &cookie),
		B_OK);
	EXPECT_EQ(table->cancel_notification(handle, BONE_EVENT_NODE_MONITOR,
				  &cookie),
		B_OK);
	EXPECT_EQ(table->close(handle), B_OK);
	EXPECT_EQ(table->free(handle), B_OK);

	EXPECT_LT(table->open(&handle, 2, BONE_SOCK_STREAM, 0), 0);
	// The variable still held the address of the endpoint freed above, so null shows that the
	// failed open cleared it.
	EXPECT_EQ(handle, nullptr);
}

TEST(KernelLog, EveryCallIsOneLineToTheSink)
{
	std::vector<std::string> lines;
	// The handler gets a view and stores a copy. It refers to the local vector, so it has to be
	// removed before the test ends.
	set_kernel_log_handler(
		[&](std::string_view line) { lines.emplace_back(line); });
	kernel_dprintf("\e[34mtamsel:\e[m   ERROR RECOVERY. DROPPED %d BYTES.\n",
		12);
	kernel_dprintf("\e[34mtamsel:\e[m fs_ioctl\n");
	set_kernel_log_handler({});
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(lines[0],
		"\e[34mtamsel:\e[m   ERROR RECOVERY. DROPPED 12 BYTES.\n");
	EXPECT_EQ(lines[1], "\e[34mtamsel:\e[m fs_ioctl\n");
}

TEST(StatusErrno, NaturalErrnoForEachStatus)
{
	// The last case is a number without a name in this table; it is expected to come out as EIO.
	const struct {
		status_t status;
		int error;
	} cases[] = {
		{B_OK, 0},
		{B_ENTRY_NOT_FOUND, ENOENT},
		{B_PERMISSION_DENIED, EACCES},
		{B_TIMED_OUT, ETIMEDOUT},
		{B_IO_ERROR, EIO},
		{B_BAD_VALUE, EINVAL},
		{B_NO_MEMORY, ENOMEM},
		{B_ERROR, EIO},
		{BE_ENOSYS, ENOSYS},
		{BE_ECONNREFUSED, ECONNREFUSED},
		{BE_EHOSTUNREACH, EHOSTUNREACH},
		{B_IS_A_DIRECTORY, EISDIR},
		{static_cast<status_t>(0x80001234), EIO},
	};
	for (const auto& c : cases)
		EXPECT_EQ(status_to_errno(c.status), c.error) << c.status;
}

TEST(StatusErrno, StatRecordConverts)
{
	be_stat record = {};
	record.st_mode = 0100644;
	// Does not fit in 32 bits, so a size cut short on the way would show.
	record.st_size = 5LL << 30;
	record.st_nlink = 1;
	record.st_blksize = 65536;
	record.st_atime = 100;
	record.st_mtime = 200;
	record.st_ctime = 300;
	struct stat converted;
	convert_stat(record, 77, &converted);
	EXPECT_EQ(converted.st_ino, 77u);
	EXPECT_EQ(converted.st_mode, 0100644u);
	EXPECT_EQ(converted.st_size, 5LL << 30);
	EXPECT_EQ(converted.st_blocks, (5LL << 30) / 512);
	EXPECT_EQ(converted.st_blksize, 65536);
	EXPECT_EQ(converted.st_atime, 100);
	EXPECT_EQ(converted.st_mtime, 200);
	EXPECT_EQ(converted.st_ctime, 300);
}

TEST(StatusErrno, SizesFromTheServerAtTheirLimits)
{
	// The size is the server's number; blocks round up to whole 4 KiB
	// blocks (counted in units of 512 bytes) without overflowing, and a size
	// that is negative as a signed number shows as empty.
	const struct {
		uint64 size;
		off_t expectedSize;
		blkcnt_t expectedBlocks;
	} cases[] = {
		{0, 0, 0},
		{1, 1, 8},
		{512, 512, 8},
		{4096, 4096, 8},
		{4097, 4097, 16},
		{(1ULL << 31) - 1, (1LL << 31) - 1, 1LL << 22},
		{1ULL << 32, 1LL << 32, 1LL << 23},
		{(1ULL << 63) - 1, INT64_MAX, 1LL << 54},
		{~0ULL, 0, 0},
	};
	// For example 4097 needs two 4 KiB blocks, which are 16 units of 512. For 2^63 - 1 the rounded
	// size is 2^63, one more than a signed 64-bit number holds, yet its 2^54 units fit.
	for (const auto& c : cases) {
		be_stat record = {};
		record.st_mode = 0100644;
		record.st_size = static_cast<int64>(c.size);
		struct stat converted;
		convert_stat(record, 9, &converted);
		EXPECT_EQ(converted.st_size, c.expectedSize) << c.size;
		EXPECT_EQ(converted.st_blocks, c.expectedBlocks) << c.size;
	}
}
