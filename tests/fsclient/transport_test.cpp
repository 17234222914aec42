/*
 * Mounts the add-on against scripted servers on loopback and checks how its transport copes with
 * trouble, from making an endpoint to reading a series of replies. The first part swaps the host's
 * endpoint module for a copy with four replaced functions; the others send chosen bytes from the
 * peer. Results are judged by the returned status, the captured error lines and the number of
 * connections the peer accepted. A mount makes two connections: index 0 carries the listings, and
 * a replacement for it shows up as index 2, the third.
 */
#include "addon_fixture.h"

#include <module_registry.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <regex>
#include <thread>

namespace {

const std::string kPrefix = "\033[34mtamsel:\033[m";
const char kLogin[] = "user@secret@share";

// Error lines have three spaces between the prefix and the text.
std::string
line(const std::string& text)
{
	return kPrefix + "   " + text + "\n";
}

// The count is what was read away after a broken header: 20 when 20 bytes follow it, 0 when the
// stream has already ended.
std::string
dropped(int count)
{
	return line("ERROR RECOVERY. DROPPED " + std::to_string(count) + " BYTES.");
}

// ---------------------------------------------------------------------------
// Connection set-up through an endpoint module whose answers can be bent.

struct module_faults {
	bool openFails = false;
	bool nonBlockingRefused = false;
	bool blockingRefused = false;
	bool overrideConnect = false;
	// Read only while overrideConnect is set, so a case has to set both.
	status_t connectResult = B_OK;
	std::atomic<int> opened{0};
	std::atomic<int> freed{0};
};

// The module's functions are plain function pointers without a context argument, so their switches
// and counters have to be global.
module_faults sFaults;
bone_endpoint_module_info sFaultyModule;

status_t
faulty_open(bone_endpoint** handle, int32 family, int32 type, int32 protocol)
{
	// Fails before counting: no endpoint exists then, and nothing will be freed to match it.
	if (sFaults.openFails)
		return B_NO_MORE_FDS;
	sFaults.opened++;
	return fshost::tcp_endpoint_module()->open(handle, family, type, protocol);
}

status_t
faulty_free(bone_endpoint* handle)
{
	sFaults.freed++;
	return fshost::tcp_endpoint_module()->free(handle);
}

status_t
faulty_setsockopt(bone_endpoint* handle, int32 level, int32 option,
	const void* value, int32 length)
{
	// The switch is told apart by its value alone, whatever the level and option: 1 turns
	// non-blocking mode on, 0 turns it off again. Other values pass through to the real module.
	int32 on = 0;
	memcpy(&on, value, sizeof(on));
	if ((on == 1 && sFaults.nonBlockingRefused)
		|| (on == 0 && sFaults.blockingRefused))
		return B_ERROR;
	return fshost::tcp_endpoint_module()->setsockopt(handle, level, option,
		value, length);
}

status_t
faulty_connect(bone_endpoint* handle, const bone_sockaddr_in* address,
	int32 length)
{
	// The real connect runs even when its result is replaced. That is why a mount told "in
	// progress" or "already connected" can still go on to log in over a working socket.
	const status_t real = fshost::tcp_endpoint_module()->connect(handle,
		address, length);
	return sFaults.overrideConnect ? sFaults.connectResult : real;
}

class ConnectionSetUp : public TAddonTest {
protected:
	void SetUp() override
	{
		TAddonTest::SetUp();
		// The faults outlive a test, so each one starts by clearing them. connectResult may keep
		// its old value, as nothing reads it without overrideConnect.
		sFaults.openFails = sFaults.nonBlockingRefused = false;
		sFaults.blockingRefused = sFaults.overrideConnect = false;
		sFaults.opened = 0;
		sFaults.freed = 0;
		// Copying the whole table first keeps the remaining functions real; only the four assigned
		// below are bent. The copy must be registered before a test mounts.
		sFaultyModule = *fshost::tcp_endpoint_module();
		sFaultyModule.open = faulty_open;
		sFaultyModule.free = faulty_free;
		sFaultyModule.setsockopt = faulty_setsockopt;
		sFaultyModule.connect = faulty_connect;
		fshost::register_module(&sFaultyModule.info);
	}

