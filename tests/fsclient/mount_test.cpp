/*
 * Mounts volumes against a scripted peer and checks the parameter block, the login, the volume
 * information and the unmount. A good mount opens two connections and sends the login id on each.
 * Bad blocks must fail before any connection is made, which the tests prove by counting the peer's
 * connections. Some tests use a second peer that accepts any login, to look at the volume name or
 * at closing alone.
 */
#include "addon_fixture.h"

#include <module_registry.h>

#include <cstring>
#include <thread>

namespace {

// The id is user, password and share, parted by "@".
const char kLogin[] = "user@secret@share";

peer_script
share_script(const fake_share& share)
{
	// The script keeps a reference, so the share must outlive the peer that runs it.
	return [&share](
			   TPeerConnection& connection) { serve_share(connection, share); };
}

class VolumeMount : public TAddonTest {
protected:
	// Declared before fPeer, whose script refers to it: members are destroyed in reverse order, so
	// the peer goes first.
	fake_share fShare;
	TScriptedPeer fPeer{share_script(fShare)};
};

TEST_F(VolumeMount, ParameterBlockLength)
{
	struct length_case {
		size_t length;
		status_t expected;
	};
	// The block needs 108 bytes: 107 is refused, and a longer one is accepted. The buffer is 200
	// bytes in every round and only the length passed changes.
	const length_case cases[] = {
		{0, B_BAD_VALUE},
		{107, B_BAD_VALUE},
		{108, B_OK},
		{200, B_OK},
	};
	for (const length_case& test : cases) {
		const bytes block = mount_parameters(fPeer.Port(), kLogin, 2000000,
			0x7f000001, 200);
		EXPECT_EQ(test.expected,
			fshost::TKernelVolume::Mount(&addon_ops(), block.data(),
				test.length, &fVolume))
			<< "length " << test.length;
		Unmount();
	}
	EXPECT_EQ(B_BAD_VALUE,
		fshost::TKernelVolume::Mount(&addon_ops(), nullptr, 108, &fVolume));
	// Two mounts, two connections each.
	EXPECT_EQ(4, fPeer.CountConnections());
}

TEST_F(VolumeMount, BytesAfterTheBlockAreIgnored)
{
	bytes block = mount_parameters(fPeer.Port(), kLogin, 2000000, 0x7f000001,
		200);
	// 108 + 92 = 200, so everything behind the block is overwritten and the login must still
	// arrive unchanged.
	memset(block.data() + 108, 'x', 92);
	ASSERT_EQ(B_OK, Mount(block));
	const std::vector<peer_request> logins = fPeer.Requests(0);
	ASSERT_EQ(2u, logins.size());
	EXPECT_EQ(bytes(kLogin, kLogin + strlen(kLogin)), logins[0].payload);
}

TEST_F(VolumeMount, RefusesALoginIdBeforeConnecting)
{
	struct id_case {
		const char* what;
		bytes id;
	};
	const id_case cases[] = {
		{"no NUL among its 68 bytes", bytes(68, 'a')},
		{"one @", bytes{'u', '@', 'p', 0}},
		{"no @", bytes{'s', 0}},
	};
	for (const id_case& test : cases) {
		bytes block = mount_parameters(fPeer.Port(), "");
		// The id field starts at offset 40 and has 68 bytes, ending at 108. The first case fills
		// it without a NUL; the others overwrite just its start, with their own NUL.
		memcpy(block.data() + 40, test.id.data(), test.id.size());
		EXPECT_EQ(B_BAD_VALUE, Mount(block)) << test.what;
	}
	EXPECT_EQ(0, fPeer.CountConnections());
}

TEST_F(VolumeMount, LogsInTwoConnectionsWithTheId)
{
	ASSERT_EQ(B_OK, MountShare(fPeer.Port()));
	EXPECT_EQ(2, fPeer.CountConnections());
	const std::vector<peer_request> requests = fPeer.Requests();
	ASSERT_EQ(2u, requests.size());
	for (const peer_request& login : requests) {
		EXPECT_EQ(0, login.command);
		EXPECT_EQ(bytes(kLogin, kLogin + strlen(kLogin)), login.payload);
	}
	EXPECT_EQ(1, fVolume->Root());
	EXPECT_NE(nullptr, Root());
	EXPECT_TRUE(Lines().empty());
}

TEST_F(VolumeMount, WrongPasswordIsPermissionDenied)
{
	EXPECT_EQ(B_PERMISSION_DENIED,
		MountShare(fPeer.Port(), "user@wrong@share"));
	EXPECT_EQ(nullptr, fVolume);
}

TEST_F(VolumeMount, ThreeSeparatorsAreRefusedByTheServer)
{
	// An id with more than two separators passes the local check, so the refusal is the server's
	// B_PERMISSION_DENIED and not B_BAD_VALUE.
	EXPECT_EQ(B_PERMISSION_DENIED,
		MountShare(fPeer.Port(), "user@secret@share@x"));
}

TEST_F(VolumeMount, NoServerListening)
{
	const bigtime_t start = system_time();
	const status_t result = MountShare(static_cast<uint16>(free_port()), kLogin,
		500000);
	// Any of these three errors is accepted for a port without a listener, but the answer must
	// come within three seconds, as system_time() counts microseconds.
	EXPECT_TRUE(result == BE_ECONNREFUSED || result == B_TIMED_OUT
		|| result == B_IO_ERROR)
		<< result;
	EXPECT_LT(system_time() - start, 3000000);
}

TEST_F(VolumeMount, MissingEndpointModule)
{
	ASSERT_EQ(B_OK, fshost::unregister_module(BONE_ENDPOINT_MODULE_NAME));
	const status_t result = MountShare(fPeer.Port());
	// The module is registered again before the result is checked, as other mounts need it.
	fshost::register_module(&fshost::tcp_endpoint_module()->info);
	EXPECT_EQ(BE_ENOSYS, result);
	EXPECT_EQ(0, fPeer.CountConnections());
}

TEST_F(VolumeMount, VolumeInformation)
{
	ASSERT_EQ(B_OK, MountShare(fPeer.Port()));
	be_fs_info info;
	// The pattern makes untouched fields visible: dev must still read 0x55555555 afterwards.
	memset(&info, 0x55, sizeof(info));
	ASSERT_EQ(B_OK, addon_ops().rfsstat(Volume(), &info));
	EXPECT_EQ(9u, info.flags);
	EXPECT_EQ(4096, info.block_size);
	EXPECT_EQ(65536, info.io_size);
	EXPECT_EQ(0, info.total_blocks);
	EXPECT_EQ(0, info.free_blocks);
	EXPECT_STREQ("", info.device_name);
	EXPECT_STREQ("127.0.0.1_share", info.volume_name);
	EXPECT_STREQ("tamsel", info.fsh_name);
	EXPECT_EQ(0x55555555, info.dev);  // not written

	EXPECT_EQ(B_OK, addon_ops().wfsstat(Volume(), &info, 0));
	EXPECT_EQ(B_BAD_VALUE, addon_ops().wfsstat(Volume(), nullptr, 0));
}

TEST(MountName, TakesEverythingAfterTheSecondSeparator)
{
	// A peer that accepts any login, so the name can be read back.
	TScriptedPeer peer([](TPeerConnection& connection) {
		connection.AcceptLogin();
		// Holds the connection open while the test reads the volume name.
		connection.WaitForClose();
	});
	// There is no fixture here, so the test has to unmount the volume itself.
	std::unique_ptr<fshost::TKernelVolume> volume;
	const bytes loopback = mount_parameters(peer.Port(), "u@p@music@x");
	ASSERT_EQ(B_OK,
		fshost::TKernelVolume::Mount(&addon_ops(), loopback.data(),
			loopback.size(), &volume));
	be_fs_info info;
	ASSERT_EQ(B_OK, addon_ops().rfsstat(volume->Volume(), &info));
	EXPECT_STREQ("127.0.0.1_music@x", info.volume_name);
	volume->Unmount();
}

TEST_F(VolumeMount, UnmountClosesBothConnections)
{
	// Declared before the peer, whose script refers to it, so it is destroyed after the peer.
	std::atomic<int> closed{0};
	TScriptedPeer peer([&closed](TPeerConnection& connection) {
		connection.AcceptLogin();
		if (connection.WaitForClose())
			closed++;
	});
	ASSERT_EQ(B_OK, MountShare(peer.Port()));
	Unmount();
	// The peer notices the close on its own time, so the test polls for up to 200 * 10 ms, two
	// seconds.
	for (int i = 0; i < 200 && closed.load() < 2; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	EXPECT_EQ(2, closed.load());
}

TEST_F(VolumeMount, RootTimesAreTheLatestMountsTime)
{
	ASSERT_EQ(B_OK, MountShare(fPeer.Port()));
	// Times are whole seconds, so a pause of 1.1 seconds gives the second mount a later one. The
	// equal times below then show that the first volume's root follows the latest mount.
	std::this_thread::sleep_for(std::chrono::milliseconds(1100));
	std::unique_ptr<fshost::TKernelVolume> second;
	const bytes block = mount_parameters(fPeer.Port(), kLogin);
	ASSERT_EQ(B_OK,
		fshost::TKernelVolume::Mount(&addon_ops(), block.data(), block.size(),
			&second));
	const time_t after = time(nullptr);

	be_stat first;
	ASSERT_EQ(B_OK, addon_ops().rstat(Volume(), Root(), &first));
	be_stat other;
	ASSERT_EQ(B_OK,
		addon_ops().rstat(second->Volume(), second->Nodes().Find(1), &other));
	EXPECT_EQ(first.st_mtime, other.st_mtime);
	EXPECT_LE(after - 1, first.st_mtime);
	second->Unmount();
}

}  // namespace
