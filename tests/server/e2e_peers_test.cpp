// Peers that stop answering, and a crowd of idle connections from one
// address. The dead peer lives in a network namespace of its own, joined to
// the server's private namespace by a veth pair whose far end is then set
// down: its packets vanish without a word, as with a pulled cable.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server_harness.h"
#include "test_client.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr char kServerAddress[] = "10.201.0.1";
constexpr char kPeerAddress[] = "10.201.0.2";

bool
read_byte(int fd, int timeoutMs, char* byte)
{
	pollfd waiting{fd, POLLIN, 0};
	return poll(&waiting, 1, timeoutMs) == 1 && read(fd, byte, 1) == 1;
}

void
write_byte(int fd, char byte)
{
	const ssize_t ignored = write(fd, &byte, 1);
	(void)ignored;
}

bool
shell(const std::string& command)
{
	return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs `body` in a child process inside a network namespace of its own,
// with loopback up; gives what it said, or nothing when no namespace can be
// made.
std::optional<std::string>
in_private_network(const std::function<std::string()>& body)
{
	int pipeFds[2];
	if (pipe2(pipeFds, O_CLOEXEC) != 0)
		return "no pipe";
	const pid_t child = fork();
	if (child == 0) {
		close(pipeFds[0]);
		std::string said = "\x01";
		if (unshare(CLONE_NEWNET) == 0 && shell("ip link set lo up"))
			said = body();
		const ssize_t ignored = write(pipeFds[1], said.data(), said.size());
		(void)ignored;
		_exit(0);
	}
	close(pipeFds[1]);
	std::string said;
	char buffer[512];
	while (true) {
		pollfd waiting{pipeFds[0], POLLIN, 0};
		if (poll(&waiting, 1, 60000) != 1)
			break;
		const ssize_t n = read(pipeFds[0], buffer, sizeof(buffer));
		if (n <= 0)
			break;
		said.append(buffer, static_cast<size_t>(n));
	}
	close(pipeFds[0]);
	if (wait_exit(child, 10000) == -1000) {
		kill(child, SIGKILL);
		wait_exit(child, 10000);
	}
	if (said == "\x01")
		return std::nullopt;
	return said;
}

// The peer's side, in a namespace of its own: told the port, it logs in
// and says so, then holds the connection until the pipe closes.
[[noreturn]] void
run_peer(int readyFd, int goFd)
{
	if (unshare(CLONE_NEWNET) != 0)
		_exit(1);
	write_byte(readyFd, 'r');
	int port = 0;
	pollfd waiting{goFd, POLLIN, 0};
	if (poll(&waiting, 1, 30000) != 1
		|| read(goFd, &port, sizeof(port)) != sizeof(port))
		_exit(1);
	TTestClient client;
	const bool in = client.ConnectTo(kServerAddress, port)
		&& client.Login("@@pub") == 0;
	write_byte(readyFd, in ? 'l' : 'x');
	char byte = 0;
	read_byte(goFd, 60000, &byte);
	_exit(0);
}

// Gives the peer's namespace the far end of a veth pair.
bool
join_peer(pid_t peer)
{
	const std::string inPeer = "nsenter -t " + std::to_string(peer) + " -n ";
	return shell("ip link add tsrv0 type veth peer name tpeer0 netns "
			   + std::to_string(peer))
		&& shell(std::string("ip addr add ") + kServerAddress
			+ "/24 dev tsrv0")
		&& shell("ip link set tsrv0 up")
		&& shell(inPeer + "ip addr add " + kPeerAddress + "/24 dev tpeer0")
		&& shell(inPeer + "ip link set tpeer0 up");
}

// "found after SECONDS", or what went wrong.
std::string
drop_dead_peer(int keepalive)
{
	TTempDir share;
	int ready[2];
	int go[2];
	if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0)
		return "no pipe";
	const pid_t peer = fork();
	if (peer == 0) {
		close(ready[0]);
		close(go[1]);
		run_peer(ready[1], go[0]);
	}
	close(ready[1]);
	close(go[0]);
	std::string failure;
	double foundAfter = 0;
	char byte = 0;
	TServer server;
	if (!read_byte(ready[0], 10000, &byte) || !join_peer(peer))
		failure = "no veth pair into the peer's namespace";
	else if (!server.Start(guest_settings(share.Path()),
				 {"--address", "0.0.0.0", "--keepalive",
					 std::to_string(keepalive)})) {
		failure = "server did not start";
	}
	if (failure.empty()) {
		const int port = server.Port();
		const ssize_t ignored = write(go[1], &port, sizeof(port));
		(void)ignored;
		if (!read_byte(ready[0], 10000, &byte) || byte != 'l')
			failure = "the peer did not log in";
	}
	if (failure.empty()) {
		shell("nsenter -t " + std::to_string(peer)
			+ " -n ip link set tpeer0 down");
		const auto start = steady_clock::now();
		const std::string line = std::string("connection closed: from ")
			+ kPeerAddress + " port ";
		const bool found = wait_until(
			[&] {
				for (const std::string& l : server.AuditLines()) {
					if (l.find(line) != std::string::npos
						&& l.ends_with(": peer not answering"))
						return true;
				}
				return false;
			},
			(keepalive * 4) * 1000);
		foundAfter = std::chrono::duration<double>(steady_clock::now() - start)
						 .count();
		if (!found)
			failure = "no line for the dead peer in:\n"
				+ read_file(server.AuditPath());
	}
	close(go[1]);
	close(ready[0]);
	if (wait_exit(peer, 10000) == -1000) {
		kill(peer, SIGKILL);
		wait_exit(peer, 10000);
	}
	return failure.empty() ? "found after " + std::to_string(foundAfter)
						   : failure;
}

