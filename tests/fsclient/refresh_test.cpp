// Listings of a volume mounted with a refresh time: fetched again at their
// next use once the time has passed, against a share whose root changes.
#include "share_fixture.h"

#include <fcntl.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr bigtime_t kRefresh = 200000;

class Refresh : public TAddonTest {
protected:
	void SetUp() override
	{
		TAddonTest::SetUp();
		fShare.directories["/"] = {};
		fShare.files["/a"] = bytes(10, 'a');
		fShare.directories["/sub"] = {{31, 0100644, 1, "x"}};
		SetRoot({{11, 0100644, 10, "a"}, {12, 0100644, 5, "b"},
			{13, 040755, 0, "sub"}});
		fShare.answer = [this](TPeerConnection& connection,
							const peer_request& request,
							const std::string& path) {
			return request.command == 3 && path == "/"
				&& AnswerRoot(connection);
		};
		fPeer = std::make_unique<TScriptedPeer>(
			[this](TPeerConnection& c) { serve_share(c, fShare); });
		bytes block = mount_parameters(fPeer->Port(), fShare.login, 2000000,
			0x7f000001, 116);
		memcpy(block.data() + 108, &kRefresh, sizeof(kRefresh));
		ASSERT_EQ(B_OK, Mount(block));
	}

	void TearDown() override
	{
		Release();
		TAddonTest::TearDown();
		fPeer.reset();
	}

	void SetRoot(const std::vector<listing_entry>& entries, uint8 status = 0)
	{
		const std::lock_guard guard(fLock);
		fRoot = entries;
		fRootStatus = status;
	}

	// Holds the next answers to a listing of the root until Release.
	void Hold()
	{
		const std::lock_guard guard(fLock);
		fHeld = true;
	}

	void Release()
	{
		{
			const std::lock_guard guard(fLock);
			fHeld = false;
		}
		fReleased.notify_all();
	}

	bool AnswerRoot(TPeerConnection& connection)
	{
		std::unique_lock guard(fLock);
		fReleased.wait_for(guard, std::chrono::seconds(10),
			[this] { return !fHeld; });
		if (fRootStatus != 0)
			return connection.Reply(fRootStatus), true;
		connection.Reply(0, listing_payload(fRoot));
		return true;
	}

	size_t RootListings() const
	{
		size_t count = 0;
		for (const peer_request& request : fPeer->Requests(3))
			count += request.payload == bytes{'/'} ? 1 : 0;
		return count;
	}

	status_t WalkRoot(const char* name, vnode_id* vnid)
	{
		*vnid = -1;
		return Walk(Root(), name, vnid);
	}

	void PassRefreshTime() { snooze(kRefresh + 20000); }

	fake_share fShare;
	std::unique_ptr<TScriptedPeer> fPeer;
	std::mutex fLock;
	std::condition_variable fReleased;
	std::vector<listing_entry> fRoot;
	uint8 fRootStatus = 0;
	bool fHeld = false;
};

}  // namespace

// Within the refresh time a listing is served from the cache; after it,
// the next lookup fetches it again: a new name appears, a removed one is
// gone, a name kept with its inode keeps its id and shows its new size, and
// a name back with another inode is another node.
TEST_F(Refresh, ALookupAfterTheRefreshTimeSeesTheServersListing)
{
	vnode_id a = -1;
	vnode_id b = -1;
	ASSERT_EQ(B_OK, WalkRoot("a", &a));
	ASSERT_EQ(B_OK, WalkRoot("b", &b));
	EXPECT_EQ(1u, RootListings());

	SetRoot({{11, 0100644, 20, "a"}, {14, 0100644, 1, "b"},
		{15, 0100644, 3, "new"}});
	vnode_id id = -1;
	EXPECT_EQ(B_ENTRY_NOT_FOUND, WalkRoot("new", &id));
	EXPECT_EQ(1u, RootListings());

	PassRefreshTime();
	const struct {
		const char* name;
		status_t status;
	} cases[] = {
		{"new", B_OK},
		{"sub", B_ENTRY_NOT_FOUND},
		{"a", B_OK},
		{"b", B_OK},
	};
	for (const auto& test : cases)
		EXPECT_EQ(test.status, WalkRoot(test.name, &id)) << test.name;
	EXPECT_EQ(2u, RootListings());
	ASSERT_EQ(B_OK, WalkRoot("a", &id));
	EXPECT_EQ(a, id);
	EXPECT_EQ(20, Stat(Node(a)).st_size);
	ASSERT_EQ(B_OK, WalkRoot("b", &id));
	EXPECT_NE(b, id);
}

