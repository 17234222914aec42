#include "tls_endpoint.h"

#include <openssl/err.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <map>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include "WireConstants.h"
#include "tcp_endpoint.h"
#include "tls_fingerprint.h"

namespace fshost {

namespace {

// A receive or a send that the add-on expects to go through at once (data
// is there, or the socket takes it) waits at most this long for the
// records it needs.
constexpr int kTransferWaitMilliseconds = 60 * 1000;

std::mutex sLayersLock;
std::map<TTcpEndpoint*, std::unique_ptr<TTlsEndpoint>> sLayers;

}  // namespace

void
attach_tls_layer(TTcpEndpoint* endpoint)
{
	TTlsClient* client = endpoint_tls();
	if (client == nullptr)
		return;
	auto layer = std::make_unique<TTlsEndpoint>(endpoint->Descriptor(), client);
	std::lock_guard<std::mutex> guard(sLayersLock);
	sLayers[endpoint] = std::move(layer);
}

TTlsEndpoint*
tls_layer_of(TTcpEndpoint* endpoint)
{
	if (endpoint_tls() == nullptr)
		return nullptr;
	std::lock_guard<std::mutex> guard(sLayersLock);
	const auto found = sLayers.find(endpoint);
	return found != sLayers.end() ? found->second.get() : nullptr;
}

void
detach_tls_layer(TTcpEndpoint* endpoint)
{
	std::unique_ptr<TTlsEndpoint> layer;
	std::lock_guard<std::mutex> guard(sLayersLock);
	const auto found = sLayers.find(endpoint);
	if (found == sLayers.end())
		return;
	layer = std::move(found->second);
	sLayers.erase(found);
}

TTlsEndpoint::TTlsEndpoint(int fd, TTlsClient* client)
	: fFd(fd),
	  fClient(client),
	  fConnection(client->NewConnection(fd)),
	  fState(state::handshake),
	  fServerHeard(false),
	  fFirstByte(0),
	  fAnswerAwaited(false)
{
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
	if (!fConnection) {
		Fail(tls_refusal::handshake, tls_error_text("no TLS connection"));
		return;
	}
	BIO* input = SSL_get_rbio(fConnection.get());
	BIO_set_callback_arg(input, reinterpret_cast<char*>(this));
	BIO_set_callback_ex(input, note_first_byte);
}

TTlsEndpoint::~TTlsEndpoint()
{
	if (fState == state::open)
		SSL_shutdown(fConnection.get());
	ERR_clear_error();
}

bool
TTlsEndpoint::WaitFor(int sslResult, int waitMilliseconds) const
{
	const int kind = SSL_get_error(fConnection.get(), sslResult);
	pollfd probe = {fFd,
		static_cast<short>(kind == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
	int ready;
	do {
		ready = poll(&probe, 1, waitMilliseconds);
	} while (ready < 0 && errno == EINTR);
	return ready > 0;
}

long
TTlsEndpoint::note_first_byte(BIO* bio, int operation, const char* data, size_t,
	int, long, int result, size_t* processed)
{
	auto* endpoint = reinterpret_cast<TTlsEndpoint*>(BIO_get_callback_arg(bio));
	if (operation == (BIO_CB_READ | BIO_CB_RETURN) && result > 0
		&& processed != nullptr && *processed > 0 && !endpoint->fServerHeard) {
		endpoint->fServerHeard = true;
		endpoint->fFirstByte = static_cast<uint8>(data[0]);
	}
	return result;
}

void
TTlsEndpoint::Fail(tls_refusal reason, const std::string& text)
{
	fState = state::failed;
	fClient->Refused(reason, text);
	ERR_clear_error();
}

void
TTlsEndpoint::Finish()
{
	X509* certificate = SSL_get0_peer_certificate(fConnection.get());
	const std::string fingerprint = certificate_fingerprint(certificate);
	if (fingerprint.empty() || !fClient->Admit(fingerprint)) {
		fState = state::failed;
		return;
	}
	fClient->Completed(SSL_session_reused(fConnection.get()) == 1);
	fState = state::open;
}

void
TTlsEndpoint::Advance(int waitMilliseconds)
{
	while (fState == state::handshake) {
		const int result = SSL_do_handshake(fConnection.get());
		if (result == 1) {
			Finish();
			return;
		}
		const int kind = SSL_get_error(fConnection.get(), result);
		if (kind != SSL_ERROR_WANT_READ && kind != SSL_ERROR_WANT_WRITE) {
			if (fServerHeard && fFirstByte == kReplyMagic) {
				Fail(tls_refusal::plain_server,
					"the server speaks the plain protocol on this port");
				return;
			}
			const long verified = SSL_get_verify_result(fConnection.get());
			Fail(tls_refusal::handshake,
				verified != X509_V_OK
					? X509_verify_cert_error_string(verified)
					: tls_error_text("the server closed the connection"));
			return;
		}
		if (!WaitFor(result, waitMilliseconds))
			return;
	}
}

int32
TTlsEndpoint::Readable(int waitMilliseconds)
{
	if (fState == state::handshake) {
		Advance(waitMilliseconds);
		if (fState == state::handshake)
			return 0;
	}
	if (fState != state::open)
		return 1;
	const int pending = SSL_pending(fConnection.get());
	if (pending > 0)
		return pending;
	if (!RecordsArrive(waitMilliseconds))
		return 0;
	// What arrived may be a record without data (a session ticket).
	uint8 first;
	const int peeked = SSL_peek(fConnection.get(), &first, 1);
	if (peeked > 0)
		return SSL_pending(fConnection.get()) > 0
			? SSL_pending(fConnection.get())
			: 1;
	if (SSL_get_error(fConnection.get(), peeked) == SSL_ERROR_WANT_READ)
		return 0;
	// Ended or failed: the receive says so at once.
	ERR_clear_error();
	return 1;
}

bool
TTlsEndpoint::RecordsArrive(int waitMilliseconds)
{
	pollfd probe = {fFd, POLLIN | POLLRDHUP, 0};
	if (fAnswerAwaited && fLook.Worthwhile()) {
		fAnswerAwaited = false;
		const auto until = std::chrono::steady_clock::now() + kLookTime;
		bool found = false;
		do {
			found = poll(&probe, 1, 0) > 0;
		} while (!found && std::chrono::steady_clock::now() < until);
		fLook.Found(found);
		if (found)
			return true;
	}
	fAnswerAwaited = false;
	int ready;
	do {
		ready = poll(&probe, 1, waitMilliseconds);
	} while (ready < 0 && errno == EINTR);
	return ready > 0;
}

ssize_t
TTlsEndpoint::Receive(void* buffer, size_t length)
{
	if (fState == state::handshake)
		Advance(kTransferWaitMilliseconds);
	if (fState == state::ended)
		return 0;
	if (fState != state::open)
		return B_IO_ERROR;
	const int wanted = static_cast<int>(std::min<size_t>(length, INT_MAX));
	for (;;) {
		const int result = SSL_read(fConnection.get(), buffer, wanted);
		if (result > 0)
			return result;
		const int kind = SSL_get_error(fConnection.get(), result);
		if (kind == SSL_ERROR_ZERO_RETURN) {
			fState = state::ended;
			return 0;
		}
		if ((kind != SSL_ERROR_WANT_READ && kind != SSL_ERROR_WANT_WRITE)
			|| !WaitFor(result, kTransferWaitMilliseconds)) {
			ERR_clear_error();
			fState = state::failed;
			return B_IO_ERROR;
		}
	}
}

ssize_t
TTlsEndpoint::Send(const void* buffer, size_t length)
{
	if (fState == state::handshake)
		Advance(kTransferWaitMilliseconds);
	if (fState != state::open)
		return B_IO_ERROR;
	if (length == 0)
		return 0;
	const int count = static_cast<int>(std::min<size_t>(length, INT_MAX));
	for (;;) {
		// Retried with the same arguments until the whole record is out.
		const int result = SSL_write(fConnection.get(), buffer, count);
		if (result > 0) {
			fAnswerAwaited = true;
			return result;
		}
		const int kind = SSL_get_error(fConnection.get(), result);
		if ((kind != SSL_ERROR_WANT_READ && kind != SSL_ERROR_WANT_WRITE)
			|| !WaitFor(result, kTransferWaitMilliseconds)) {
			ERR_clear_error();
			fState = state::failed;
			return B_IO_ERROR;
		}
	}
}

}  // namespace fshost
