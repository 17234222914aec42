// The FUSE bridge against a small add-on of three files, with the replies
// caught instead of sent to a kernel.
#include "fuse_bridge.h"
#include "kernel_log.h"

#include <gtest/gtest.h>

#include <linux/fuse.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace fshost;

namespace {

// --- The add-on: a root (1) holding a (2), b (3) and c (4) ---

struct fake_volume {
	nspace_id nsid = 0;
	int openCursors = 0;
	int rewinds = 0;
	int openFiles = 0;
};

struct fake_node {
	vnode_id id;
};

const char* const kNames[] = {"a", "b", "c"};
constexpr int kEntries = 3;

fake_volume gVolume;
fake_node gRoot = {1};

int
fake_mount(nspace_id nsid, const char*, uint32, void*, size_t, void** data,
	vnode_id* root)
{
	gVolume = fake_volume();
	gVolume.nsid = nsid;
	*data = &gVolume;
	*root = 1;
	return new_vnode(nsid, 1, &gRoot);
}

int
fake_unmount(void*)
{
	return B_OK;
}

int
fake_read_vnode(void*, vnode_id id, char, void** node)
{
	*node = new fake_node{id};
	return B_OK;
}

int
fake_write_vnode(void*, void* node, char)
{
	if (node != &gRoot)
		delete static_cast<fake_node*>(node);
	return B_OK;
}

// Names that fail as a server away or slow would make them fail.
int
fake_walk(void*, void*, const char* name, char**, vnode_id* id)
{
	if (std::strcmp(name, "io") == 0)
		return B_IO_ERROR;
	if (std::strcmp(name, "slow") == 0)
		return B_TIMED_OUT;
	for (int i = 0; i < kEntries; i++) {
		if (std::strcmp(name, kNames[i]) == 0) {
			void* node = nullptr;
			if (get_vnode(gVolume.nsid, i + 2, &node) != B_OK)
				return B_BAD_VALUE;
			*id = i + 2;
			return B_OK;
		}
	}
	return B_ENTRY_NOT_FOUND;
}

// Runs in the middle of the next stat, as a request of another thread would.
std::function<void()> gDuringStat;

int
fake_rstat(void*, void* node, be_stat* st)
{
	if (gDuringStat)
		std::exchange(gDuringStat, nullptr)();
	const vnode_id id = static_cast<fake_node*>(node)->id;
	st->st_ino = id;
	st->st_mode = id == 1 ? 040755 : 0100640;
	st->st_size = id * 10;
	st->st_uid = 0;
	st->st_gid = 0;
	return B_OK;
}

int
fake_opendir(void*, void*, void** cookie)
{
	*cookie = new int(0);
	gVolume.openCursors++;
	return B_OK;
}

int
fake_closedir(void*, void*, void*)
{
	return B_OK;
}

int
fake_free_dircookie(void*, void*, void* cookie)
{
	delete static_cast<int*>(cookie);
	gVolume.openCursors--;
	return B_OK;
}

int
fake_rewinddir(void*, void*, void* cookie)
{
	*static_cast<int*>(cookie) = 0;
	gVolume.rewinds++;
	return B_OK;
}

int
fake_readdir(void*, void*, void* cookie, int32* num, be_dirent* entry, size_t)
{
	int& position = *static_cast<int*>(cookie);
	if (position >= kEntries) {
		*num = 0;
		return B_OK;
	}
	entry->d_ino = position + 2;
	std::strcpy(entry->d_name, kNames[position]);
	position++;
	*num = 1;
	return B_OK;
}

int
fake_open(void*, void*, int, void** cookie)
{
	*cookie = new int(0);
	gVolume.openFiles++;
	return B_OK;
}

int
fake_close(void*, void*, void*)
{
	return B_OK;
}

int
fake_free_cookie(void*, void*, void* cookie)
{
	delete static_cast<int*>(cookie);
	gVolume.openFiles--;
	return B_OK;
}

// Each file holds its size (ten times its id) of its letter, "a" for 2;
// while gShortReads is set, reads stop half way, as for a file that shrank
// on the server after it was listed.
bool gShortReads = false;

int
fake_read(void*, void* node, void*, int64 position, void* buffer,
	size_t* length)
{
	const vnode_id id = static_cast<fake_node*>(node)->id;
	const int64 size = (gShortReads ? 5 : 10) * id;
	const size_t left = position < size ? size - position : 0;
	*length = std::min(*length, left);
	std::memset(buffer, 'a' + id - 2, *length);
	return B_OK;
}

int
fake_rfsstat(void*, be_fs_info* info)
{
	info->flags = B_FS_IS_READONLY;
	info->block_size = 4096;
	return B_OK;
}

vnode_ops
full_ops()
{
	vnode_ops ops = {};
	ops.mount = fake_mount;
	ops.unmount = fake_unmount;
	ops.read_vnode = fake_read_vnode;
	ops.write_vnode = fake_write_vnode;
	ops.walk = fake_walk;
	ops.rstat = fake_rstat;
	ops.opendir = fake_opendir;
	ops.closedir = fake_closedir;
	ops.free_dircookie = fake_free_dircookie;
	ops.rewinddir = fake_rewinddir;
	ops.readdir = fake_readdir;
	ops.open = fake_open;
	ops.close = fake_close;
	ops.free_cookie = fake_free_cookie;
	ops.read = fake_read;
	ops.rfsstat = fake_rfsstat;
	return ops;
}

// --- The replies, caught ---

struct caught_replies {
	int error = -1;  // the last error reply; 0 for success
	int replies = 0;
	bool failNext =
		false;  // the next reply fails, as for an interrupted request
	fuse_entry_param entry = {};
	struct stat attributes = {};
	std::vector<char> buffer;
	std::vector<std::pair<fuse_ino_t, std::string>> stored;
	// Inodes and offsets of the invalidations.
	std::vector<std::pair<fuse_ino_t, off_t>> invalidated;
};

caught_replies gCaught;

int
finish()
{
	gCaught.replies++;
	if (gCaught.failNext) {
		gCaught.failNext = false;
		return -ENOENT;
	}
	return 0;
}

const fuse_replies kCaught = {
	[](fuse_req_t, int error) {
		gCaught.error = error;
		return finish();
	},
	[](fuse_req_t) { gCaught.replies++; },
	[](fuse_req_t, const fuse_entry_param* entry) {
		gCaught.error = 0;
		gCaught.entry = *entry;
		return finish();
	},
	[](fuse_req_t, const struct stat* attributes, double) {
		gCaught.error = 0;
		gCaught.attributes = *attributes;
		return finish();
	},
	[](fuse_req_t, const fuse_file_info*) {
		gCaught.error = 0;
		return finish();
	},
	[](fuse_req_t, const char* data, size_t size) {
		gCaught.error = 0;
		gCaught.buffer.assign(data, data + size);
		return finish();
	},
	[](fuse_req_t, const struct statvfs*) {
		gCaught.error = 0;
		return finish();
	},
	[](fuse_session*, fuse_ino_t inode, const char* data, size_t size) {
		gCaught.stored.push_back({inode, std::string(data, size)});
		return 0;
	},
	[](fuse_session*, fuse_ino_t inode, off_t offset, off_t) {
		gCaught.invalidated.push_back({inode, offset});
		return 0;
	},
};

struct listed {
	std::string name;
	off_t next;
};

std::vector<listed>
parse_listing(const std::vector<char>& buffer)
{
	std::vector<listed> entries;
	size_t offset = 0;
	while (offset + FUSE_NAME_OFFSET <= buffer.size()) {
		const auto* entry = reinterpret_cast<const fuse_dirent*>(
			buffer.data() + offset);
		entries.push_back({std::string(entry->name, entry->namelen),
			static_cast<off_t>(entry->off)});
		offset += FUSE_DIRENT_SIZE(entry);
	}
	return entries;
}

std::vector<listed>
parse_listing_plus(const std::vector<char>& buffer,
	std::vector<fuse_ino_t>* inodes)
{
	std::vector<listed> entries;
	size_t offset = 0;
	while (offset + FUSE_NAME_OFFSET_DIRENTPLUS <= buffer.size()) {
		const auto* entry = reinterpret_cast<const fuse_direntplus*>(
			buffer.data() + offset);
		entries.push_back(
			{std::string(entry->dirent.name, entry->dirent.namelen),
				static_cast<off_t>(entry->dirent.off)});
		inodes->push_back(entry->entry_out.nodeid);
		offset += FUSE_DIRENTPLUS_SIZE(entry);
	}
	return entries;
}

class FuseBridge : public testing::Test {
protected:
	void SetUp() override { Mount(full_ops()); }

