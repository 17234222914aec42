/*
 * Runs TLS over a non-blocking socket while its callers see blocking-style calls with time limits.
 * Each layer is a state machine: it starts in handshake, Advance and Finish take it to open or
 * failed, and a close_notify read by Receive takes it to ended. Readable, WaitReadable, Receive
 * and Send each push the handshake on first if it is unfinished. Refusals by TLS go to the shared
 * TTlsClient, while errors of the system stay in fFailure for the caller. A locked map ties each
 * TCP endpoint to its layer and owns the layer.
 */
#include "tls_endpoint.h"

#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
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
// is there, or the socket takes it) waits at most this long (microseconds)
// for the records it needs.
constexpr bigtime_t kTransferWait = 60 * 1000 * 1000;
// A deadline that has passed: the handshake goes as far as it can without
// waiting.
constexpr bigtime_t kNoWait = 0;

// What a TLS call that could not go on waits for.
short
events_for(int sslErrorKind)
{
	return sslErrorKind == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN | POLLRDHUP;
}

bool
wants_socket(int sslErrorKind)
{
	return sslErrorKind == SSL_ERROR_WANT_READ
		|| sslErrorKind == SSL_ERROR_WANT_WRITE;
}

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
	// A process on plain TCP gets its answer here without taking the lock.
	if (endpoint_tls() == nullptr)
		return nullptr;
	std::lock_guard<std::mutex> guard(sLayersLock);
	const auto found = sLayers.find(endpoint);
	return found != sLayers.end() ? found->second.get() : nullptr;
}

void
detach_tls_layer(TTcpEndpoint* endpoint)
{
	// Declared before the guard and so destroyed after it: the layer's destructor, which writes to
	// the socket, runs with the map unlocked.
	std::unique_ptr<TTlsEndpoint> layer;
	std::lock_guard<std::mutex> guard(sLayersLock);
	const auto found = sLayers.find(endpoint);
	if (found == sLayers.end())
		return;
	layer = std::move(found->second);
	sLayers.erase(found);
}

// fWants starts as POLLOUT because a socket still connecting becomes writable when the connect
// ends. The BIO keeps a plain pointer to this object for note_first_byte, so the object must stay
// at its address.
TTlsEndpoint::TTlsEndpoint(int fd, TTlsClient* client)
	: fFd(fd),
	  fClient(client),
	  fConnection(client->NewConnection(fd)),
	  fState(state::handshake),
	  fServerHeard(false),
	  fFirstByte(0),
	  fWants(POLLOUT),
	  fFailure(B_IO_ERROR),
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
	// OpenSSL allows a shutdown only after a finished handshake and without a fatal error before
	// it; in the failed state fConnection may even be null.
	if (fState == state::open)
		SSL_shutdown(fConnection.get());
	// The error queue belongs to the thread, and SSL_get_error consults it, so leftovers would
	// distort the result of another connection.
	ERR_clear_error();
}

status_t
TTlsEndpoint::FailureOf(int sslResult, int error) const
{
	if (SSL_get_error(fConnection.get(), sslResult) != SSL_ERROR_SYSCALL)
		return B_IO_ERROR;
	int pending = 0;
	socklen_t length = sizeof(pending);
	// Reading SO_ERROR also clears it. When it holds nothing, the errno saved right after the TLS
	// call is the remaining source.
	if (getsockopt(fFd, SOL_SOCKET, SO_ERROR, &pending, &length) == 0
		&& pending != 0)
		return errno_to_status(pending);
	// A result of 0 is an end without a close_notify: errno says nothing.
	return sslResult < 0 && error != 0 ? errno_to_status(error) : B_IO_ERROR;
}

// For failures that are not a refusal: unlike Fail, it tells the client nothing and keeps the
// cause, which later calls return from fFailure.
status_t
TTlsEndpoint::Broken(status_t cause)
{
	ERR_clear_error();
	fState = state::failed;
	fFailure = cause;
	return cause;
}

long
TTlsEndpoint::note_first_byte(BIO* bio, int operation, const char* data, size_t,
	int, long, int result, size_t* processed)
{
	auto* endpoint = reinterpret_cast<TTlsEndpoint*>(BIO_get_callback_arg(bio));
	// The callback runs before and after each BIO operation; only a completed read with data
	// counts, and only the first one.
	if (operation == (BIO_CB_READ | BIO_CB_RETURN) && result > 0
		&& processed != nullptr && *processed > 0 && !endpoint->fServerHeard) {
		endpoint->fServerHeard = true;
		endpoint->fFirstByte = static_cast<uint8>(data[0]);
	}
	// OpenSSL takes the callback's return value as the result of the operation, so it must be
	// passed on unchanged.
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
	// With nothing pinned, Admit would adopt and accept an empty fingerprint, hence the test
	// before it. After a mismatch Admit has already recorded the reason, so Fail is not called
	// here.
	if (fingerprint.empty() || !fClient->Admit(fingerprint)) {
		fState = state::failed;
		return;
	}
	fClient->Completed(SSL_session_reused(fConnection.get()) == 1);
	fState = state::open;
}

