// TTlsEndpoint: the TLS layer over one TCP endpoint of the host's stream
// module. The add-on goes on asking for readable bytes, waiting for them,
// receiving and sending as over plain TCP; the handshake runs inside the
// first of those calls, so that the add-on's time-out bounds it as it bounds
// the greeting. Every wait here ends at cancel_endpoint_waits as the plain
// endpoint's do.
#ifndef TAMSEL_FSHOST_TLS_ENDPOINT_H
#define TAMSEL_FSHOST_TLS_ENDPOINT_H

#include <SupportDefs.h>

#include <sys/types.h>

#include <openssl/bio.h>

#include "busy_poll.h"
#include "tls_client.h"

namespace fshost {

class TTcpEndpoint;

class TTlsEndpoint {
public:
	// Over the endpoint's socket, whose connect is done or under way. The
	// socket does not block from here on; the calls below wait themselves.
	TTlsEndpoint(int fd, TTlsClient* client);
	// Tells the server the stream ends; the socket is still open here.
	~TTlsEndpoint();

	TTlsEndpoint(const TTlsEndpoint&) = delete;
	TTlsEndpoint& operator=(const TTlsEndpoint&) = delete;

	// As TTcpEndpoint::Readable, counted in bytes of the protocol, without
	// waiting: bytes decrypted already count, and records that arrived are
	// taken in. A handshake that failed reports 1, so that the next receive
	// sees it.
	int32 Readable();
	// As Readable, waiting up to timeout microseconds: for the socket
	// direction the handshake needs while it is under way, for records
	// after it.
	int32 WaitReadable(bigtime_t timeout);
	ssize_t Receive(void* buffer, size_t length);
	ssize_t Send(const void* buffer, size_t length);

private:
	enum class state {
		handshake,
		open,
		ended,
		failed
	};

	// Takes the handshake on as far as it goes until the deadline (none:
	// only as far as it goes without waiting).
	void Advance(bigtime_t deadline);
	void Finish();
	void Fail(tls_refusal reason, const std::string& text);
	// A failed TLS call (with errno as it left it): its cause when the
	// system gave one (the connect refused, the network unreachable), else
	// B_IO_ERROR.
	status_t FailureOf(int sslResult, int error) const;
	// Marks the connection failed for the cause; returns it.
	status_t Broken(status_t cause);
	// Whether decrypted bytes are there; takes in the records that arrived
	// without waiting. 1 for an end or a failure, so that the receive says.
	int32 DecryptedReadable();
	// Notes the first byte that the server sent: a plain server's
	// greeting starts with the frame magic, never with a TLS record.
	static long note_first_byte(BIO* bio, int operation, const char* data,
		size_t length, int flags, long argl, int result, size_t* processed);

	const int fFd;
	TTlsClient* const fClient;
	ssl_ptr fConnection;
	state fState;
	bool fServerHeard;
	uint8 fFirstByte;
	// The poll events that the last TLS call which could not go on waits
	// for: the handshake's direction, or records.
	short fWants;
	// Why a failed connection failed, for its receives.
	status_t fFailure;
	// Set by a send, cleared by the next wait.
	bool fAnswerAwaited;
	// Of the caller that waits (one at a time).
	TBusyPollPolicy fBusyPoll;
};

// The TLS layers of the module's endpoints: made when an endpoint connects
// while the process speaks TLS, dropped with the endpoint.
void attach_tls_layer(TTcpEndpoint* endpoint);
TTlsEndpoint* tls_layer_of(TTcpEndpoint* endpoint);
void detach_tls_layer(TTcpEndpoint* endpoint);

}  // namespace fshost

#endif
