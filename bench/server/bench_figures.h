// The benchmark sections of server_bench; each prints its figures.
#ifndef TAMSEL_BENCH_SERVER_FIGURES_H
#define TAMSEL_BENCH_SERVER_FIGURES_H

#include <stddef.h>

int bench_fread(size_t mebibytes);
int bench_listing(int entries);
int bench_logins(int count);
int bench_memory(int connections);

#endif
