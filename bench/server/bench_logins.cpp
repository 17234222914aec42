// Logins per second: guest, plain password, hashed password (the first
// check and repeated ones).
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "StoredPassword.h"
#include "bench_connection.h"
#include "bench_figures.h"
#include "server_harness.h"

namespace {

constexpr int kHashedUsers = 5;
constexpr int kClients = 4;
constexpr int kRuns = 3;

// Logins per second of `count` connections made by a few clients at once,
// each connection greeted, logged in and closed; 0 when one is refused.
double
logins_once(int port, const std::string& text, int count)
{
	std::atomic<bool> refused{false};
	std::vector<std::thread> clients;
	const auto start = std::chrono::steady_clock::now();
	for (int c = 0; c < kClients; c++) {
		clients.emplace_back([&] {
			// The division drops a remainder: a count of 1001 gives 250 logins to each of 4
			// clients. The rate below is worked out from the 1000 really made.
			for (int i = 0; i < count / kClients; i++) {
				// Local to the loop body, so each connection is destroyed within the timed span
				// and before the client makes its next.
				TBenchConnection connection;
				if (!connection.Connect(port) || connection.Login(text) != 0)
					refused = true;
			}
		});
	}
	for (std::thread& client : clients)
		client.join();
	const double seconds = seconds_since(start);
	// One refusal voids the whole run, since a quickly refused login would otherwise raise the
	// rate.
	return refused ? 0 : (count / kClients) * kClients / seconds;
}

double
logins_per_second(int port, const std::string& text, int count)
{
	// A voided run counts as 0 and loses to a good one; 0 comes back only when no run succeeded.
	double best = 0;
	for (int i = 0; i < kRuns; i++)
		best = std::max(best, logins_once(port, text, count));
	return best;
}

}  // namespace

int
bench_logins(int count)
{
	TTempDir dir;
	std::string settings = "global {\n guest_ok yes\n}\npassword {\n"
						   " plain secret\n";
	std::string users = "plain";
	for (int i = 0; i < kHashedUsers; i++) {
		const std::string name = "hashed" + std::to_string(i);
		// Each user has a password of its own, such as pwhashed0 for hashed0, and so a stored hash
		// of its own.
		settings += " " + name + " \"" + make_stored_password("pw" + name)
			+ "\"\n";
		users += "," + name;
	}
	settings += "}\nguest {\n path " + dir.Path()
		+ "\n guest_ok yes\n}\n"
		  "users {\n path "
		+ dir.Path() + "\n user \"" + users + "\"\n}\n";

	TServer server;
	if (!server.Start(settings)) {
		fprintf(stderr, "server_bench: tamseld did not start\n");
		return 1;
	}
	const int port = server.Port();

	// The first check of each hashed user pays for the password hash.
	double firstTotal = 0;
	// A user's first check can be timed only once, so several users give several samples. The
	// clock also covers connecting.
	for (int i = 0; i < kHashedUsers; i++) {
		const std::string name = "hashed" + std::to_string(i);
		const auto start = std::chrono::steady_clock::now();
		TBenchConnection connection;
		// The login text is user, password and share joined by at signs, here
		// hashed0@pwhashed0@users.
		if (!connection.Connect(port)
			|| connection.Login(name + "@pw" + name + "@users") != 0) {
			fprintf(stderr, "server_bench: hashed login refused\n");
			return 1;
		}
		firstTotal += seconds_since(start);
	}

	const double guest = logins_per_second(port, "x@y@guest", count);
	const double plain = logins_per_second(port, "plain@secret@users", count);
	// Must come after the loop above, which has already checked hashed0 once; otherwise the first
	// run would include the cost of the hash.
	const double hashed = logins_per_second(port, "hashed0@pwhashed0@users",
		count);

	printf("logins over loopback (connect, greeting, login, close), %d by %d"
		   " clients at once, best of %d runs\n",
		count, kClients, kRuns);
	printf(
		"  guest                              %8.0f logins/s (target 2000)\n",
		guest);
	printf(
		"  plain password                     %8.0f logins/s (target 2000)\n",
		plain);
	printf("  hashed password, first check       %8.1f ms each (%d users)\n",
		1000 * firstTotal / kHashedUsers, kHashedUsers);
	printf(
		"  hashed password, repeated          %8.0f logins/s (target 2000)\n",
		hashed);
	server.Stop();
	return 0;
}
