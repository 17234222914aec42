// Peers that would wear the server down: connections that never log in,
// too many connections, readers that hang up in the middle of a reply,
// bursts of connects, floods of password checks.
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <dirent.h>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "StoredPassword.h"
#include "server_harness.h"
#include "test_client.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A connection whose greeting arrived: it is in its login now.
bool
greeted(TTestClient* client, int port)
{
	test_reply greeting;
	return client->Connect(port) && client->ReadReply(&greeting, 5000)
		&& greeting.status == 0;
}

// A connection that the server closes without a byte of greeting.
bool
turned_away(int port)
{
	TTestClient client;
	return client.Connect(port) && client.ClosedByPeer(5000);
}

// Connections made right before (the harness's own probe, a client just
// closed) may still hold their place for a moment: retried, bounded.
bool
greeted_soon(TTestClient* client, int port)
{
	for (int attempt = 0; attempt < 50; attempt++) {
		if (greeted(client, port))
			return true;
		std::this_thread::sleep_for(milliseconds(20));
	}
	return false;
}

// Whether the audit file comes to hold `text` (bounded wait).
bool
audit_says(const std::string& path, const std::string& text)
{
	return wait_until(
		[&] { return read_file(path).find(text) != std::string::npos; });
}

int
count_lines_starting(const std::vector<std::string>& lines,
	const std::string& start)
{
	return static_cast<int>(std::count_if(lines.begin(), lines.end(),
		[&](const std::string& line) { return line.starts_with(start); }));
}

TEST(LoginGraceTest, ConnectionsThatDoNotLogInInTimeAreClosed)
{
	TTempDir share;
	TServer server;
	ASSERT_TRUE(
		server.Start(guest_settings(share.Path()), {"--login-grace", "1"}));

	// Silent after the greeting, and a login trickled a byte at a time
	// (300 ms a byte: the 30 bytes would take 9 s).
	TTestClient silent;
	ASSERT_TRUE(greeted(&silent, server.Port()));
	TTestClient trickler;
	ASSERT_TRUE(greeted(&trickler, server.Port()));
	// Logged in within the grace time, then idle for longer than it.
	TTestClient member;
	const auto memberJoined = steady_clock::now();
	ASSERT_TRUE(member.Connect(server.Port()));
	ASSERT_EQ(member.Login("@@pub"), 0);

	const std::string frame = frame_bytes(0xBE, 0,
		"someone@a-password-of-some@pub");
	const auto start = steady_clock::now();
	bool cut = false;
	for (size_t i = 0; i < frame.size() && !cut; i++) {
		if (!trickler.SendRaw(frame.substr(i, 1)))
			cut = true;
		else
			cut = trickler.ClosedByPeer(300);
	}
	EXPECT_TRUE(cut);
	EXPECT_TRUE(silent.ClosedByPeer(5000));
	EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(8));

	// Not cut at its own grace time, nor in the half second after it.
	EXPECT_TRUE(
		member.NothingArrives(remaining_ms(memberJoined + milliseconds(1500))));
	EXPECT_FALSE(member.Readdir("/").empty());
	EXPECT_TRUE(server.WaitForLogLine(
		"get_command error in login_auth(). (Input/output error)"));
}

TEST(IdleTimeoutTest, ALoggedInConnectionWithoutRequestsIsClosed)
{
	TTempDir share;
	TServer server;
	ASSERT_TRUE(
		server.Start(guest_settings(share.Path()), {"--idle-timeout", "1"}));
	TTestClient idle;
	ASSERT_TRUE(idle.Connect(server.Port()));
	ASSERT_EQ(idle.Login("@@pub"), 0);
	// Requests keep a connection alive; silence ends it.
	TTestClient busy;
	ASSERT_TRUE(busy.Connect(server.Port()));
	ASSERT_EQ(busy.Login("@@pub"), 0);
	for (int i = 0; i < 4; i++) {
		std::this_thread::sleep_for(milliseconds(400));
		ASSERT_FALSE(busy.Readdir("/").empty()) << i;
	}
	EXPECT_TRUE(idle.ClosedByPeer(3000));
	EXPECT_TRUE(audit_says(server.AuditPath(), ": no request for 1 s\n"));
}

// A server with one of its bounds set, and the connections that fill it.
class BoundTest : public testing::Test {
protected:
	void Start(const std::vector<std::string>& bound)
	{
		ASSERT_TRUE(fServer.Start(guest_settings(fShare.Path()), bound));
	}

