// server_bench: figures of tamseld over loopback.
//   server_bench fread [MiB]        fread throughput beside raw TCP and LZO
//   server_bench listing [entries]  time to list one large folder
//   server_bench logins [count]     logins per second by kind
//   server_bench memory [conns]     resident memory per idle connection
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
	fprintf(stderr, "Usage: server_bench fread|listing|logins|memory|all "
		"[size]\n");
}

}	// namespace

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
	if (strcmp(what, "all") == 0) {
		return bench_fread(1024) | bench_listing(100000) | bench_logins(2000)
			| bench_memory(500);
	}
	usage();
	return 2;
}
