// The TCP listener: one thread per accepted connection, until SIGINT.
#ifndef TAMSEL_SERVER_LISTENER_H
#define TAMSEL_SERVER_LISTENER_H

#include <netinet/in.h>

#include "dead_peers.h"

// Exit codes of the listener.
enum {
	kExitOk = 0,
	kExitSocket = -1,
	kExitBind = -2,
	kExitListen = -3,
};

// Runs the listener on the address and port (both in network byte order),
// serving at most `maxConnections` connections at once with the given
// time-outs, and returns the process's exit code.
int start_server(in_addr_t address, in_port_t port, int32_t maxConnections,
	const connection_timeouts& timeouts);

void accepted(int fd, sockaddr_in* address);

#endif
