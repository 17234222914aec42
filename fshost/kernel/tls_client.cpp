/*
 * Holds the TLS client state that connections share and hands out one SSL object per socket. Make
 * builds the context and settles how a server is judged: by OpenSSL against a CA file during the
 * handshake, or by comparing fingerprints in Admit afterwards. NewConnection offers the session
 * that new_session stored last, and the code that runs the handshake reports back through Admit,
 * Completed and Refused. One mutex guards the session, the fingerprints, the refusal and the
 * counters; the process-wide client pointer is a separate atomic and does not own the client.
 */
#include "tls_client.h"

#include <arpa/inet.h>
#include <openssl/x509v3.h>

#include <atomic>

namespace fshost {

namespace {

std::atomic<TTlsClient*> sEndpointTls{nullptr};

bool
is_address_literal(const std::string& name)
{
	// The 16 bytes hold either form; an IPv4 result fills only the first four.
	in6_addr address;
	return inet_pton(AF_INET, name.c_str(), &address) == 1
		|| inet_pton(AF_INET6, name.c_str(), &address) == 1;
}

}  // namespace

void
set_endpoint_tls(TTlsClient* client)
{
	sEndpointTls.store(client);
}

TTlsClient*
endpoint_tls()
{
	return sEndpointTls.load();
}

TTlsClient::TTlsClient(const tls_client_settings& settings)
	: fSettings(settings),
	  fExpected(settings.pinned_fingerprint)
{
}

TTlsClient::~TTlsClient()
{
	if (fSession != nullptr)
		SSL_SESSION_free(fSession);
}

std::unique_ptr<TTlsClient>
TTlsClient::Make(const tls_client_settings& settings, std::string* error)
{
	std::unique_ptr<TTlsClient> client(new TTlsClient(settings));
	client->fContext = make_tls13_context(false);
	SSL_CTX* context = client->fContext.get();
	if (context == nullptr) {
		*error = "cannot make a TLS context: " + tls_error_text("no reason");
		return nullptr;
	}
	if (!settings.ca_file.empty()) {
		if (SSL_CTX_load_verify_locations(context, settings.ca_file.c_str(),
				nullptr)
			!= 1) {
			*error = settings.ca_file + ": cannot read the CA certificates ("
				+ tls_error_text("unreadable") + ")";
			return nullptr;
		}
		SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
	} else {
		// The certificate is checked by its fingerprint once the handshake
		// is done; self-signed is the usual case.
		SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
	}
	// Each new session ticket replaces the last: the next connection of the
	// pool resumes it instead of a full handshake.
	SSL_CTX_set_session_cache_mode(context,
		SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
	SSL_CTX_sess_set_new_cb(context, new_session);
	// The static new_session finds the client through this plain pointer. Returning the unique_ptr
	// does not move the object itself, but the client must outlive the connections made from its
	// context.
	SSL_CTX_set_app_data(context, client.get());
	return client;
}

int
TTlsClient::new_session(SSL* connection, SSL_SESSION* session)
{
	TTlsClient* client = static_cast<TTlsClient*>(
		SSL_CTX_get_app_data(SSL_get_SSL_CTX(connection)));
	std::lock_guard<std::mutex> guard(client->fLock);
	if (client->fSession != nullptr)
		SSL_SESSION_free(client->fSession);
	// Returning 1 keeps OpenSSL's reference, so the client owns it: a replaced session is freed
	// above, the last one in the destructor.
	client->fSession = session;
	return 1;  // kept
}

ssl_ptr
TTlsClient::NewConnection(int fd)
{
	ssl_ptr connection(SSL_new(fContext.get()));
	if (!connection || SSL_set_fd(connection.get(), fd) != 1)
		return nullptr;
	const std::string& name = fSettings.server_name;
	if (!is_address_literal(name))
		SSL_set_tlsext_host_name(connection.get(), name.c_str());
	// The CA check alone would accept a certificate issued for another host. The name check ties
	// it to this server, matching an address against the certificate's IP entries.
	if (!fSettings.ca_file.empty()) {
		X509_VERIFY_PARAM* check = SSL_get0_param(connection.get());
		if (is_address_literal(name))
			X509_VERIFY_PARAM_set1_ip_asc(check, name.c_str());
		else
			SSL_set1_host(connection.get(), name.c_str());
	}
	// SSL_set_session takes its own reference, but until then new_session could free the session
	// on another thread.
	std::lock_guard<std::mutex> guard(fLock);
	if (fSession != nullptr)
		SSL_set_session(connection.get(), fSession);
	SSL_set_connect_state(connection.get());
	return connection;
}

bool
TTlsClient::Admit(const std::string& fingerprint)
{
	std::lock_guard<std::mutex> guard(fLock);
	// A CA-checked server was checked in the handshake.
	if (!fSettings.ca_file.empty())
		return true;
	// Test and assignment share one lock, so two first connections cannot each set their own. With
	// nothing pinned, a first server showing A sets fExpected to A; a later B is refused and kept
	// in fOffered while fExpected stays A.
	if (fExpected.empty())
		fExpected = fingerprint;
	if (fingerprint == fExpected)
		return true;
	fOffered = fingerprint;
	fRefusal = tls_refusal::fingerprint_mismatch;
	fRefusalText = "the certificate's fingerprint is not the one expected";
	return false;
}

void
TTlsClient::Refused(tls_refusal reason, const std::string& text)
{
	std::lock_guard<std::mutex> guard(fLock);
	fRefusal = reason;
	fRefusalText = text;
}

tls_refusal
TTlsClient::Refusal() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fRefusal;
}

std::string
TTlsClient::RefusalText() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fRefusalText;
}

std::string
TTlsClient::Expected() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fExpected;
}

std::string
TTlsClient::Offered() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fOffered;
}

int32
TTlsClient::Handshakes() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fHandshakes;
}

int32
TTlsClient::Resumed() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fResumed;
}

void
TTlsClient::Completed(bool resumed)
{
	std::lock_guard<std::mutex> guard(fLock);
	fHandshakes++;
	if (resumed)
		fResumed++;
}

}  // namespace fshost
