// Finding peers that went away without a word (a laptop closed, a cable
// pulled): keep-alive probes on an idle connection, a bound on how long a
// reply may stay unacknowledged, and an optional bound on how long a
// logged-in connection may stay without a request.
#ifndef TAMSEL_SERVER_DEAD_PEERS_H
#define TAMSEL_SERVER_DEAD_PEERS_H

#include <stdint.h>

#include <string>

// A dead peer is found within about this many seconds.
constexpr int32_t kDefaultKeepalive = 120;

struct connection_timeouts {
	// Seconds within which a peer that stopped answering is found; 0: never.
	int32_t keepalive = kDefaultKeepalive;
	// Seconds a logged-in connection may go without a request; 0: for ever.
	int32_t idle = 0;
};

// Sets keep-alive probes and the time-out of unacknowledged data on a TCP
// socket; a descriptor that is no TCP socket is left as it is.
void set_keepalive(int fd, int32_t seconds);
// From now on a read that waits longer than `seconds` fails with EAGAIN.
void set_idle_timeout(int fd, int32_t seconds);

// Why a connection ended, for the audit trail, from the error of the read
// or write that failed (0: the peer closed it, or a request was malformed);
// empty when there is nothing to add.
std::string connection_end_reason(int error, int32_t idleSeconds);

#endif
