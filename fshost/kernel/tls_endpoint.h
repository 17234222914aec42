// TTlsEndpoint: the TLS layer over one TCP endpoint of the host's stream
// module. The add-on goes on asking for readable bytes, receiving and
// sending as over plain TCP; the handshake runs inside the first of those
// calls, so that the add-on's time-out bounds it as it bounds the greeting.
#ifndef TAMSEL_FSHOST_TLS_ENDPOINT_H
#define TAMSEL_FSHOST_TLS_ENDPOINT_H

#include <SupportDefs.h>

#include <sys/types.h>

#include <openssl/bio.h>

#include "look_rule.h"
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

	// As TTcpEndpoint::Readable, counted in bytes of the protocol. A
	// handshake that failed reports 1, so that the next receive sees it.
	int32 Readable(int waitMilliseconds);
	ssize_t Receive(void* buffer, size_t length);
	ssize_t Send(const void* buffer, size_t length);

private:
	enum class state {
		handshake,
		open,
		ended,
		failed
	};

	// Takes the handshake on as far as it goes within the wait.
	void Advance(int waitMilliseconds);
	void Finish();
	void Fail(tls_refusal reason, const std::string& text);
	// Waits for the socket as the last TLS call asked; false when the wait
	// ran out.
	bool WaitFor(int sslResult, int waitMilliseconds) const;
	// Waits up to the time for records to arrive; after a send it first
	// looks for the answer without sleeping, as the plain endpoint does.
	bool RecordsArrive(int waitMilliseconds);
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
	bool fAnswerAwaited;
	TLookRule fLook;
};

// The TLS layers of the module's endpoints: made when an endpoint connects
// while the process speaks TLS, dropped with the endpoint.
void attach_tls_layer(TTcpEndpoint* endpoint);
TTlsEndpoint* tls_layer_of(TTcpEndpoint* endpoint);
void detach_tls_layer(TTcpEndpoint* endpoint);

}  // namespace fshost

#endif
