#ifndef TAMSEL_TESTS_FREE_PORT_H
#define TAMSEL_TESTS_FREE_PORT_H

// A TCP port of 127.0.0.1 that was free at the moment of the call (bound to
// port 0, read back, closed); 0 when none could be had.
int free_port();

#endif
