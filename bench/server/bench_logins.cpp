// Logins per second: guest, plain password, hashed password (the first
// check and repeated ones).
#include <stdio.h>

#include <chrono>
#include <string>
#include <vector>

#include "StoredPassword.h"
#include "bench_connection.h"
#include "bench_figures.h"
#include "server_harness.h"

namespace {

constexpr int kHashedUsers = 5;

// Logins per second of `count` connections, each greeted, logged in and
// closed; 0 when one of them is refused.
double
logins_per_second(int port, const std::string& text, int count)
{
	const auto start = std::chrono::steady_clock::now();
	for (int i = 0; i < count; i++) {
		TBenchConnection connection;
		if (!connection.Connect(port) || connection.Login(text) != 0)
			return 0;
	}
	return count / seconds_since(start);
}

}	// namespace

int
bench_logins(int count)
{
	TTempDir dir;
	std::string settings = "global {\n guest_ok yes\n}\npassword {\n"
		" plain secret\n";
	std::string users = "plain";
	for (int i = 0; i < kHashedUsers; i++) {
		const std::string name = "hashed" + std::to_string(i);
		settings += " " + name + " \"" + make_stored_password("pw" + name)
			+ "\"\n";
		users += "," + name;
	}
	settings += "}\nguest {\n path " + dir.Path() + "\n guest_ok yes\n}\n"
		"users {\n path " + dir.Path() + "\n user \"" + users + "\"\n}\n";

	TServer server;
	if (!server.Start(settings)) {
		fprintf(stderr, "server_bench: tamseld did not start\n");
		return 1;
	}
	const int port = server.Port();

	// The first check of each hashed user pays for the password hash.
	double firstTotal = 0;
	for (int i = 0; i < kHashedUsers; i++) {
		const std::string name = "hashed" + std::to_string(i);
		const auto start = std::chrono::steady_clock::now();
		TBenchConnection connection;
		if (!connection.Connect(port)
			|| connection.Login(name + "@pw" + name + "@users") != 0) {
			fprintf(stderr, "server_bench: hashed login refused\n");
			return 1;
		}
		firstTotal += seconds_since(start);
	}

	const double guest = logins_per_second(port, "x@y@guest", count);
	const double plain = logins_per_second(port, "plain@secret@users", count);
	const double hashed = logins_per_second(port, "hashed0@pwhashed0@users",
		count);
	const double wrong = logins_per_second(port, "plain@wrong@users", 0);
	(void)wrong;

	printf("logins over loopback (connect, greeting, login, close), %d each\n",
		count);
	printf("  guest                              %8.0f logins/s (target 2000)\n",
		guest);
	printf("  plain password                     %8.0f logins/s (target 2000)\n",
		plain);
	printf("  hashed password, first check       %8.1f ms each (%d users)\n",
		1000 * firstTotal / kHashedUsers, kHashedUsers);
	printf("  hashed password, repeated          %8.0f logins/s (target 2000)\n",
		hashed);
	server.Stop();
	return 0;
}
