// How a connection reached the server: through the TLS port or the plain
// one, and whether the plain port lets a password cross it.
#ifndef TAMSEL_SERVER_CONNECTION_TRANSPORT_H
#define TAMSEL_SERVER_CONNECTION_TRANSPORT_H

#include <openssl/ssl.h>

struct connection_transport {
	SSL_CTX* tls = nullptr;  // null: the plain port
	// A login with a password is refused: the plain port admits guests
	// only.
	bool passwords_refused = false;
};

#endif
