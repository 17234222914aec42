#ifndef TAMSEL_TESTS_FREE_PORT_H
#define TAMSEL_TESTS_FREE_PORT_H

// A TCP port of 127.0.0.1 that was free at the moment of the call (bound to
// port 0, read back, closed); 0 when none could be had.
int free_port();
// A port free on every IPv4 and IPv6 address, for a server that listens on
// all of them; 0 where the machine has no IPv6.
int free_port_everywhere();

#endif
