// TTlsStream: one connection of the TLS port. The handshake comes first;
// then requests are read and replies written through it exactly as on the
// plain port, so that nothing above the connection's stream knows the
// difference.
#ifndef TAMSEL_SERVER_TLS_STREAM_H
#define TAMSEL_SERVER_TLS_STREAM_H

#include <stdio.h>

#include <atomic>
#include <string>

#include "tls_context.h"

class TTlsStream {
public:
	// The stream does not own the socket.
	TTlsStream(SSL_CTX* context, int fd);
	~TTlsStream();

	TTlsStream(const TTlsStream&) = delete;
	TTlsStream& operator=(const TTlsStream&) = delete;

	// The server's half of the handshake; false with the reason in *reason.
	// A peer that never finishes it is cut off by the login's time limit.
	bool Accept(std::string* reason);

	// A stream that reads the connection's data; closing it leaves the
	// socket open. Null when it cannot be made.
	FILE* OpenInput();

	// Writes all of the buffer; false when the connection failed.
	bool Write(const void* buffer, size_t length);

private:
	static ssize_t read_cookie(void* stream, char* buffer, size_t length);

	ssl_ptr fConnection;
	// Set by the reading or the writing thread, which take turns.
	std::atomic<bool> fFailed;
};

#endif
