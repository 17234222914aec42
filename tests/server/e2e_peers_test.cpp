// Peers that stop answering, and a crowd of idle connections from one
// address. The dead peer lives in a network namespace of its own, joined to
// the server's private namespace by a veth pair whose far end is then set
// down: its packets vanish without a word, as with a pulled cable.
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "private_network.h"
#include "server_harness.h"
#include "test_client.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr char kServerAddress[] = "10.201.0.1";
constexpr char kPeerAddress[] = "10.201.0.2";

// "found after SECONDS", or what went wrong.
std::string
drop_dead_peer(int keepalive)
{
	TTempDir share;
	TPeerNetwork peer;
	// Told the port, the peer logs in and says so; the connection stays
	// open for as long as the child process lives.
	const auto logIn = [](int port, int reportFd) {
		auto* client = new TTestClient;
		const bool in = client->ConnectTo(kServerAddress, port)
			&& client->Login("@@pub") == 0;
		const char said = in ? 'l' : 'x';
		const ssize_t ignored = write(reportFd, &said, 1);
		(void)ignored;
	};
	if (!peer.Start(kServerAddress, kPeerAddress, logIn))
		return "no veth pair into the peer's namespace";
	TServer server;
	if (!server.Start(guest_settings(share.Path()),
			{"--address", "0.0.0.0", "--keepalive",
				std::to_string(keepalive)})) {
		return "server did not start";
	}
	if (!peer.Go(server.Port()) || peer.Report(1, 10000) != "l")
		return "the peer did not log in";

	peer.InPeer("ip link set tpeer0 down");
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
		keepalive * 4 * 1000);
	if (!found)
		return "no line for the dead peer in:\n"
			+ read_file(server.AuditPath());
	return "found after "
		+ std::to_string(
			std::chrono::duration<double>(steady_clock::now() - start).count());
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
