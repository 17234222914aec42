// server_bench: figures of tamseld over loopback.
//   server_bench fread [MiB]        fread throughput beside raw TCP and LZO
//   server_bench listing [entries]  time to list one large folder
//   server_bench logins [count]     logins per second by kind
//   server_bench memory [conns]     resident memory per idle connection
//   server_bench load [clients]     1000 clients for 30 s beside 200
//                                   wrong-password logins a second
//   server_bench slow [readers]     100 readers at 1 MB/s beside fast ones
//   server_bench all
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench_figures.h"

namespace {

long
argument(int argc, char** argv, long fallback)
{
	return argc > 2 ? strtol(argv[2], nullptr, 10) : fallback;
}

void
usage()
{
	fprintf(stderr,
		"Usage: server_bench fread|listing|logins|memory|load|slow"
		"|all [size]\n");
}

}  // namespace

int
main(int argc, char** argv)
{
	if (argc < 2 || strcmp(argv[1], "--help") == 0) {
		usage();
		return argc < 2 ? 2 : 0;
	}
	const char* what = argv[1];
	if (strcmp(what, "fread") == 0)
		return bench_fread(static_cast<size_t>(argument(argc, argv, 1024)));
	if (strcmp(what, "listing") == 0)
		return bench_listing(static_cast<int>(argument(argc, argv, 100000)));
	if (strcmp(what, "logins") == 0)
		return bench_logins(static_cast<int>(argument(argc, argv, 2000)));
	if (strcmp(what, "memory") == 0)
		return bench_memory(static_cast<int>(argument(argc, argv, 500)));
	if (strcmp(what, "load") == 0)
		return bench_load(static_cast<int>(argument(argc, argv, 1000)),
			argc > 3 ? atoi(argv[3]) : 30, argc > 4 ? atoi(argv[4]) : 200);
	if (strcmp(what, "slow") == 0)
		return bench_slow_readers(static_cast<int>(argument(argc, argv, 100)),
			10);
	if (strcmp(what, "all") == 0) {
		return bench_fread(1024) | bench_listing(100000) | bench_logins(2000)
			| bench_memory(500);
	}
	usage();
	return 2;
}