TEST(DeadPeerTest, APeerThatStopsAnsweringIsDroppedWithinTheKeepaliveBound)
{
	constexpr int kKeepalive = 4;
	const auto said = in_private_network(
		[&] { return drop_dead_peer(kKeepalive); });
	if (!said)
		GTEST_SKIP() << "no private network namespace (needs root)";
	const std::string found = "found after ";
	ASSERT_TRUE(said->starts_with(found)) << *said;
	const double after = std::stod(said->substr(found.size()));
	// Half the bound passes in silence before the first probe; the probes
	// take the rest.
	EXPECT_GE(after, kKeepalive / 2.0 - 0.5);
	EXPECT_LE(after, kKeepalive * 2.0);
	std::cout << "dead peer found after " << after << " s\n";
}

// Raises the open-file limit as far as the hard limit allows; gives how
// many descriptors the crowd may take.
int
room_for_crowd(int wanted)
{
	rlimit limit{};
	getrlimit(RLIMIT_NOFILE, &limit);
	limit.rlim_cur = limit.rlim_max;
	setrlimit(RLIMIT_NOFILE, &limit);
	getrlimit(RLIMIT_NOFILE, &limit);
	const long spare = static_cast<long>(limit.rlim_cur) - 200;
	return static_cast<int>(std::min<long>(wanted, spare));
}

// Logs in from `from`, trying again while the server cuts the attempt off;
// the milliseconds it took, or -1.
double
login_from(const std::string& from, int port, int timeoutMs)
{
	const auto start = steady_clock::now();
	const auto deadline = start + milliseconds(timeoutMs);
	while (steady_clock::now() < deadline) {
		TTestClient client;
		if (client.ConnectTo("127.0.0.1", port, from)
			&& client.Login("@@pub") == 0) {
			return std::chrono::duration<double, std::milli>(
				steady_clock::now() - start)
				.count();
		}
	}
	return -1;
}

TEST(IdleCrowdTest, AnAddressHoldingThousandsOfLoginsLocksNobodyOut)
{
	const int crowdSize = room_for_crowd(10000);
	ASSERT_GE(crowdSize, 1000) << "the open-file limit is too low";
	if (crowdSize < 10000)
		std::cout << "crowd scaled down to " << crowdSize << "\n";
	TTempDir share;
	TServer server;
	ASSERT_TRUE(server.Start(guest_settings(share.Path())));

	std::vector<std::unique_ptr<TTestClient>> crowd;
	for (int i = 0; i < crowdSize; i++) {
		crowd.push_back(std::make_unique<TTestClient>());
		ASSERT_TRUE(crowd.back()->Connect(server.Port())) << i;
	}
	// The crowd is held open while the others log in; the server may still
	// be taking in its last connects.
	const double other = login_from("127.0.0.2", server.Port(), 5000);
	EXPECT_GE(other, 0);
	EXPECT_LT(other, 1000);
	const double same = login_from("127.0.0.1", server.Port(), 5000);
	EXPECT_GE(same, 0);
	EXPECT_LT(same, 1000);
	std::cout << "login from another address " << other
			  << " ms, from the crowd's " << same << " ms\n";
}

}  // namespace