	void Mount(const vnode_ops& ops)
	{
		fBridge.reset();
		fVolume.reset();
		fOps = ops;
		ASSERT_EQ(TKernelVolume::Mount(&fOps, nullptr, 0, &fVolume), B_OK);
		fBridge = std::make_unique<TFuseBridge>(fVolume.get(), fSettings,
			kCaught);
		gCaught = caught_replies();
		gShortReads = false;
	}

	int32 References(vnode_id id)
	{
		return fVolume->Nodes().CountReferences(id);
	}

	// A lookup that succeeds; the inode it answered.
	fuse_ino_t Lookup(const char* name)
	{
		fBridge->Lookup(fRequest, 1, name);
		EXPECT_EQ(gCaught.error, 0) << name;
		return gCaught.entry.ino;
	}

	std::vector<listed> ReadDir(fuse_file_info* info, off_t offset,
		size_t size = 4096, bool plus = false)
	{
		fBridge->ReadDir(fRequest, 1, size, offset, info, plus);
		EXPECT_EQ(gCaught.error, 0);
		return parse_listing(gCaught.buffer);
	}

	// A listing with attributes with room for one entry of a one-letter
	// name.
	std::vector<listed> ReadDirPlusOne(fuse_file_info* info, off_t offset,
		std::vector<fuse_ino_t>* inodes)
	{
		const size_t one = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET_DIRENTPLUS + 1);
		fBridge->ReadDir(fRequest, 1, one, offset, info, true);
		EXPECT_EQ(gCaught.error, 0);
		return parse_listing_plus(gCaught.buffer, inodes);
	}