void
TTlsEndpoint::Advance(bigtime_t deadline)
{
	while (fState == state::handshake) {
		const int result = SSL_do_handshake(fConnection.get());
		// Saved at once, since the calls that follow may change errno before FailureOf needs it.
		const int error = errno;
		if (result == 1) {
			Finish();
			return;
		}
		const int kind = SSL_get_error(fConnection.get(), result);
		if (wants_socket(kind)) {
			fWants = events_for(kind);
			// The state stays handshake when the time is up or the wait fails, and the caller
			// decides: Readable reports 0, while Receive and Send break the connection.
			if (wait_for_socket(fFd, fWants, deadline) <= 0)
				return;
			continue;
		}
		if (fServerHeard && fFirstByte == kReplyMagic) {
			Fail(tls_refusal::plain_server,
				"the server speaks the plain protocol on this port");
			return;
		}
		// A connect that failed is no refusal by TLS: the mount reports it
		// as the system gives it.
		const status_t cause = FailureOf(result, error);
		// Before the server's first byte, a system error is a connect problem. After it, the same
		// error, such as a reset, counts as a failed handshake and goes to the client as a
		// refusal.
		if (cause != B_IO_ERROR && !fServerHeard) {
			Broken(cause);
			return;
		}
		const long verified = SSL_get_verify_result(fConnection.get());
		Fail(tls_refusal::handshake,
			verified != X509_V_OK
				? X509_verify_cert_error_string(verified)
				: tls_error_text("the server closed the connection"));
		return;
	}
}

int32
TTlsEndpoint::DecryptedReadable()
{
	const int pending = SSL_pending(fConnection.get());
	if (pending > 0)
		return pending;
	// The peek takes in the records that arrived, without waiting; they may
	// hold no data (a session ticket).
	uint8 first;
	const int peeked = SSL_peek(fConnection.get(), &first, 1);
	if (peeked > 0)
		return std::max(SSL_pending(fConnection.get()), 1);
	const int kind = SSL_get_error(fConnection.get(), peeked);
	if (wants_socket(kind)) {
		fWants = events_for(kind);
		return 0;
	}
	// Ended or failed: the receive says so at once.
	ERR_clear_error();
	return 1;
}

int32
TTlsEndpoint::Readable()
{
	if (fState == state::handshake) {
		Advance(kNoWait);
		if (fState == state::handshake)
			return 0;
	}
	// An ended or failed stream counts as readable, so the caller goes on to Receive and gets the
	// 0 or the error there.
	if (fState != state::open)
		return 1;
	return DecryptedReadable();
}

int32
TTlsEndpoint::WaitReadable(bigtime_t timeout)
{
	const int32 now = Readable();
	if (now != 0 || timeout <= 0)
		return now;
	// Only the first real wait after a send may busy-poll, as an answer is likely soon; the
	// outcome is fed back to the policy, which decides whether the next one is worthwhile.
	const bool answerAwaited = fAnswerAwaited;
	fAnswerAwaited = false;
	if (answerAwaited && fState == state::open && fBusyPoll.Worthwhile()) {
		const bool found = busy_poll_for_input(fFd);
		fBusyPoll.Found(found);
		if (found) {
			const int32 arrived = Readable();
			if (arrived != 0)
				return arrived;
		}
	}
	const bigtime_t deadline = wait_deadline(timeout);
	for (;;) {
		// Readable has just returned 0 and so has set fWants. Part of a record or a session ticket
		// wakes the socket without yielding data; the loop then waits again, against the same
		// deadline.
		const int32 ready = wait_for_socket(fFd, fWants, deadline);
		if (ready <= 0)
			return ready;
		const int32 readable = Readable();
		if (readable != 0)
			return readable;
	}
}

ssize_t
TTlsEndpoint::Receive(void* buffer, size_t length)
{
	// One deadline covers the rest of the handshake and the read together.
	const bigtime_t deadline = wait_deadline(kTransferWait);
	if (fState == state::handshake)
		Advance(deadline);
	if (fState == state::ended)
		return 0;
	if (fState == state::failed)
		return fFailure;
	if (fState != state::open)
		return Broken(B_TIMED_OUT);
	// SSL_read takes an int, so a larger request is cut to INT_MAX and the caller gets a short
	// count.
	const int wanted = static_cast<int>(std::min<size_t>(length, INT_MAX));
	for (;;) {
		const int result = SSL_read(fConnection.get(), buffer, wanted);
		const int error = errno;
		if (result > 0)
			return result;
		const int kind = SSL_get_error(fConnection.get(), result);
		// Only a close_notify is an orderly end; a connection that just closes is reported as an
		// error, so a cut-off stream is not mistaken for a complete one.
		if (kind == SSL_ERROR_ZERO_RETURN) {
			fState = state::ended;
			return 0;
		}
		if (!wants_socket(kind))
			return Broken(FailureOf(result, error));
		const int32 ready = wait_for_socket(fFd, events_for(kind), deadline);
		if (ready <= 0)
			return Broken(ready < 0 ? ready : B_TIMED_OUT);
	}
}

ssize_t
TTlsEndpoint::Send(const void* buffer, size_t length)
{
	const bigtime_t deadline = wait_deadline(kTransferWait);
	if (fState == state::handshake)
		Advance(deadline);
	if (fState == state::failed)
		return fFailure;
	if (fState == state::handshake)
		return Broken(B_TIMED_OUT);
	if (fState != state::open)
		return B_IO_ERROR;
	// SSL_write treats zero bytes as an error, so an empty send is answered here, after the state
	// checks.
	if (length == 0)
		return 0;
	const int count = static_cast<int>(std::min<size_t>(length, INT_MAX));
	for (;;) {
		// Retried with the same arguments until the whole record is out.
		const int result = SSL_write(fConnection.get(), buffer, count);
		const int error = errno;
		if (result > 0) {
			fAnswerAwaited = true;
			return result;
		}
		const int kind = SSL_get_error(fConnection.get(), result);
		if (!wants_socket(kind))
			return Broken(FailureOf(result, error));
		const int32 ready = wait_for_socket(fFd, events_for(kind), deadline);
		// Part of a record may already be out, so the stream cannot be picked up by a different
		// send; the connection is given up for good.
		if (ready <= 0)
			return Broken(ready < 0 ? ready : B_TIMED_OUT);
	}
}

}  // namespace fshost
