// TTlsClient: what every TLS connection of this process shares: the TLS
// 1.3 context, how the server is checked (a pinned fingerprint, the first
// one seen, or a CA and the server's name), the session that the next
// connection resumes, and why a connection was refused.
#ifndef TAMSEL_FSHOST_TLS_CLIENT_H
#define TAMSEL_FSHOST_TLS_CLIENT_H

#include <SupportDefs.h>

#include <memory>
#include <mutex>
#include <string>

#include "tls_context.h"

namespace fshost {

struct tls_client_settings {
	std::string server_name;  // as the user gave it: a name or an address
	// The fingerprint the server must show; empty: the first one seen is
	// taken, and every later connection must show the same.
	std::string pinned_fingerprint;
	// Checked against this CA and the server's name instead of a
	// fingerprint.
	std::string ca_file;
};

// Why connections were refused.
enum class tls_refusal {
	none,
	plain_server,  // the peer speaks the plain protocol
	fingerprint_mismatch,
	handshake,  // the handshake failed (the CA check among other reasons)
};

class TTlsClient {
public:
	// Null, with the reason in *error, when the context or the CA file
	// cannot be had.
	static std::unique_ptr<TTlsClient> Make(const tls_client_settings& settings,
		std::string* error);
	~TTlsClient();

	TTlsClient(const TTlsClient&) = delete;
	TTlsClient& operator=(const TTlsClient&) = delete;

	// A connection's TLS state over the socket, resuming the last session
	// when there is one; null on failure.
	ssl_ptr NewConnection(int fd);

	// Whether the certificate the server showed is the one expected; the
	// first one is taken when none was pinned.
	bool Admit(const std::string& fingerprint);
	void Refused(tls_refusal reason, const std::string& text);

	tls_refusal Refusal() const;
	std::string RefusalText() const;
	// The fingerprint expected (pinned, or taken from the first server) and
	// the one the last refused server showed.
	std::string Expected() const;
	std::string Offered() const;

	// Handshakes completed, and how many of them resumed a session.
	int32 Handshakes() const;
	int32 Resumed() const;
	void Completed(bool resumed);

private:
	explicit TTlsClient(const tls_client_settings& settings);
	static int new_session(SSL* connection, SSL_SESSION* session);

	const tls_client_settings fSettings;
	ssl_context_ptr fContext;
	mutable std::mutex fLock;
	SSL_SESSION* fSession = nullptr;
	std::string fExpected;
	std::string fOffered;
	tls_refusal fRefusal = tls_refusal::none;
	std::string fRefusalText;
	int32 fHandshakes = 0;
	int32 fResumed = 0;
};

// The TLS side of every endpoint opened from now on; null: plain TCP.
void set_endpoint_tls(TTlsClient* client);
TTlsClient* endpoint_tls();

}  // namespace fshost

#endif