	vnode_ops fOps;
	bridge_settings fSettings;
	std::unique_ptr<TKernelVolume> fVolume;
	std::unique_ptr<TFuseBridge> fBridge;
	int fRequestStorage = 0;
	fuse_req_t fRequest = reinterpret_cast<fuse_req_t>(&fRequestStorage);
};

}  // namespace

TEST_F(FuseBridge, UnknownInodesAreStaleAndMissingOperationsUnsupported)
{
	const struct {
		const char* what;
		std::function<void(vnode_ops&)> remove;
		std::function<void(TFuseBridge&, fuse_req_t)> request;
		int expected;
	} cases[] = {
		{"getattr of an unknown inode", {},
			[](TFuseBridge& b, fuse_req_t r) { b.GetAttr(r, 99); }, ESTALE},
		{"lookup in an unknown folder", {},
			[](TFuseBridge& b, fuse_req_t r) { b.Lookup(r, 99, "a"); }, ESTALE},
		{"opendir of an unknown inode", {},
			[](TFuseBridge& b, fuse_req_t r) {
				fuse_file_info info = {};
				b.OpenDir(r, 99, &info);
			},
			ESTALE},
		{"open of an unknown inode", {},
			[](TFuseBridge& b, fuse_req_t r) {
				fuse_file_info info = {};
				b.Open(r, 99, &info);
			},
			ESTALE},
		{"lookup without walk", [](vnode_ops& o) { o.walk = nullptr; },
			[](TFuseBridge& b, fuse_req_t r) { b.Lookup(r, 1, "a"); }, ENOSYS},
		{"getattr without rstat", [](vnode_ops& o) { o.rstat = nullptr; },
			[](TFuseBridge& b, fuse_req_t r) { b.GetAttr(r, 1); }, ENOSYS},
		{"opendir without readdir", [](vnode_ops& o) { o.readdir = nullptr; },
			[](TFuseBridge& b, fuse_req_t r) {
				fuse_file_info info = {};
				b.OpenDir(r, 1, &info);
			},
			ENOSYS},
		{"open without read", [](vnode_ops& o) { o.read = nullptr; },
			[](TFuseBridge& b, fuse_req_t r) {
				fuse_file_info info = {};
				b.Open(r, 1, &info);
			},
			ENOSYS},
		{"statfs without rfsstat", [](vnode_ops& o) { o.rfsstat = nullptr; },
			[](TFuseBridge& b, fuse_req_t r) { b.StatFs(r); }, ENOSYS},
		{"open for writing", {},
			[](TFuseBridge& b, fuse_req_t r) {
				fuse_file_info info = {};
				info.flags = O_RDWR;
				b.Open(r, 1, &info);
			},
			EROFS},
	};
	for (const auto& test : cases) {
		vnode_ops ops = full_ops();
		if (test.remove)
			test.remove(ops);
		Mount(ops);
		test.request(*fBridge, fRequest);
		EXPECT_EQ(gCaught.error, test.expected) << test.what;
		EXPECT_EQ(gCaught.replies, 1) << test.what;
	}
}

