// Discovery announcements. Every server here runs inside a private network
// namespace that the test makes for itself, so that no broadcast ever leaves
// this machine's own loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "private_network.h"
#include "server_harness.h"
#include "test_client.h"

namespace {

// Checks what servers announce by UDP broadcast. Each test hands its settings texts to
// listen_in_private_network, which forks a child. The child enters its own network namespace,
// binds the UDP port before it starts the servers, records datagrams while they run and after they
// stop, and writes the encoded result into a pipe. The parent decodes the report and makes the
// assertions, so encode and decode must agree field by field. Times in both listening windows
// count from one origin, taken before the first server starts.
struct datagram {
	long ms = 0;  // since the receiver started
	std::string bytes;
};

// started stays false when the socket cannot be bound or a server does not start; the other fields
// then tell nothing. exitCode stays -1 until the servers are stopped, then holds the first nonzero
// code, or 0 when all of them ended with 0.
struct broadcast_run {
	bool started = false;
	int exitCode = -1;
	std::vector<datagram> beforeStop;
	std::vector<datagram> afterStop;
};

// Sets up the namespace's loopback so that the limited broadcast address
// reaches it.
bool
set_up_private_network()
{
	// unshare moves the calling process alone, so this belongs in the forked child: the test
	// process keeps its own network. It needs privilege, so a failure here is an expected outcome
	// that ends in a skipped test.
	if (unshare(CLONE_NEWNET) != 0)
		return false;
	// The loopback of a new namespace is down at first. The "|| true" lets the route command count
	// as done even when the route cannot be added, so a false result comes from lo not coming up
	// or the shell not running.
	return system("ip link set lo up") == 0
		&& system("ip route add broadcast 255.255.255.255 dev lo table local"
				  " 2>/dev/null || true")
		== 0;
}

// Takes in datagrams for `forMs`, or until `out` holds `enough` of them.
void
receive(int sock, std::chrono::steady_clock::time_point origin, int forMs,
	std::vector<datagram>* out, size_t enough = SIZE_MAX)
{
	const auto end = std::chrono::steady_clock::now()
		+ std::chrono::milliseconds(forMs);
	while (out->size() < enough) {
		const int left = remaining_ms(end);
		if (left <= 0)
			return;
		pollfd waiting{sock, POLLIN, 0};
		if (poll(&waiting, 1, left) <= 0)
			continue;
		char buffer[2048];
		const ssize_t n = recv(sock, buffer, sizeof(buffer), 0);
		if (n < 0)
			continue;
		datagram d;
		d.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
			std::chrono::steady_clock::now() - origin)
				   .count();
		d.bytes.assign(buffer, static_cast<size_t>(n));
		out->push_back(d);
	}
}

// How long to listen before the stop, and after how many datagrams to stop
// early.
struct listening_window {
	int ms;
	size_t enough;
};

// In the namespace: listen on UDP 4991, run the servers (side by side, over
// the same window), stop them together with SIGINT, and take in whatever
// they sent that has not been heard yet. The namespace counts every
// datagram that left in it, so nothing needs a fixed time to arrive.
broadcast_run
run_servers_and_listen(const std::vector<std::string>& settings,
	listening_window window)
{
	broadcast_run run;
	const int sock = socket(AF_INET, SOCK_DGRAM, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(4991);
	address.sin_addr.s_addr = htonl(INADDR_ANY);
	if (sock < 0
		|| bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address))
			!= 0) {
		return run;
	}
	const auto origin = std::chrono::steady_clock::now();
	std::vector<std::unique_ptr<TServer>> servers;
	for (const std::string& text : settings) {
		servers.push_back(std::make_unique<TServer>());
		if (!servers.back()->Start(text))
			return run;
	}
	run.started = true;
	receive(sock, origin, window.ms, &run.beforeStop, window.enough);
	for (const auto& server : servers)
		kill(server->Pid(), SIGINT);
	run.exitCode = 0;
	for (const auto& server : servers) {
		const int code = server->Wait();
		if (run.exitCode == 0)
			run.exitCode = code;
	}
	const size_t sent = static_cast<size_t>(
		std::max(0L, network_counter("Udp", "OutDatagrams")));
	if (sent > run.beforeStop.size()) {
		receive(sock, origin, 2000, &run.afterStop,
			sent - run.beforeStop.size());
	}
	close(sock);
	return run;
}