	// `count` more connections, greeted; logged in when asked.
	void Fill(int count, bool logIn = false)
	{
		for (int i = 0; i < count; i++) {
			TTestClient& client = Add();
			ASSERT_TRUE(greeted_soon(&client, fServer.Port())) << i;
			if (logIn) {
				ASSERT_EQ(client.SendLogin("@@pub"), 0) << i;
			}
		}
	}

	TTestClient& Add()
	{
		fClients.push_back(std::make_unique<TTestClient>());
		return *fClients.back();
	}

	TTestClient& Client(size_t i) { return *fClients.at(i); }
	int Port() const { return fServer.Port(); }
	bool AuditSays(const std::string& text) const
	{
		return audit_says(fServer.AuditPath(), text);
	}

	TTempDir fShare;
	TServer fServer;
	std::vector<std::unique_ptr<TTestClient>> fClients;
};

class PendingLoginsTest : public BoundTest {};
class MaxConnectionsTest : public BoundTest {};

TEST_F(PendingLoginsTest, BeyondTheBoundTheLongestWaitingMakesRoom)
{
	ASSERT_NO_FATAL_FAILURE(Start({"--max-pending-logins", "4"}));
	ASSERT_NO_FATAL_FAILURE(Fill(4));
	TTestClient fifth;
	ASSERT_TRUE(greeted(&fifth, Port()));
	EXPECT_TRUE(Client(0).ClosedByPeer(5000));
	EXPECT_TRUE(Client(1).NothingArrives(100));
	EXPECT_TRUE(
		AuditSays("connection closed to admit another: from 127.0.0.1 port "));
	EXPECT_TRUE(AuditSays(": waited longest of the connections logging in\n"));

	// A connection that has logged in no longer counts.
	ASSERT_EQ(Client(1).SendLogin("@@pub"), 0);
	TTestClient next;
	ASSERT_TRUE(greeted(&next, Port()));
	EXPECT_TRUE(Client(2).NothingArrives(100));
	EXPECT_EQ(next.SendLogin("@@pub"), 0);
	EXPECT_FALSE(Client(1).Readdir("/").empty());
}

TEST_F(PendingLoginsTest, OneAddressCannotTakeThePlacesOfAnother)
{
	ASSERT_NO_FATAL_FAILURE(Start({"--max-pending-per-address", "2"}));
	TTestClient other;
	ASSERT_TRUE(other.ConnectTo("127.0.0.1", Port(), "127.0.0.2"));
	ASSERT_TRUE(other.ReadGreeting());
	const auto firstJoined = steady_clock::now();
	ASSERT_NO_FATAL_FAILURE(Fill(3));
	// A burst is let beyond the bound: the three of 127.0.0.1 are young.
	EXPECT_TRUE(Client(0).NothingArrives(100));
	// Once the first has waited a second, a fourth pushes it out, not the
	// one of 127.0.0.2.
	std::this_thread::sleep_until(firstJoined + milliseconds(1100));
	ASSERT_TRUE(greeted(&Add(), Port()));
	EXPECT_TRUE(Client(0).ClosedByPeer(5000));
	EXPECT_TRUE(Client(1).NothingArrives(100));
	EXPECT_TRUE(AuditSays(
		": waited longest of its address's connections logging in\n"));
	EXPECT_EQ(other.SendLogin("@@pub"), 0);
	EXPECT_EQ(Client(3).SendLogin("@@pub"), 0);
}

TEST_F(MaxConnectionsTest,
	BeyondTheBoundANewConnectionIsClosedBeforeItsGreeting)
{
	ASSERT_NO_FATAL_FAILURE(Start({"--max-connections", "3"}));
	ASSERT_NO_FATAL_FAILURE(Fill(3, true));
	EXPECT_TRUE(turned_away(Port()));
	EXPECT_TRUE(AuditSays(": too many connections\n"));

	Client(2).Close();
	TTestClient next;
	ASSERT_TRUE(greeted_soon(&next, Port()));
	EXPECT_EQ(next.SendLogin("@@pub"), 0);
	for (size_t i = 0; i < 2; i++)
		EXPECT_FALSE(Client(i).Readdir("/").empty()) << i;
}