TEST_F(FuseBridge, LookupFailuresKeepTheirMeaning)
{
	const struct {
		const char* name;
		int expected;
	} cases[] = {
		{"io", EIO},
		{"slow", ETIMEDOUT},
	};
	for (const auto& test : cases) {
		fBridge->Lookup(fRequest, 1, test.name);
		EXPECT_EQ(gCaught.error, test.expected) << test.name;
	}
	EXPECT_EQ(fVolume->Nodes().CountNodes(), 1u);
}

// A name the listing lacks is a negative entry, kept as long as names are:
// for the mount's life without a refresh time, for that time with one.
TEST_F(FuseBridge, AMissingNameIsANegativeEntryForTheRefreshTime)
{
	for (const bigtime_t refresh : {bigtime_t(-1), bigtime_t(2500000)}) {
		fSettings.refresh = refresh;
		Mount(full_ops());
		fBridge->Lookup(fRequest, 1, "missing");
		EXPECT_EQ(gCaught.error, 0);
		EXPECT_EQ(gCaught.entry.ino, 0u);
		EXPECT_EQ(gCaught.entry.entry_timeout,
			refresh < 0 ? kCacheSeconds : 2.5);
		Lookup("a");
		EXPECT_EQ(gCaught.entry.attr_timeout,
			refresh < 0 ? kCacheSeconds : 2.5);
	}
	EXPECT_EQ(fVolume->Nodes().CountNodes(), 2u);
}

TEST_F(FuseBridge, OwnerAndGroupFromTheMountOptions)
{
	fSettings.uidGiven = true;
	fSettings.uid = 1234;
	fSettings.gidGiven = true;
	fSettings.gid = 567;
	Mount(full_ops());
	Lookup("a");
	EXPECT_EQ(gCaught.entry.attr.st_uid, 1234u);
	EXPECT_EQ(gCaught.entry.attr.st_gid, 567u);
	EXPECT_EQ(gCaught.entry.attr.st_mode, 0100640u);
}