// The first line holds the flag and the exit code. Each list follows as its count, then per
// datagram "ms size", a newline and the raw bytes with nothing after them. The size is needed
// because the bytes hold newlines themselves: one BYE heard at 5 ms gives "1", "5 18" and then 18
// bytes.
std::string
encode(const broadcast_run& run)
{
	std::string out = std::to_string(run.started) + " "
		+ std::to_string(run.exitCode) + "\n";
	for (const auto* list : {&run.beforeStop, &run.afterStop}) {
		out += std::to_string(list->size()) + "\n";
		for (const datagram& d : *list) {
			out += std::to_string(d.ms) + " " + std::to_string(d.bytes.size())
				+ "\n" + d.bytes;
		}
	}
	return out;
}

// Reads the lists in the order encode wrote them. It returns false for a missing number or a size
// that reaches past the end, and run may then be partly filled.
bool
decode(const std::string& text, broadcast_run* run)
{
	size_t at = 0;
	auto number = [&](long* value) {
		char* end = nullptr;
		*value = strtol(text.c_str() + at, &end, 10);
		if (end == text.c_str() + at)
			return false;
		// Steps over the one separator, blank or newline. In "5 18" the first number ends at index
		// 1, so the next starts at 2. A number with no separator after it puts this one past the
		// size and is refused.
		at = static_cast<size_t>(end - text.c_str()) + 1;
		return at <= text.size();
	};
	long started = 0;
	long code = 0;
	if (!number(&started) || !number(&code))
		return false;
	run->started = started != 0;
	run->exitCode = static_cast<int>(code);
	for (auto* list : {&run->beforeStop, &run->afterStop}) {
		long count = 0;
		if (!number(&count))
			return false;
		for (long i = 0; i < count; i++) {
			datagram d;
			long size = 0;
			if (!number(&d.ms) || !number(&size)
				|| at + static_cast<size_t>(size) > text.size()) {
				return false;
			}
			d.bytes = text.substr(at, static_cast<size_t>(size));
			at += static_cast<size_t>(size);
			list->push_back(d);
		}
	}
	return true;
}

// Runs the servers in a child process of its own network namespace and
// brings back what was heard there. False when no namespace can be made.
bool
listen_in_private_network(const std::vector<std::string>& settings,
	listening_window window, broadcast_run* run)
{
	int pipeFds[2];
	if (pipe(pipeFds) != 0)
		return false;
	const pid_t child = fork();
	if (child == 0) {
		close(pipeFds[0]);
		std::string report = "no namespace";
		if (set_up_private_network())
			report = encode(run_servers_and_listen(settings, window));
		size_t sent = 0;
		while (sent < report.size()) {
			const ssize_t n = write(pipeFds[1], report.data() + sent,
				report.size() - sent);
			if (n <= 0)
				break;
			sent += static_cast<size_t>(n);
		}
		_exit(0);
	}
	close(pipeFds[1]);
	std::string report;
	const auto end = std::chrono::steady_clock::now()
		+ std::chrono::seconds(60);
	while (std::chrono::steady_clock::now() < end) {
		pollfd waiting{pipeFds[0], POLLIN, 0};
		if (poll(&waiting, 1, 1000) <= 0)
			continue;
		char buffer[4096];
		const ssize_t n = read(pipeFds[0], buffer, sizeof(buffer));
		if (n <= 0)
			break;
		report.append(buffer, static_cast<size_t>(n));
	}
	close(pipeFds[0]);
	if (wait_exit(child, 10000) == -1000) {
		kill(child, SIGKILL);
		wait_exit(child, 10000);
	}
	if (report == "no namespace")
		return false;
	return decode(report, run);
}