// A stat of a node after the refresh time fetches its folder again, as
// tail -f needs to see a file grow.
TEST_F(Refresh, AStatAfterTheRefreshTimeShowsTheNewSize)
{
	vnode_id a = -1;
	ASSERT_EQ(B_OK, WalkRoot("a", &a));
	SetRoot({{11, 0100644, 25, "a"}});
	EXPECT_EQ(10, Stat(Node(a)).st_size);
	PassRefreshTime();
	EXPECT_EQ(25, Stat(Node(a)).st_size);
	EXPECT_EQ(2u, RootListings());
}

TEST_F(Refresh, AFailedRefreshKeepsTheListingUntilTheNextRefreshTime)
{
	vnode_id a = -1;
	ASSERT_EQ(B_OK, WalkRoot("a", &a));
	SetRoot({}, 2);
	PassRefreshTime();
	ClearLines();
	vnode_id id = -1;
	EXPECT_EQ(B_OK, WalkRoot("a", &id));
	EXPECT_EQ(B_OK, WalkRoot("b", &id));
	EXPECT_EQ(2u, RootListings());
	ASSERT_EQ(1u, Lines().size());
	EXPECT_NE(std::string::npos, Lines()[0].find("NOT REFRESHED"));

	SetRoot({{11, 0100644, 10, "a"}});
	PassRefreshTime();
	EXPECT_EQ(B_ENTRY_NOT_FOUND, WalkRoot("b", &id));
	EXPECT_EQ(3u, RootListings());
}

TEST_F(Refresh, AnOpenCursorKeepsTheListingItStartedWith)
{
	void* cookie = nullptr;
	ASSERT_EQ(B_OK, addon_ops().opendir(Volume(), Root(), &cookie));
	SetRoot({{15, 0100644, 3, "new"}});
	PassRefreshTime();
	void* later = nullptr;
	ASSERT_EQ(B_OK, addon_ops().opendir(Volume(), Root(), &later));
	EXPECT_EQ((std::vector<std::string>{"a", "b", "sub"}),
		ReadAll(Root(), cookie));
	EXPECT_EQ(std::vector<std::string>{"new"}, ReadAll(Root(), later));
	for (void* open : {cookie, later}) {
		addon_ops().closedir(Volume(), Root(), open);
		addon_ops().free_dircookie(Volume(), Root(), open);
	}
}

// Opening a file re-reads its folder after the refresh time: a node whose
// name another file took opens (its path is what the server opens) and keeps
// what it knew; a node whose name is gone is refused.
TEST_F(Refresh, AnOpenSeesTheFileAsItsFolderListsItNow)
{
	vnode_id a = -1;
	vnode_id b = -1;
	vnode_id sub = -1;
	ASSERT_EQ(B_OK, WalkRoot("a", &a));
	ASSERT_EQ(B_OK, WalkRoot("b", &b));
	ASSERT_EQ(B_OK, WalkRoot("sub", &sub));
	SetRoot({{11, 0100644, 12, "a"}, {16, 0100644, 6, "b"}});
	PassRefreshTime();
	void* cookie = nullptr;
	EXPECT_EQ(B_ENTRY_NOT_FOUND,
		addon_ops().open(Volume(), Node(sub), O_RDONLY, &cookie));
	ASSERT_EQ(B_OK, addon_ops().open(Volume(), Node(b), O_RDONLY, &cookie));
	EXPECT_EQ(5, Stat(Node(b)).st_size);
	EXPECT_EQ(b, Stat(Node(b)).st_ino);
	addon_ops().free_cookie(Volume(), Node(b), cookie);
	ASSERT_EQ(B_OK, addon_ops().open(Volume(), Node(a), O_RDONLY, &cookie));
	EXPECT_EQ(12, Stat(Node(a)).st_size);

	// The server's file is 10 bytes: a read finds its end there, and the
	// folder is asked for again at its next use.
	bytes data(64);
	size_t length = data.size();
	EXPECT_EQ(B_OK,
		addon_ops().read(Volume(), Node(a), cookie, 0, data.data(), &length));
	EXPECT_EQ(10u, length);
	Stat(Node(a));
	EXPECT_EQ(3u, RootListings());
	addon_ops().close(Volume(), Node(a), cookie);
	addon_ops().free_cookie(Volume(), Node(a), cookie);
}