TEST_F(FuseBridge, LookupsAndForgetsBalance)
{
	const fuse_ino_t a = Lookup("a");
	EXPECT_EQ(Lookup("a"), a);
	EXPECT_EQ(References(2), 2);

	// readdirplus hands out one lookup per entry it describes.
	fuse_file_info info = {};
	fBridge->OpenDir(fRequest, 1, &info);
	ASSERT_EQ(gCaught.error, 0);
	fBridge->ReadDir(fRequest, 1, 4096, 0, &info, true);
	ASSERT_EQ(gCaught.error, 0);
	EXPECT_EQ(References(2), 3);
	EXPECT_EQ(References(3), 1);
	EXPECT_EQ(References(4), 1);
	fBridge->ReleaseDir(fRequest, 1, &info);

	std::vector<std::string> lines;
	set_kernel_log_handler(
		[&lines](std::string_view line) { lines.emplace_back(line); });
	fBridge->Forget(fRequest, a, 3);
	// Node 4 was looked up once: a forget of five is reported.
	fuse_forget_data forgets[] = {{3, 1}, {4, 5}};
	fBridge->ForgetMulti(fRequest, 2, forgets);
	set_kernel_log_handler({});
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_NE(lines[0].find("FORGET of node 4 gave back 1 references of 5"),
		std::string::npos)
		<< lines[0];
	EXPECT_EQ(fVolume->Nodes().CountNodes(), 1u);
	EXPECT_EQ(References(1), 1);
	EXPECT_EQ(gVolume.openCursors, 0);
}

TEST_F(FuseBridge, ReferencesAreGivenBackWhenAReplyFails)
{
	gCaught.failNext = true;
	fBridge->Lookup(fRequest, 1, "b");
	EXPECT_EQ(fVolume->Nodes().Find(3), nullptr);

	fuse_file_info info = {};
	gCaught.failNext = true;
	fBridge->OpenDir(fRequest, 1, &info);
	EXPECT_EQ(gVolume.openCursors, 0);

	fBridge->OpenDir(fRequest, 1, &info);
	gCaught.failNext = true;
	fBridge->ReadDir(fRequest, 1, 4096, 0, &info, true);
	EXPECT_EQ(fVolume->Nodes().CountNodes(), 1u);
	fBridge->ReleaseDir(fRequest, 1, &info);
	EXPECT_EQ(gVolume.openCursors, 0);

	fuse_file_info file = {};
	gCaught.failNext = true;
	fBridge->Open(fRequest, Lookup("c"), &file);
	EXPECT_EQ(gVolume.openFiles, 0);
}

TEST_F(FuseBridge, SeekingBackwardsInAListingStartsItAgain)
{
	fuse_file_info info = {};
	fBridge->OpenDir(fRequest, 1, &info);
	ASSERT_EQ(gCaught.error, 0);
	// Room for one entry per reply.
	const size_t one = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + 1);
	std::vector<std::string> names;
	off_t offset = 0;
	for (int i = 0; i < kEntries + 1; i++) {
		const std::vector<listed> got = ReadDir(&info, offset, one);
		if (got.empty())
			break;
		ASSERT_EQ(got.size(), 1u);
		names.push_back(got[0].name);
		offset = got[0].next;
	}
	EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
	EXPECT_EQ(gVolume.rewinds, 0);

	const std::vector<listed> back = ReadDir(&info, 1);
	ASSERT_EQ(back.size(), 2u);
	EXPECT_EQ(back[0].name, "b");
	EXPECT_EQ(back[1].name, "c");
	EXPECT_EQ(gVolume.rewinds, 1);
	EXPECT_EQ(ReadDir(&info, 0).size(), 3u);
	fBridge->ReleaseDir(fRequest, 1, &info);
}

