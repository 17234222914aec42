/*
 * Sits between a client and a server on loopback, passes bytes both ways and keeps a copy of them.
 * One thread accepts connections and gives each its own thread, which opens a connection to the
 * target and serves both directions in one loop. In tls_client mode the client side stays plain
 * while the server side is TLS, so the copy holds the decrypted text. The threads share the
 * capture buffer, guarded by a lock, and the stop pipe, whose closing ends their loops.
 */
#include "relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <memory>

namespace {

// No test waits this long for one piece of a connection.
constexpr int kIdleMilliseconds = 30000;

int
connect_loopback(uint16_t port)
{
	const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(port);
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address))
		!= 0) {
		close(fd);
		return -1;
	}
	return fd;
}

// The TLS side of one connection, with the socket as it is (blocking).
struct tls_side {
	SSL_CTX* context = nullptr;
	SSL* connection = nullptr;

	explicit tls_side(int fd)
	{
		context = SSL_CTX_new(TLS_client_method());
		SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
		// A record without data ends the read, so that the loop can turn to
		// the other side.
		SSL_CTX_clear_mode(context, SSL_MODE_AUTO_RETRY);
		connection = SSL_new(context);
		SSL_set_fd(connection, fd);
	}
	~tls_side()
	{
		SSL_free(connection);
		SSL_CTX_free(context);
	}
};

bool
write_all(int fd, const char* bytes, size_t length)
{
	while (length > 0) {
		const ssize_t written = send(fd, bytes, length, MSG_NOSIGNAL);
		if (written <= 0)
			return false;
		bytes += written;
		length -= static_cast<size_t>(written);
	}
	return true;
}

}  // namespace

TRelay::TRelay(uint16_t target, mode how)
	: fTarget(target),
	  fMode(how)
{
	fListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof(address);
	// The accept thread starts only if every step succeeds; after a failure the destructor finds
	// no thread to join.
	if (bind(fListener, reinterpret_cast<sockaddr*>(&address), length) != 0
		|| listen(fListener, 64) != 0
		|| getsockname(fListener, reinterpret_cast<sockaddr*>(&address),
			   &length)
			!= 0
		|| pipe2(fStopPipe, O_CLOEXEC) != 0)
		return;
	fPort = ntohs(address.sin_port);
	fAcceptor = std::thread([this] { AcceptLoop(); });
}

TRelay::~TRelay()
{
	if (fStopPipe[1] >= 0)
		close(fStopPipe[1]);  // every loop sees the pipe end
	// The acceptor adds to fConnections, so it must have ended before the list is walked; after
	// that no lock is needed. The pipe's read end closes last, since the loops still poll it.
	if (fAcceptor.joinable())
		fAcceptor.join();
	for (std::thread& connection : fConnections)
		connection.join();
	if (fStopPipe[0] >= 0)
		close(fStopPipe[0]);
	if (fListener >= 0)
		close(fListener);
}

std::string
TRelay::Captured() const
{
	std::lock_guard<std::mutex> guard(fCaptureLock);
	return fCaptured;
}

void
TRelay::Record(const char* bytes, size_t length)
{
	std::lock_guard<std::mutex> guard(fCaptureLock);
	fCaptured.append(bytes, length);
}

void
TRelay::AcceptLoop()
{
	for (;;) {
		pollfd waiting[2] = {{fListener, POLLIN, 0}, {fStopPipe[0], POLLIN, 0}};
		// Closing the write end raises POLLHUP here, which poll reports without being asked.
		if (poll(waiting, 2, -1) < 0 || waiting[1].revents != 0)
			return;
		const int client = accept4(fListener, nullptr, nullptr, SOCK_CLOEXEC);
		if (client < 0)
			continue;
		std::lock_guard<std::mutex> guard(fLock);
		fConnections.emplace_back([this, client] { Serve(client); });
	}
}

void
TRelay::Serve(int client)
{
	const int server = connect_loopback(fTarget);
	if (server < 0) {
		close(client);
		return;
	}
	std::unique_ptr<tls_side> tls;
	if (fMode == mode::tls_client) {
		tls = std::make_unique<tls_side>(server);
		if (SSL_connect(tls->connection) != 1) {
			close(client);
			close(server);
			return;
		}
	}
	char buffer[65536];
	for (;;) {
		// Bytes that OpenSSL has already decrypted no longer show up on the socket, so poll could
		// sleep while they wait. With such bytes pending, poll is skipped, the zeroed revents skip
		// the client branch, and the server side is read directly.
		const bool buffered = tls != nullptr
			&& SSL_pending(tls->connection) > 0;
		pollfd waiting[3] = {{client, POLLIN, 0}, {server, POLLIN, 0},
			{fStopPipe[0], POLLIN, 0}};
		if (!buffered
			&& (poll(waiting, 3, kIdleMilliseconds) <= 0
				|| waiting[2].revents != 0))
			break;
		if (waiting[0].revents != 0) {
			const ssize_t got = recv(client, buffer, sizeof(buffer), 0);
			if (got <= 0)
				break;
			// Recorded before being forwarded, so data that has reached the other end is already
			// in Captured().
			Record(buffer, static_cast<size_t>(got));
			const bool sent = tls != nullptr
				? SSL_write(tls->connection, buffer, static_cast<int>(got))
					== got
				: write_all(server, buffer, static_cast<size_t>(got));
			if (!sent)
				break;
		}
		// Either side ending closes both connections; there is no half-closed state.
		if (buffered || waiting[1].revents != 0) {
			const ssize_t got = tls != nullptr
				? SSL_read(tls->connection, buffer, sizeof(buffer))
				: recv(server, buffer, sizeof(buffer), 0);
			if (got <= 0) {
				// A record without data (a session ticket) is no end.
				if (tls != nullptr
					&& SSL_get_error(tls->connection, static_cast<int>(got))
						== SSL_ERROR_WANT_READ)
					continue;
				break;
			}
			Record(buffer, static_cast<size_t>(got));
			if (!write_all(client, buffer, static_cast<size_t>(got)))
				break;
		}
	}
	close(client);
	close(server);
}