	void TearDown() override
	{
		// The base class tears down while the bent module is still registered; afterwards the real
		// one is put back for the tests that follow.
		TAddonTest::TearDown();
		fshost::register_module(&fshost::tcp_endpoint_module()->info);
	}

	fake_share fShare;
	// Declared after fShare and so destroyed before it, because the script reads the share from
	// the peer's threads.
	TScriptedPeer fPeer{[this](TPeerConnection& c) { serve_share(c, fShare); }};
};

TEST_F(ConnectionSetUp, EndpointModuleAnswers)
{
	struct fault_case {
		const char* what;
		std::function<void()> bend;
		status_t expected;
	};
	const fault_case cases[] = {
		// The module's reason, not a missing module.
		{"no endpoint", [] { sFaults.openFails = true; }, B_NO_MORE_FDS},
		{"non-blocking refused", [] { sFaults.nonBlockingRefused = true; },
			B_ERROR},
		{"blocking refused", [] { sFaults.blockingRefused = true; },
			B_IO_ERROR},
		{"connect in progress",
			[] {
				sFaults.overrideConnect = true;
				sFaults.connectResult = BE_EINPROGRESS;
			},
			B_OK},
		{"connect already",
			[] {
				sFaults.overrideConnect = true;
				sFaults.connectResult = BE_EALREADY;
			},
			B_OK},
		{"connect is connected",
			[] {
				sFaults.overrideConnect = true;
				sFaults.connectResult = BE_EISCONN;
			},
			B_OK},
		// Connect failures as the system gave them.
		{"connect times out",
			[] {
				sFaults.overrideConnect = true;
				sFaults.connectResult = B_TIMED_OUT;
			},
			B_TIMED_OUT},
		{"network unreachable",
			[] {
				sFaults.overrideConnect = true;
				sFaults.connectResult = BE_ENETUNREACH;
			},
			BE_ENETUNREACH},
	};
	for (const fault_case& test : cases) {
		sFaults.openFails = sFaults.nonBlockingRefused = false;
		sFaults.blockingRefused = sFaults.overrideConnect = false;
		test.bend();
		EXPECT_EQ(test.expected, MountShare(fPeer.Port())) << test.what;
		// Has to come before the checks below, since a mount that succeeded still holds its
		// endpoints and the module. The two counters run on over all cases, which does no harm as
		// only their equality matters.
		Unmount();
		// Every endpoint made was released again.
		EXPECT_EQ(sFaults.opened.load(), sFaults.freed.load()) << test.what;
		EXPECT_EQ(0,
			fshost::count_module_references(BONE_ENDPOINT_MODULE_NAME));
	}
	EXPECT_TRUE(Lines().empty());
}

// ---------------------------------------------------------------------------
// The greeting and login exchange against scripted peers.

class Handshake : public TAddonTest {};

TEST_F(Handshake, GreetingAndLoginReplies)
{
	struct handshake_case {
		const char* what;
		uint8 greetingStatus;
		uint8 loginStatus;
		status_t expected;
	};
	const handshake_case cases[] = {
		{"accepted", 0, 0, B_OK},
		{"greeting with an error status", 1, 0, B_IO_ERROR},
		{"login refused", 0, 13, B_PERMISSION_DENIED},
		{"login failed otherwise", 0, 2, B_IO_ERROR},
	};
	for (const handshake_case& test : cases) {
		TScriptedPeer peer([&test](TPeerConnection& connection) {
			peer_request login;
			// After a greeting with an error status the client sends no login, so the read gives
			// up after a second at the latest and no reply goes out.
			if (connection.Greet(test.greetingStatus)
				&& connection.ReadRequest(&login, 1000))
				connection.Reply(test.loginStatus);
			// Keeps the socket open until the client lets go, so that the client's verdict comes
			// from the status byte and not from a closed stream.
			connection.WaitForClose();
		});
		EXPECT_EQ(test.expected, MountShare(peer.Port())) << test.what;
		Unmount();
	}
	EXPECT_TRUE(Lines().empty());
}

TEST_F(Handshake, HeaderArrivingByteByByteIsAssembled)
{
	// Each byte comes within the time-out, the whole header does not.
	TScriptedPeer peer([](TPeerConnection& connection) {
		const char text[] = "tamseld1.00";
		const bytes greeting = reply_frame(0, bytes(text, text + 11));
		// Twelve header bytes with pauses of 40 ms take over 400 ms, longer than the mount's
		// time-out of 300 ms. The mount succeeds only if the time-out is counted anew as bytes
		// arrive.
		connection.SendSlowly(bytes(greeting.begin(), greeting.begin() + 12),
			40);
		connection.SendRaw(bytes(greeting.begin() + 12, greeting.end()));
		peer_request login;
		if (connection.ReadRequest(&login))
			connection.Reply(0);
		connection.WaitForClose();
	});
	EXPECT_EQ(B_OK, MountShare(peer.Port(), kLogin, 300000));
	EXPECT_TRUE(Lines().empty());
}

TEST_F(Handshake, SilentServerTimesOut)
{
	TScriptedPeer peer(
		[](TPeerConnection& connection) { connection.WaitForClose(); });
	const bigtime_t start = system_time();
	EXPECT_EQ(B_TIMED_OUT, MountShare(peer.Port(), kLogin, 300000));
	const bigtime_t took = system_time() - start;
	// The lower bound shows that the full 0.3 seconds were waited; the upper one is wide, to allow
	// for a slow machine.
	EXPECT_GE(took, 300000);
	EXPECT_LT(took, 3000000);
	EXPECT_TRUE(Lines().empty());
}

TEST_F(Handshake, TimeOutAtItsLimits)
{
	struct timeout_case {
		bigtime_t timeout;
		status_t expected;
	};
	// No time-out at all fails every exchange; the longest one waits as long
	// as it takes instead of running past the end of the clock.
	const timeout_case cases[] = {
		{0, B_TIMED_OUT},
		{-1, B_TIMED_OUT},
		{std::numeric_limits<bigtime_t>::max(), B_OK},
	};
	fake_share share;
	TScriptedPeer peer([&share](TPeerConnection& c) { serve_share(c, share); });
	for (const timeout_case& test : cases) {
		EXPECT_EQ(test.expected, MountShare(peer.Port(), kLogin, test.timeout))
			<< test.timeout;
		Unmount();
	}
}

TEST_F(Handshake, ServerClosingAtOnceIsABrokenHeader)
{
	TScriptedPeer peer([](TPeerConnection&) {});
	EXPECT_EQ(B_IO_ERROR, MountShare(peer.Port()));
	// The number names the step that failed, as the tests below show: 1 is a header cut short, 2 a
	// header with wrong contents, 3 a payload cut short, 4 data that does not decompress.
	EXPECT_EQ((std::vector<std::string>{dropped(0), line("EIO 1")}), Lines());
}

TEST_F(Handshake, AnIdleConnectionClosedByTheServerIsMadeAgain)
{
	// As after a restart of the server: the main connection is gone when the
	// next request comes.
	fake_share share;
	share.directories["/"] = {{10, 0100644, 5, "a"}};
	TScriptedPeer peer([&share](TPeerConnection& c) {
		if (c.Index() == 0) {
			c.AcceptLogin();
			c.Close();
			return;
		}
		serve_share(c, share);
	});
	ASSERT_EQ(B_OK, MountShare(peer.Port()));
	// Makes sure that the server's side has ended before the next request; otherwise the listing
	// could race with the close.
	ASSERT_TRUE(peer.WaitForEnded(1, 5000));
	// The request that finds it dead is sent again on a new connection.
	void* cookie = nullptr;
	ASSERT_EQ(B_OK, addon_ops().opendir(Volume(), Root(), &cookie));
	EXPECT_EQ(std::vector<std::string>{"a"}, ReadAll(Root(), cookie));
	addon_ops().free_dircookie(Volume(), Root(), cookie);
	EXPECT_EQ(3, peer.CountConnections());
}

// ---------------------------------------------------------------------------
// Replies to a listing request: the first request after the mount. Each
// script answers the root's listing with its own bytes; later connections
// and requests are served properly.

class ListingReply : public TAddonTest {
protected:
	// Mounts against a peer whose main connection answers the first listing
	// with `broken`, then goes on serving the share.
	void Start(std::function<void(TPeerConnection&)> broken)
	{
		// The script and the share are filled in before the peer exists, because its threads read
		// them as soon as a connection comes in.
		fBroken = std::move(broken);
		fShare.directories["/"] = {{10, 0100644, 5, "a"}};
		fShare.directories["/d"] = {{20, 0100644, 5, "b"}};
		fPeer = std::make_unique<TScriptedPeer>([this](TPeerConnection& c) {
			if (c.Index() != 0) {
				serve_share(c, fShare);
				return;
			}
			peer_request request;
			if (!c.AcceptLogin() || !c.ReadRequest(&request))
				return;
			fBroken(c);
			// Needed by the tests that expect the same connection to serve on; if the client has
			// dropped it, the loop ends at its first read.
			serve_share_after_login(c);
		});
		// A failed assertion leaves only this helper, not the test that called it. The time-out of
		// 0.4 seconds is what the late-reply test outwaits.
		ASSERT_EQ(B_OK, MountShare(fPeer->Port(), kLogin, 400000));
		ClearLines();
	}