// While the root is being fetched again, lookups in it wait for that one
// fetch and lookups in another cached folder go on.
TEST_F(Refresh, AFetchHoldsUpOnlyTheThreadsThatNeedItsFolder)
{
	vnode_id id = -1;
	ASSERT_EQ(B_OK, WalkRoot("sub", &id));
	void* const sub = Node(id);
	PassRefreshTime();
	ASSERT_EQ(B_OK, Walk(sub, "x", &id));
	SetRoot({{11, 0100644, 10, "a"}, {13, 040755, 0, "sub"},
		{17, 0100644, 1, "c"}});
	Hold();
	std::vector<std::thread> walkers;
	std::vector<status_t> found(3, B_ERROR);
	for (size_t i = 0; i < found.size(); i++) {
		walkers.emplace_back([&, i] {
			vnode_id c = -1;
			found[i] = WalkRoot("c", &c);
		});
	}
	snooze(100000);
	// The root's fetch is held; the sub folder, fetched again just now,
	// answers at once.
	const bigtime_t start = system_time();
	EXPECT_EQ(B_OK, Walk(sub, "x", &id));
	EXPECT_LT(system_time() - start, 50000);
	Release();
	for (auto& walker : walkers)
		walker.join();
	for (const status_t status : found)
		EXPECT_EQ(B_OK, status);
	EXPECT_EQ(2u, RootListings());
}

namespace {

class SizeFromReads : public TShareTest {
protected:
	void Describe() override
	{
		fShare.directories["/"] = {{11, 0100644, 30, "shrunk"},
			{12, 0100644, 5, "grown"}};
		fShare.files["/shrunk"] = bytes(10, 's');
		fShare.files["/grown"] = bytes(9000, 'g');
	}
};

}  // namespace

// Without a refresh time the listing stays, yet a read that finds the file
// ending elsewhere than listed tells its size: the kernel is never left to
// cut new bytes at an old length.
TEST_F(SizeFromReads, AReadThatFindsTheEndElsewhereSetsTheSize)
{
	const struct {
		const char* path;
		size_t wanted;
		size_t read;
		int64 size;
	} cases[] = {
		{"/shrunk", 4096, 10, 10},
		{"/grown", 4096, 4096, 4096},
		{"/grown", 8192, 8192, 8192},
		{"/grown", 16384, 9000, 9000},
	};
	for (const auto& test : cases) {
		void* const node = Lookup(test.path);
		ASSERT_NE(nullptr, node);
		void* cookie = nullptr;
		ASSERT_EQ(B_OK, addon_ops().open(Volume(), node, O_RDONLY, &cookie));
		bytes data;
		EXPECT_EQ(B_OK, Read(node, cookie, 0, test.wanted, &data));
		EXPECT_EQ(test.read, data.size()) << test.path;
		EXPECT_EQ(test.size, Stat(node).st_size) << test.path;
		addon_ops().close(Volume(), node, cookie);
		addon_ops().free_cookie(Volume(), node, cookie);
	}
	EXPECT_EQ(1u, ListingsAsked().size());
}
