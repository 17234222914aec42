// The TCP listener: one thread per accepted connection, until SIGINT.
#ifndef TAMSEL_SERVER_LISTENER_H
#define TAMSEL_SERVER_LISTENER_H

#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

#include "connection_transport.h"

#include "dead_peers.h"

// Exit codes of the listener.
enum {
	kExitOk = 0,
	kExitSocket = -1,
	kExitBind = -2,
	kExitListen = -3,
};

// Where and how the listener listens.
struct listener_settings {
	// Empty: every IPv4 and IPv6 address; otherwise one IPv4 or IPv6
	// address.
	std::string address;
	uint16_t plain_port = 0;  // 0: no plain port
	uint16_t tls_port = 0;  // 0: no TLS port
	SSL_CTX* tls = nullptr;  // for the TLS port
	bool plain_guests_only = false;
	// Connections served at once.
	int32_t max_connections = 1;
	connection_timeouts timeouts;
};

// Runs the listeners, serving at most settings.max_connections connections
// at once, and returns the process's exit code.
int start_server(const listener_settings& settings);

// address: the peer's IPv4 or IPv6 address.
void accepted(int fd, const sockaddr* address,
	const connection_transport& transport);

#endif
