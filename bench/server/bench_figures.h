// The benchmark sections of server_bench; each prints its figures.
#ifndef TAMSEL_BENCH_SERVER_FIGURES_H
#define TAMSEL_BENCH_SERVER_FIGURES_H

#include <stddef.h>

int bench_fread(size_t mebibytes);
int bench_listing(int entries);
int bench_logins(int count);
int bench_memory(int connections);
// Legitimate clients beside a stream of wrong-password logins.
int bench_load(int clients, int seconds, int guessesPerSecond);
// Readers at 1 MB/s beside readers at full speed.
int bench_slow_readers(int slowReaders, int seconds);

#endif