// All shares get the same folder, since only their names matter to an announcement. An empty
// comment leaves the key out instead of writing an empty value.
std::string
browsable_settings(const std::string& share, const std::string& comment,
	const std::vector<std::string>& shares, const char* browsable = "yes")
{
	std::string text = "global {\n browsable " + std::string(browsable) + "\n";
	if (!comment.empty())
		text += " comment \"" + comment + "\"\n";
	text += " guest_ok yes\n}\n";
	for (const std::string& name : shares)
		text += name + " {\n path " + share + "\n guest_ok yes\n}\n";
	return text;
}

// The layout of a HELLO with comment and shares both empty: 1 newline, 10 for the name and
// version, 1 comma, 3 for BYE, 2 commas and 1 newline make 18 bytes.
const std::string kBye = "\nTAMSELD1.0,BYE,,\n";

struct hello_case {
	const char* what;
	std::string comment;
	std::vector<std::string> shares;
	std::string hello;
};

// gtest finds this function by the argument's type and prints the case by its name instead of
// dumping the bytes of the struct.
void
PrintTo(const hello_case& c, std::ostream* out)
{
	*out << c.what;
}

class BroadcastTest : public testing::TestWithParam<hello_case> {};

TEST_P(BroadcastTest, HelloEverySecondThenByeAtStop)
{
	const hello_case& c = GetParam();
	TTempDir share;
	broadcast_run run;
	// The third HELLO ends the listening (3.3 s at most).
	if (!listen_in_private_network({browsable_settings(share.Path(), c.comment,
									   c.shares)},
			{3300, 3}, &run)) {
		GTEST_SKIP() << "no private network namespace (needs root)";
	}
	ASSERT_TRUE(run.started);
	EXPECT_EQ(run.exitCode, 0);

	// Every datagram before the stop is the HELLO, about a second apart.
	ASSERT_GE(run.beforeStop.size(), 3u);
	ASSERT_LE(run.beforeStop.size(), 5u);
	for (size_t i = 0; i < run.beforeStop.size(); i++) {
		EXPECT_EQ(run.beforeStop[i].bytes, c.hello);
		if (i > 0) {
			const long gap = run.beforeStop[i].ms - run.beforeStop[i - 1].ms;
			EXPECT_GE(gap, 800);
			EXPECT_LE(gap, 1600);
		}
	}

	// The stop sends one BYE, and no HELLO follows it.
	std::vector<datagram> rest = run.afterStop;
	while (!rest.empty() && rest.front().bytes == c.hello)
		rest.erase(rest.begin());
	ASSERT_EQ(rest.size(), 1u);
	EXPECT_EQ(rest[0].bytes, kBye);
	EXPECT_EQ(rest[0].bytes.size(), 18u);
}

INSTANTIATE_TEST_SUITE_P(Announcements, BroadcastTest,
	testing::Values(hello_case{"comment and shares", "Office",
						{"docs", "music"},
						"\nTAMSELD1.0,HELLO,Office,docs,music\n"},
		hello_case{"nothing to tell", "", {}, "\nTAMSELD1.0,HELLO,,\n"},
		hello_case{"comment alone", "Office", {},
			"\nTAMSELD1.0,HELLO,Office,\n"},
		hello_case{"comment with a blank", "Second floor", {"pub"},
			"\nTAMSELD1.0,HELLO,Second floor,pub\n"}),
	[](const testing::TestParamInfo<hello_case>& instance) {
		// gtest takes only letters, digits and underscores in a test name, so "comment and shares"
		// becomes comment_and_shares. The names must stay different after this replacement.
		std::string name;
		for (const char* c = instance.param.what; *c != '\0'; c++)
			name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
		return name;
	});