// After a reply with attributes the next entries are described ahead; they
// hold their references until a reply carries them, and give them back when
// the listing goes another way.
TEST_F(FuseBridge, EntriesDescribedAheadKeepTheListingAndItsReferences)
{
	fuse_file_info info = {};
	fBridge->OpenDir(fRequest, 1, &info);
	ASSERT_EQ(gCaught.error, 0);
	std::vector<fuse_ino_t> inodes;
	std::vector<std::string> names;
	off_t offset = 0;
	for (int i = 0; i < kEntries + 1; i++) {
		const std::vector<listed> got = ReadDirPlusOne(&info, offset, &inodes);
		if (got.empty())
			break;
		ASSERT_EQ(got.size(), 1u);
		names.push_back(got[0].name);
		offset = got[0].next;
		// The kernel's reference on what it got, and the one on the entry
		// described ahead.
		EXPECT_EQ(References(static_cast<vnode_id>(inodes.back())), 1);
		if (i + 1 < kEntries) {
			EXPECT_EQ(References(static_cast<vnode_id>(inodes.back()) + 1), 1);
		}
	}
	EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
	EXPECT_EQ(inodes, (std::vector<fuse_ino_t>{2, 3, 4}));
	EXPECT_EQ(gVolume.rewinds, 0);
	fBridge->ReleaseDir(fRequest, 1, &info);
	EXPECT_EQ(fVolume->Nodes().CountNodes(), 4u);

	// The kernel switches to plain listings after one entry: the entry
	// described ahead comes without attributes and its reference goes back.
	for (const fuse_ino_t inode : inodes)
		fBridge->Forget(fRequest, inode, 1);
	ASSERT_EQ(fVolume->Nodes().CountNodes(), 1u);
	fBridge->OpenDir(fRequest, 1, &info);
	inodes.clear();
	ASSERT_EQ(ReadDirPlusOne(&info, 0, &inodes).size(), 1u);
	const std::vector<listed> rest = ReadDir(&info, 1);
	ASSERT_EQ(rest.size(), 2u);
	EXPECT_EQ(rest[0].name, "b");
	EXPECT_EQ(rest[1].name, "c");
	EXPECT_EQ(fVolume->Nodes().Find(3), nullptr);
	EXPECT_EQ(gVolume.rewinds, 0);

	fBridge->ReleaseDir(fRequest, 1, &info);

	// An entry that a plain request took the attributes off but had no room
	// for goes out later without a node, as it holds no reference.
	fBridge->OpenDir(fRequest, 1, &info);
	ASSERT_EQ(ReadDirPlusOne(&info, 0, &inodes).size(), 1u);
	EXPECT_TRUE(ReadDir(&info, 1, 8).empty());
	inodes.clear();
	const std::vector<listed> bare = ReadDirPlusOne(&info, 1, &inodes);
	ASSERT_EQ(bare.size(), 1u);
	EXPECT_EQ(bare[0].name, "b");
	EXPECT_EQ(inodes, (std::vector<fuse_ino_t>{0}));
	EXPECT_EQ(fVolume->Nodes().Find(3), nullptr);
	fBridge->ReleaseDir(fRequest, 1, &info);
	fBridge->Forget(fRequest, 2, 1);
	fBridge->Forget(fRequest, 4, 1);

	// Back to the start with an entry described ahead: the listing starts
	// again, and a release gives the ahead entry's reference back.
	fBridge->OpenDir(fRequest, 1, &info);
	ASSERT_EQ(ReadDirPlusOne(&info, 0, &inodes).size(), 1u);
	EXPECT_EQ(References(3), 1);
	ASSERT_EQ(ReadDir(&info, 0).size(), 3u);
	EXPECT_EQ(fVolume->Nodes().Find(3), nullptr);
	EXPECT_EQ(gVolume.rewinds, 1);
	const std::vector<listed> second = ReadDirPlusOne(&info, 1, &inodes);
	ASSERT_EQ(second.size(), 1u);
	EXPECT_EQ(second[0].name, "b");
	EXPECT_EQ(References(4), 1);
	fBridge->ReleaseDir(fRequest, 1, &info);
	EXPECT_EQ(References(2), 2);
	EXPECT_EQ(References(3), 1);
	EXPECT_EQ(fVolume->Nodes().Find(4), nullptr);
	EXPECT_EQ(gVolume.openCursors, 0);
}

