// Reading a file or a socket to its end against the clock, for the mount
// benchmarks' programs.
#ifndef TAMSEL_BENCH_MOUNT_TIMED_READ_H
#define TAMSEL_BENCH_MOUNT_TIMED_READ_H

#include <stddef.h>

#include <string>

// Reads fd to its end with read(2) in pieces of bufferSize, closes it and
// prints "BYTES SECONDS MB/s"; 0, or 1 after a read error (reported with
// what, the name of what was read).
int timed_read_to_end(int fd, size_t bufferSize, const std::string& what);

#endif