TEST(CommandLineLimitsTest, BadValuesAreRefused)
{
	struct bad_value {
		const char* option;
		std::vector<const char*> values;
	};
	const std::vector<const char*> counts{"0", "-1", "x", "", "99999999999"};
	const std::vector<const char*> times{"-1", "x", "", "99999999999"};
	for (const auto& [option, values] : {bad_value{"--login-grace", counts},
			 bad_value{"--max-pending-logins", counts},
			 bad_value{"--max-pending-per-address", counts},
			 bad_value{"--max-connections", counts},
			 bad_value{"--keepalive", times},
			 bad_value{"--idle-timeout", times}}) {
		for (const char* value : values) {
			SCOPED_TRACE(std::string(option) + " " + value);
			TServer server;
			ASSERT_TRUE(server.Spawn({option, value}));
			EXPECT_EQ(server.Wait(), 2);
			EXPECT_TRUE(server.Stderr().starts_with("tamseld: invalid value \""
				+ std::string(value) + "\" for " + option));
		}
	}
}

int
open_descriptors(pid_t pid)
{
	DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
	if (dir == nullptr)
		return -1;
	int count = 0;
	while (readdir(dir) != nullptr)
		count++;
	closedir(dir);
	return count - 2;
}

TEST(OutOfDescriptorsTest, AcceptingPausesAndSaysSoOncePerPause)
{
	TTempDir share;
	TServer server;
	ASSERT_TRUE(server.Start(guest_settings(share.Path()),
		{"--max-connections", "1000"}));
	// Room for a few connections beside what the server holds already.
	const int held = open_descriptors(server.Pid());
	ASSERT_GT(held, 0);
	const rlimit tight{rlim_t(held + 4), rlim_t(held + 4)};
	ASSERT_EQ(prlimit(server.Pid(), RLIMIT_NOFILE, &tight, nullptr), 0);

	std::vector<std::unique_ptr<TTestClient>> crowd;
	for (int i = 0; i < 30; i++) {
		crowd.push_back(std::make_unique<TTestClient>());
		ASSERT_TRUE(crowd.back()->Connect(server.Port()));
	}
	// Told, paused, tried again and told again: a flood of lines would
	// show by then.
	const auto told = [&] {
		return count_lines_starting(lines_of(server.Stderr()),
			"Can't accept. Too many open files");
	};
	EXPECT_TRUE(wait_until([&] { return told() >= 2; }));
	const int lines = told();
	EXPECT_GE(lines, 1);
	EXPECT_LE(lines, 6);

	crowd.clear();
	TTestClient later;
	ASSERT_TRUE(greeted_soon(&later, server.Port()));
	EXPECT_EQ(later.SendLogin("@@pub"), 0);
}

TEST(BacklogTest, TheListenQueueIsTheSystemsLargest)
{
	TTempDir share;
	TServer server;
	// The burst comes from one address, beyond its default bound.
	ASSERT_TRUE(server.Start(guest_settings(share.Path()),
		{"--max-pending-per-address", "1000"}));
	const std::string somaxconn = read_file("/proc/sys/net/core/somaxconn");
	ASSERT_FALSE(somaxconn.empty());
	const int expected = std::min(SOMAXCONN, std::stoi(somaxconn));

	// ss shows a listening socket's backlog in its Send-Q column.
	const std::string command = "ss -Hltn 'sport = :"
		+ std::to_string(server.Port()) + "' 2>/dev/null";
	FILE* pipe = popen(command.c_str(), "r");
	ASSERT_NE(pipe, nullptr);
	char line[512] = "";
	const bool read = fgets(line, sizeof(line), pipe) != nullptr;
	pclose(pipe);
	if (!read)
		GTEST_SKIP() << "ss gives no listening sockets";
	char state[32] = "";
	int recvQ = -1;
	int sendQ = -1;
	ASSERT_EQ(sscanf(line, "%31s %d %d", state, &recvQ, &sendQ), 3) << line;
	EXPECT_EQ(sendQ, expected);

	// A burst of connects is greeted, every one of them.
	std::vector<std::unique_ptr<TTestClient>> burst;
	for (int i = 0; i < 100; i++) {
		burst.push_back(std::make_unique<TTestClient>());
		ASSERT_TRUE(burst.back()->Connect(server.Port()));
	}
	for (auto& client : burst)
		EXPECT_TRUE(client->ReadGreeting());
}