	// The rest of serve_share, for a connection that has logged in.
	void serve_share_after_login(TPeerConnection& c)
	{
		// Knows listings only: any payload is taken as a path, and an unknown one gets status 2.
		peer_request request;
		while (c.ReadRequest(&request, 10000)) {
			const std::string path(request.payload.begin(),
				request.payload.end());
			const auto found = fShare.directories.find(path);
			if (found == fShare.directories.end())
				c.Reply(2);
			else
				c.Reply(0, listing_payload(found->second));
		}
	}

	status_t OpenRoot(void** cookie)
	{
		return addon_ops().opendir(Volume(), Root(), cookie);
	}

	// Lists the root again and reports what was read; the cursor is released.
	std::vector<std::string> ListRoot(status_t* result)
	{
		void* cookie = nullptr;
		*result = OpenRoot(&cookie);
		std::vector<std::string> names;
		// When opendir fails there is no cursor to read or release, and the list stays empty.
		if (*result == B_OK) {
			names = ReadAll(Root(), cookie);
			addon_ops().closedir(Volume(), Root(), cookie);
			addon_ops().free_dircookie(Volume(), Root(), cookie);
		}
		return names;
	}

	fake_share fShare;
	std::function<void(TPeerConnection&)> fBroken;
	// Last member, so it is destroyed before the share and the script that its threads use.
	std::unique_ptr<TScriptedPeer> fPeer;
};

TEST_F(ListingReply, LengthLimit)
{
	// Sixteen records of 4,096 bytes fill exactly 65,536 bytes.
	std::vector<listing_entry> full;
	// A record is 40 fixed bytes plus the name without a terminator: 40 + 4,056 = 4,096. This is
	// the largest payload taken; the next test sends a length one byte over it.
	for (int i = 0; i < 16; i++)
		full.push_back({100 + i, 0100644, 1, std::string(4056, 'a' + i)});
	const bytes payload = listing_payload(full);
	ASSERT_EQ(65536u, payload.size());
	Start([&payload](TPeerConnection& c) { c.Reply(0, payload); });
	status_t result;
	EXPECT_EQ(16u, ListRoot(&result).size());
	EXPECT_EQ(B_OK, result);
	EXPECT_TRUE(Lines().empty());
}

TEST_F(ListingReply, OverlongOrWronglyMarkedHeadersAreDrained)
{
	struct header_case {
		const char* what;
		uint8 magic;
		uint32 length;
	};
	const header_case cases[] = {
		{"length 0x10001", 0xF5, 0x10001},
		{"request magic", 0xBE, 8},
	};
	for (const header_case& test : cases) {
		// The framework has already set up once, so each case first tears that down and then gets
		// a fresh mount with its connections counted from 0.
		TearDown();
		SetUp();
		Start([&test](TPeerConnection& c) {
			bytes frame = reply_frame(0, bytes(8, 0));
			frame[0] = test.magic;
			// The length lies in the header from byte 4, lowest byte first: 0x10001 becomes 01 00
			// 01. In the second case the length of 8 is valid and only the magic is wrong.
			frame[4] = static_cast<uint8>(test.length);
			frame[5] = static_cast<uint8>(test.length >> 8);
			frame[6] = static_cast<uint8>(test.length >> 16);
			// Whatever the header claims, exactly 20 bytes follow its 12, and these are the ones
			// reported as dropped.
			frame.resize(12 + 20, 0x77);
			c.SendRaw(frame);
		});
		// The broken connection is not used again: the listing is asked for
		// once more on a new one and gets its own answer.
		status_t result;
		EXPECT_EQ(std::vector<std::string>{"a"}, ListRoot(&result))
			<< test.what;
		EXPECT_EQ(B_OK, result) << test.what;
		EXPECT_EQ((std::vector<std::string>{dropped(20), line("EIO 2")}),
			Lines())
			<< test.what;
		EXPECT_EQ(3, fPeer->CountConnections()) << test.what;
	}
}

TEST_F(ListingReply, StreamEndingInTheMiddle)
{
	struct cut_case {
		const char* what;
		size_t keep;  // bytes of a 12 + 100 byte frame that are sent
		const char* step;
	};
	const cut_case cases[] = {
		{"inside the header", 5, "EIO 1"},
		{"inside the payload", 12 + 10, "EIO 3"},
	};
	for (const cut_case& test : cases) {
		TearDown();
		SetUp();
		Start([&test](TPeerConnection& c) {
			bytes frame = reply_frame(0, bytes(100, 1));
			// The header still promises 100 payload bytes. Keeping 5 bytes cuts the header itself;
			// keeping 22 leaves it whole with 10 bytes of payload.
			frame.resize(test.keep);
			c.SendRaw(frame);
			c.Close();
		});
		status_t result;
		EXPECT_EQ(std::vector<std::string>{"a"}, ListRoot(&result))
			<< test.what;
		EXPECT_EQ(B_OK, result) << test.what;
		EXPECT_EQ((std::vector<std::string>{dropped(0), line(test.step)}),
			Lines())
			<< test.what;
		EXPECT_EQ(3, fPeer->CountConnections()) << test.what;
	}
}

TEST_F(Handshake, OnlyASecondDeadConnectionFailsAListing)
{
	// Every main connection dies under its first listing.
	TScriptedPeer peer([](TPeerConnection& c) {
		peer_request request;
		// Index 1 is the mount's other connection and just stays open. Index 0 dies under the
		// listing, and so does index 2, on which it is sent again.
		if (c.AcceptLogin() && c.Index() != 1 && c.ReadRequest(&request))
			c.Close();
		else
			c.WaitForClose();
	});
	ASSERT_EQ(B_OK, MountShare(peer.Port()));
	void* cookie = nullptr;
	EXPECT_EQ(B_IO_ERROR, addon_ops().opendir(Volume(), Root(), &cookie));
	EXPECT_EQ(3, peer.CountConnections());
	// The request went out twice: one retry, then the error is handed to the caller.
	EXPECT_EQ(2u, peer.Requests(3).size());
}

TEST_F(ListingReply, BadPayloadsOfAFinishedReplyKeepTheConnection)
{
	struct payload_case {
		const char* what;
		uint8 compression;
		const char* message;
	};
	const payload_case cases[] = {
		{"damaged compressed data", 1, "EIO 4"},
		{"unknown compression type", 2, "unknown compress type."},
	};
	for (const payload_case& test : cases) {
		TearDown();
		SetUp();
		Start([&test](TPeerConnection& c) {
			// The frame itself is sound: its length fits and no further reply is announced. Only
			// the contents are bad, so the stream stays in step.
			c.SendRaw(reply_frame(0, bytes{0xff, 0x13, 0x00, 0x42}, 0,
				test.compression));
		});
		status_t result;
		ListRoot(&result);
		EXPECT_EQ(B_IO_ERROR, result) << test.what;
		EXPECT_EQ(std::vector<std::string>{line(test.message)}, Lines())
			<< test.what;
		// The reply series had ended, so the same connection serves on.
		EXPECT_EQ(std::vector<std::string>{"a"}, ListRoot(&result))
			<< test.what;
		// Still the mount's two: unlike after a broken header, there was neither a new connection
		// nor a silent retry.
		EXPECT_EQ(2, fPeer->CountConnections()) << test.what;
	}
}

TEST_F(ListingReply, ARecordReachingPastItsPayload)
{
	struct truncation_case {
		const char* what;
		size_t cut;  // bytes taken off the end of a two-record payload
	};
	const truncation_case cases[] = {
		{"inside the name", 2},
		{"inside the fixed part", 40 + 3 - 10},
	};
	for (const truncation_case& test : cases) {
		TearDown();
		SetUp();
		Start([&test](TPeerConnection& c) {
			bytes payload = listing_payload(
				{{30, 0100644, 1, "one"}, {31, 0100644, 1, "two"}});
			// Two records of 43 bytes make 86. Cutting 2 leaves one letter of the second name;
			// cutting 33 leaves 10 bytes of the second record's fixed part. The first record is
			// whole both times, yet the listing fails.
			payload.resize(payload.size() - test.cut);
			c.Reply(0, payload, 0);
		});
		status_t result;
		ListRoot(&result);
		EXPECT_EQ(B_IO_ERROR, result) << test.what;
		EXPECT_TRUE(Lines().empty());
		// Nothing of it was kept: the next listing asks again.
		EXPECT_EQ(std::vector<std::string>{"a"}, ListRoot(&result))
			<< test.what;
		// One request for the failed listing and one for the good one, so the failure was not
		// retried within the call.
		EXPECT_EQ(2u, fPeer->Requests(3).size());
	}
}

TEST_F(ListingReply, TimeOutInASeriesNeverHandsOnLateReplies)
{
	Start([](TPeerConnection& c) {
		// The final 1 announces another reply, so the client keeps waiting and gives up after 0.4
		// seconds. The second half follows after 1.2 seconds, and neither name may appear in a
		// later listing.
		c.Reply(0, listing_payload({{30, 0100644, 1, "early"}}), 1);
		std::this_thread::sleep_for(std::chrono::milliseconds(1200));
		c.Reply(0, listing_payload({{31, 0100644, 1, "late"}}), 0);
	});
	status_t result;
	ListRoot(&result);
	EXPECT_EQ(B_TIMED_OUT, result);
	EXPECT_TRUE(Lines().empty());

	// The next request connects and logs in again and sees only its own
	// answer.
	EXPECT_EQ(std::vector<std::string>{"a"}, ListRoot(&result));
	EXPECT_EQ(B_OK, result);
	// The third connection replaces the one on which the late reply may still arrive.
	EXPECT_EQ(3, fPeer->CountConnections());
}

}  // namespace