// The kernel may forget a node while another of its requests still works on
// it; the record must outlive that request, and go with the last reference.
TEST_F(FuseBridge, AForgetNeverFreesANodeARequestIsUsing)
{
	const fuse_ino_t a = Lookup("a");
	gDuringStat = [&] { fBridge->Forget(fRequest, a, 1); };
	fBridge->GetAttr(fRequest, a);
	EXPECT_EQ(gCaught.error, 0);
	EXPECT_EQ(gCaught.attributes.st_ino, 2u);
	EXPECT_EQ(fVolume->Nodes().Find(2), nullptr);

	// An open file and an open directory keep their nodes until released.
	const fuse_ino_t b = Lookup("b");
	fuse_file_info file = {};
	file.flags = O_RDONLY;
	fBridge->Open(fRequest, b, &file);
	ASSERT_EQ(gCaught.error, 0);
	fBridge->Forget(fRequest, b, 1);
	EXPECT_NE(fVolume->Nodes().Find(3), nullptr);
	fBridge->Read(fRequest, b, 100, 0, &file);
	EXPECT_EQ(gCaught.error, 0);
	fBridge->Release(fRequest, &file);
	EXPECT_EQ(fVolume->Nodes().Find(3), nullptr);

	const fuse_ino_t c = Lookup("c");
	fuse_file_info dir = {};
	fBridge->OpenDir(fRequest, c, &dir);
	ASSERT_EQ(gCaught.error, 0);
	fBridge->Forget(fRequest, c, 1);
	EXPECT_NE(fVolume->Nodes().Find(4), nullptr);
	fBridge->ReleaseDir(fRequest, c, &dir);
	EXPECT_EQ(fVolume->Nodes().Find(4), nullptr);
	EXPECT_EQ(fVolume->Nodes().CountNodes(), 1u);
}

// A small file's contents go to the kernel's cache with the answer to its
// first open, once for as long as the kernel knows the inode.
TEST_F(FuseBridge, ASmallFileIsCachedWhenItIsFirstOpened)
{
	// Whether the open read past the kernel's cache.
	const auto open_and_release = [&](fuse_ino_t inode, int flags) {
		fuse_file_info file = {};
		file.flags = flags;
		fBridge->Open(fRequest, inode, &file);
		EXPECT_EQ(gCaught.error, 0);
		EXPECT_EQ(file.keep_cache, 1u);
		fBridge->Release(fRequest, &file);
		return file.direct_io != 0;
	};
	const fuse_ino_t b = Lookup("b");
	open_and_release(b, O_RDONLY);
	ASSERT_EQ(gCaught.stored.size(), 1u);
	EXPECT_EQ(gCaught.stored[0].first, b);
	EXPECT_EQ(gCaught.stored[0].second, std::string(30, 'b'));

	open_and_release(b, O_RDONLY);
	EXPECT_EQ(gCaught.stored.size(), 1u);

	// A forget of one of two lookups leaves the kernel the inode and its
	// cache; one of every lookup takes both.
	Lookup("b");
	fBridge->Forget(fRequest, b, 1);
	open_and_release(b, O_RDONLY);
	EXPECT_EQ(gCaught.stored.size(), 1u);
	fBridge->Forget(fRequest, b, 1);
	open_and_release(Lookup("b"), O_RDONLY);
	EXPECT_EQ(gCaught.stored.size(), 2u);

	// Reads that bypass the cache store nothing. A file shorter than it was
	// listed is not stored either: the kernel's attributes of it are
	// dropped, and the open reads straight from the server.
	const fuse_ino_t c = Lookup("c");
	open_and_release(c, O_RDONLY | O_DIRECT);
	EXPECT_EQ(gCaught.stored.size(), 2u);
	gShortReads = true;
	EXPECT_TRUE(open_and_release(c, O_RDONLY));
	EXPECT_EQ(gCaught.stored.size(), 2u);
	ASSERT_EQ(gCaught.invalidated.size(), 1u);
	EXPECT_EQ(gCaught.invalidated[0], std::make_pair(c, off_t(-1)));
	EXPECT_EQ(gVolume.openFiles, 0);
}
