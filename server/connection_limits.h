// Bounds on the connections that the listener takes: all connections at
// once, and (through the login watch) those still in their login.
#ifndef TAMSEL_SERVER_CONNECTION_LIMITS_H
#define TAMSEL_SERVER_CONNECTION_LIMITS_H

#include <stdint.h>
#include <sys/resource.h>

// Raises the soft limit of open files to the hard limit; gives the soft
// limit in effect afterwards.
rlim_t raise_descriptor_limit();

// A quarter of `descriptors`, at least 1 and at most
// kDefaultMaxConnectionsCap.
int32_t default_max_connections(rlim_t descriptors);

// Takes one place among `max` connections; false when all are taken.
bool admit_connection(int32_t max);
// Gives back a place that admit_connection took.
void leave_connection();

#endif
