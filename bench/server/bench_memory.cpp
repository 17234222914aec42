// Resident memory of the server with many idle logged-in connections.
#include <stdio.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench_connection.h"
#include "bench_figures.h"
#include "server_harness.h"

int
bench_memory(int connections)
{
	TTempDir dir;
	write_file(dir / "f", std::string(100000, 'a'));
	TServer server;
	if (!server.Start("global {\n guest_ok yes\n}\nbench {\n path " + dir.Path()
			+ "\n guest_ok yes\n}\n")) {
		fprintf(stderr, "server_bench: tamseld did not start\n");
		return 1;
	}
	{
		// One connection that has served a read, so that the code paths
		// and the allocator have been touched once.
		TBenchConnection warm;
		warm.Connect(server.Port());
		warm.Login("@@bench");
	}
	// The warm connection ended with its block; the pause lets the server finish with it before
	// the baseline is taken.
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	const long before = resident_kib(server.Pid());

	// Holds the connections open until the second measurement. Declared after the server, it is
	// also destroyed first on an early return.
	std::vector<std::unique_ptr<TBenchConnection>> idle;
	for (int i = 0; i < connections; i++) {
		idle.push_back(std::make_unique<TBenchConnection>());
		if (!idle.back()->Connect(server.Port())
			|| idle.back()->Login("@@bench") != 0) {
			fprintf(stderr, "server_bench: connection %d failed\n", i);
			return 1;
		}
	}
	// Lets the work of the last logins settle, so that the figure shows idle connections.
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	const long after = resident_kib(server.Pid());

	printf("resident memory with %d idle logged-in connections\n", connections);
	printf("  server before                      %8ld KiB\n", before);
	printf("  server with the connections        %8ld KiB\n", after);
	// Growth shared out over the connections: 150000 KiB more for 1000 of them prints as 150.0.
	// The number of connections must not be zero.
	printf("  per connection                     %8.1f KiB (target 300)\n",
		static_cast<double>(after - before) / connections);
	idle.clear();
	server.Stop();
	return 0;
}
