// Time to list one folder of many entries, and entries per second.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "bench_connection.h"
#include "bench_figures.h"
#include "server_harness.h"

namespace {

constexpr int kRuns = 5;

// Seconds for one listing of the share's root, or a negative value.
double
list_once(int port, long* records)
{
	// A fresh connection serves each listing, and its login is done before the clock starts, so
	// the time covers the request and its replies alone.
	TBenchConnection connection;
	if (!connection.Connect(port) || connection.Login("@@bench") != 0)
		return -1;
	const auto start = std::chrono::steady_clock::now();
	if (!connection.Send(3, "/"))
		return -1;
	uint8_t status = 0;
	uint8_t more = 0;
	size_t length = 0;
	*records = 0;
	do {
		if (!connection.Read(&status, &more, &length) || status != 0)
			return -1;
		// A record is 40 fixed bytes followed by a name, whose length sits low byte first in bytes
		// 36 to 39. A length of 15 puts the next record 55 bytes on. Each reply is parsed from its
		// own start, so records are taken not to span two replies.
		for (size_t at = 0; at + 40 <= length;) {
			const uint8_t* record = connection.Payload() + at;
			const uint32_t name = record[36] | (record[37] << 8)
				| (record[38] << 16)
				| (static_cast<uint32_t>(record[39]) << 24);
			at += 40 + name;
			(*records)++;
		}
	} while (more != 0);
	return seconds_since(start);
}

}  // namespace

int
bench_listing(int entries)
{
	TTempDir dir;
	for (int i = 0; i < entries; i++) {
		char name[32];
		snprintf(name, sizeof(name), "/file-%06d.dat", i);
		const int fd = open((dir.Path() + name).c_str(), O_WRONLY | O_CREAT,
			0644);
		if (fd >= 0)
			close(fd);
	}
	TServer server;
	if (!server.Start("global {\n guest_ok yes\n}\nbench {\n path " + dir.Path()
			+ "\n guest_ok yes\n}\n")) {
		fprintf(stderr, "server_bench: tamseld did not start\n");
		return 1;
	}
	long records = 0;
	// This first listing is not timed; it lets the server touch the folder once before the runs
	// that count.
	list_once(server.Port(), &records);
	double best = 1e9;
	for (int i = 0; i < kRuns; i++) {
		const double seconds = list_once(server.Port(), &records);
		// A failed run returns a negative value, which would win the minimum if it were not left
		// out.
		if (seconds >= 0)
			best = std::min(best, seconds);
	}
	printf("listing of one folder of %d entries, best of %d runs\n", entries,
		kRuns);
	printf("  records received                   %8ld\n", records);
	printf("  time                               %8.3f s (target 0.3 s)\n",
		best);
	printf("  throughput                         %8.0f entries/s\n",
		records / best);
	server.Stop();
	return 0;
}