// Values that are not "yes" leave the announcements off. Their servers run
// side by side, so that one window of silence covers them all: a second, in
// which a server that announced would send its HELLO whatever its phase,
// and the stop, at which it would send its BYE. The first datagram heard is
// a fault; listening on after it would tell nothing more.
TEST(BroadcastOffTest, NothingIsSentWhenNotBrowsable)
{
	TTempDir share;
	std::vector<std::string> settings;
	for (const char* browsable : {"no", "true", "1"}) {
		settings.push_back(
			browsable_settings(share.Path(), browsable, {"docs"}, browsable));
	}
	broadcast_run run;
	if (!listen_in_private_network(settings, {1000, 1}, &run))
		GTEST_SKIP() << "no private network namespace (needs root)";
	ASSERT_TRUE(run.started);
	EXPECT_EQ(run.exitCode, 0);
	// The comment names the value of a server that spoke.
	for (const auto* heard : {&run.beforeStop, &run.afterStop}) {
		for (const datagram& d : *heard)
			ADD_FAILURE() << "heard: " << d.bytes;
	}
}

// A network without a default route: the announcement still goes out of
// each interface that can broadcast, and a listener beyond a veth pair
// hears it.
const std::string kHello = "\nTAMSELD1.0,HELLO,Office,docs\n";

std::string
hear_across_veth(const std::string& settings)
{
	TPeerNetwork peer;
	const auto listen = [](int, int reportFd) {
		const int sock = socket(AF_INET, SOCK_DGRAM, 0);
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_port = htons(4991);
		address.sin_addr.s_addr = htonl(INADDR_ANY);
		const bool bound = sock >= 0
			&& bind(sock, reinterpret_cast<sockaddr*>(&address),
				   sizeof(address))
				== 0;
		if (write(reportFd, bound ? "b" : "x", 1) != 1 || !bound)
			return;
		// Each datagram is passed on as it comes, until BYE (bounded).
		for (int i = 0; i < 20; i++) {
			std::vector<datagram> heard;
			receive(sock, std::chrono::steady_clock::now(), 500, &heard);
			for (const datagram& d : heard) {
				if (write(reportFd, d.bytes.data(), d.bytes.size()) < 0
					|| d.bytes == kBye) {
					close(sock);
					close(reportFd);
					return;
				}
			}
		}
		close(sock);
		close(reportFd);
	};
	if (!peer.Start("10.202.0.1", "10.202.0.2", listen))
		return "no veth pair";
	if (!peer.Go(0) || peer.Report(1, 10000) != "b")
		return "the listener did not start";
	TServer server;
	if (!server.Start(settings))
		return "server did not start";
	const std::string hellos = peer.Report(2 * kHello.size(), 5000);
	server.Stop();
	return hellos + peer.Report(1 << 16, 5000) + "|" + server.Stderr();
}

TEST(BroadcastRouteTest, WithoutADefaultRouteEachInterfaceAnnounces)
{
	TTempDir share;
	const auto said = in_private_network([&] {
		return hear_across_veth(
			browsable_settings(share.Path(), "Office", {"docs"}));
	});
	if (!said)
		GTEST_SKIP() << "no private network namespace (needs root)";
	EXPECT_TRUE(said->starts_with(kHello + kHello)) << *said;
	EXPECT_NE(said->find(kBye + "|"), std::string::npos) << *said;
	EXPECT_EQ(said->find("sendto"), std::string::npos) << *said;
}

// Where no datagram can leave, the reason is told once, not every second.
TEST(BroadcastRouteTest, AFailingSendIsToldOnceWithItsReason)
{
	TTempDir share;
	const auto said = in_private_network([&] {
		TServer server;
		if (!server.Start(browsable_settings(share.Path(), "", {"docs"})))
			return std::string("server did not start");
		// The namespace counts each datagram that found no route: two
		// sends have failed, the second a second after the first.
		if (!wait_until(
				[] { return network_counter("Ip", "OutNoRoutes") >= 2; }))
			return std::string("fewer than two sends failed");
		server.Stop();
		return server.Stderr();
	});
	if (!said)
		GTEST_SKIP() << "no private network namespace (needs root)";
	const std::string line = "browse_server_thread: sendto() failed. Network"
							 " is unreachable\n";
	const size_t first = said->find(line);
	EXPECT_NE(first, std::string::npos) << *said;
	EXPECT_EQ(said->find(line, first + 1), std::string::npos) << *said;
}

}  // namespace