TEST(HungUpReaderTest, AFailedSendEndsTheSeriesAndTheConnection)
{
	constexpr int kMegabytes = 64;
	TTempDir share;
	ASSERT_TRUE(write_incompressible_file(share / "big", kMegabytes));
	TServer server;
	ASSERT_TRUE(server.Start(guest_settings(share.Path())));

	TTestClient reader;
	ASSERT_TRUE(reader.Connect(server.Port()));
	const int small = 64 * 1024;
	setsockopt(reader.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
	ASSERT_EQ(reader.Login("@@pub"), 0);
	ASSERT_EQ(reader.Fopen("/big"), 0);
	const uint32_t count = kMegabytes << 20;
	ASSERT_TRUE(reader.SendRequest(5, read_record_bytes(0, count)));
	test_reply first;
	ASSERT_TRUE(reader.ReadReply(&first));
	ASSERT_EQ(first.more, 1);
	// Hang up with a reset: the server's next send fails.
	const linger abort{1, 0};
	setsockopt(reader.Fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
	reader.Close();

	ASSERT_TRUE(server.WaitForLogLine(
		"get_command() error in mainloop(). (Input/output error)", 10000));
	// The series stopped where the sends began to fail, far from the end.
	const std::vector<std::string> lines = server.LogLines();
	EXPECT_EQ(count_lines_starting(lines, "0 "), 0);
	std::string last;
	for (const std::string& line : lines) {
		if (line.starts_with("1 "))
			last = line;
	}
	ASSERT_FALSE(last.empty());
	const long long total = std::stoll(last.substr(2));
	EXPECT_LT(total, static_cast<long long>(count) / 2) << last;
	// And the server went on with the next client.
	TTestClient next;
	ASSERT_TRUE(next.Connect(server.Port()));
	EXPECT_EQ(next.Login("@@pub"), 0);
}

std::string
password_settings(const std::string& share, const std::string& stored)
{
	return "global {\n logfile LOGFILE\n}\n"
		   "password {\n alice "
		+ stored
		+ "\n}\n"
		  "docs {\n path "
		+ share + "\n user alice\n}\n";
}

// Milliseconds from the login request to its answer.
double
login_time(int port, const std::string& text, int* status)
{
	TTestClient client;
	if (!client.Connect(port) || !client.ReadGreeting()) {
		*status = -1;
		return 0;
	}
	const auto start = steady_clock::now();
	*status = client.SendLogin(text);
	return std::chrono::duration<double, std::milli>(
		steady_clock::now() - start)
		.count();
}

class PasswordCheckTest : public testing::Test {
protected:
	void SetUp() override
	{
		const std::string stored = make_stored_password("right");
		ASSERT_FALSE(stored.empty());
		// The flood comes from one address, beyond its default bound.
		ASSERT_TRUE(fServer.Start(password_settings(fShare.Path(),
									  "\"" + stored + "\""),
			{"--max-pending-per-address", "1000"}));
	}

	TTempDir fShare;
	TServer fServer;
};

// Two logins for every core that each need a check arrive at once; a login
// whose password was checked before is answered while they wait their turn,
// and every one of the flood is refused.
TEST_F(PasswordCheckTest, ACachedLoginIsAnsweredWhileChecksQueue)
{
	int status = -1;
	login_time(fServer.Port(), "alice@right@docs", &status);
	ASSERT_EQ(status, 0);

	const int flood = 2
		* static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
	std::vector<std::unique_ptr<TTestClient>> wrong;
	for (int i = 0; i < flood; i++) {
		wrong.push_back(std::make_unique<TTestClient>());
		ASSERT_TRUE(wrong.back()->Connect(fServer.Port()));
		ASSERT_TRUE(wrong.back()->ReadGreeting());
	}
	for (auto& client : wrong)
		ASSERT_TRUE(client->SendRequest(0, "alice@wrong@docs"));

	TTestClient cached;
	ASSERT_TRUE(cached.Connect(fServer.Port()));
	ASSERT_EQ(cached.Login("alice@right@docs"), 0);
	// Some of the flood is still unanswered at that moment.
	int unanswered = 0;
	for (auto& client : wrong) {
		if (client->NothingArrives(0))
			unanswered++;
	}
	EXPECT_GT(unanswered, 0);
	for (auto& client : wrong) {
		test_reply reply;
		ASSERT_TRUE(client->ReadReply(&reply, 60000));
		EXPECT_EQ(reply.status, 13);
	}
}

}  // namespace
