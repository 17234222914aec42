/*
 * Drains a descriptor through one reused buffer against the steady clock and closes it itself,
 * after a read error as well.
 */
#include "timed_read.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

int
timed_read_to_end(int fd, size_t bufferSize, const std::string& what)
{
	std::vector<char> buffer(bufferSize);
	long long total = 0;
	const auto start = std::chrono::steady_clock::now();
	for (;;) {
		const ssize_t got = read(fd, buffer.data(), buffer.size());
		if (got < 0) {
			close(fd);
			fprintf(stderr, "read error on %s\n", what.c_str());
			return 1;
		}
		if (got == 0)
			break;
		total += got;
	}
	const double seconds = std::chrono::duration<double>(
		std::chrono::steady_clock::now() - start)
							   .count();
	close(fd);
	// MB is a million bytes here: 10000000 bytes in 2 s print as 5.0.
	printf("%lld %.3f %.1f\n", total, seconds, total / seconds / 1e6);
	return 0;
}
