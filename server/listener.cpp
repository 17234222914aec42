#include "listener.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "OS.h"
#include "String.h"
#include "activation.h"
#include "listen_address.h"
#include "audit.h"
#include "broadcasting.h"
#include "client.h"
#include "connection_limits.h"
#include "dead_peers.h"
#include "global.h"
#include "log.h"
#include "login_watch.h"
#include "thread_reuse.h"

namespace {

// Bursts of connections (a client opens several per file at once) must not
// wait for the peer's SYN retry.
constexpr int kBacklog = SOMAXCONN;
constexpr bigtime_t kPauseBeforeExit = 1000000;
// Out of descriptors or memory: accepting again at once would fail again
// and fill standard error.
constexpr long kAcceptPauseNs = 500L * 1000 * 1000;

int32 maxConnections = 1;
connection_timeouts timeouts;

std::atomic<int> listening{0};
std::atomic<int> hangup{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The signals the listener handles: SIGINT and SIGTERM end it, SIGHUP
// reopens the log files.
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: the number is formatted by hand and the
// line leaves with one write(2).
void
signal_handler(int sig)
{
	char line[40] = "Signal ";
	size_t length = strlen(line);
	char digits[12];
	size_t count = 0;
	unsigned value = static_cast<unsigned>(sig);
	do {
		digits[count++] = static_cast<char>('0' + value % 10);
		value /= 10;
	} while (value != 0 && count < sizeof(digits));
	while (count > 0)
		line[length++] = digits[--count];
	const char tail[] = " catched.\n";
	memcpy(line + length, tail, sizeof(tail) - 1);
	length += sizeof(tail) - 1;
	const ssize_t ignored = write(STDERR_FILENO, line, length);
	(void)ignored;
	if (sig == SIGINT || sig == SIGTERM)
		listening.store(0);
	else if (sig == SIGHUP)
		hangup.store(1);
}

sigset_t
handled_signals()
{
	sigset_t set;
	sigemptyset(&set);
	for (const int sig : kHandledSignals)
		sigaddset(&set, sig);
	return set;
}

// The handled signals stay blocked everywhere except while the main thread
// waits for a connection, so that they always end that wait and never land
// in a connection thread (which inherits the blocked mask) in the middle of
// a read or a send.
void
install_signal_handlers(sigset_t* waitMask)
{
	struct sigaction action {};
	action.sa_handler = signal_handler;
	sigemptyset(&action.sa_mask);
	action.sa_flags = 0;  // no SA_RESTART: the signal must end the wait
	for (const int sig : kHandledSignals)
		sigaction(sig, &action, nullptr);

	const sigset_t blocked = handled_signals();
	pthread_sigmask(SIG_BLOCK, &blocked, waitMask);
	for (const int sig : kHandledSignals)
		sigdelset(waitMask, sig);
}

void
block_signals()
{
	const sigset_t blocked = handled_signals();
	pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

// After a rotation moved the files away, lines go on in new files.
void
reopen_logs()
{
	if (!config.logfile.IsEmpty() && !LOG.Reopen(config.logfile.String())) {
		fprintf(stderr, "tamseld: %s: cannot reopen the log. %s\n",
			config.logfile.String(), strerror(errno));
	}
	if (!audit_reopen())
		fprintf(stderr, "tamseld: cannot reopen the audit log. %s\n",
			strerror(errno));
}

// A listening socket and how its connections are served.
struct listening_socket {
	int fd;
	connection_transport transport;
};

// Waits for a connection on any listener with the handled signals let
// through, then accepts it. The listeners do not block: a connection that
// went away between the wait and the accept gives EAGAIN.
int
wait_and_accept(std::vector<pollfd>& waiting, const sigset_t* waitMask,
	sockaddr_storage* peer, size_t* which)
{
	if (ppoll(waiting.data(), waiting.size(), nullptr, waitMask) < 0)
		return -1;
	for (size_t i = 0; i < waiting.size(); i++) {
		if (waiting[i].revents == 0)
			continue;
		socklen_t length = sizeof(*peer);
		*which = i;
		const int fd = accept4(waiting[i].fd, reinterpret_cast<sockaddr*>(peer),
			&length, SOCK_CLOEXEC);
		unmap_ipv4(peer);
		return fd;
	}
	errno = EAGAIN;
	return -1;
}

// Creates, binds and listens; the exit code of the listener on failure.
int
open_listener(const std::string& address, uint16_t port, int* listenerFd)
{
	sockaddr_storage local{};
	socklen_t localLength = 0;
	bool dualStack = false;
	if (!local_address(address, port, &local, &localLength, &dualStack)) {
		fprintf(stderr, "Can't start server. bind() failed. %s\n",
			strerror(EINVAL));
		return kExitBind;
	}
	const int listener = make_socket(&local, &localLength, dualStack);
	if (listener < 0) {
		fprintf(stderr, "Can't start server. socket() failed. %s\n",
			strerror(errno));
		return kExitSocket;
	}

	// A restarted server must not wait for connections of its previous run
	// to leave TIME_WAIT; a port that another program listens on still
	// fails to bind.
	const int reuse = 1;
	setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));

	if (bind(listener, reinterpret_cast<sockaddr*>(&local), localLength) != 0) {
		fprintf(stderr, "Can't start server. bind() failed. %s\n",
			strerror(errno));
		close(listener);
		return kExitBind;
	}
	if (listen(listener, kBacklog) != 0) {
		fprintf(stderr, "Can't start server. listen() failed. %s\n",
			strerror(errno));
		close(listener);
		return kExitListen;
	}
	*listenerFd = listener;
	return kExitOk;
}

connection_transport
transport_of(bool tls, const listener_settings& settings)
{
	connection_transport transport;
	if (tls)
		transport.tls = settings.tls;
	else
		transport.passwords_refused = settings.plain_guests_only;
	return transport;
}

// The listeners (handed over by systemd, or our own); the exit code of the
// listener on failure.
int
open_listeners(const listener_settings& settings,
	std::vector<listening_socket>* listeners)
{
	std::string error;
	std::vector<activated_socket> activated;
	if (!activated_listeners(&activated, &error)) {
		fprintf(stderr, "Can't start server. %s\n", error.c_str());
		return kExitSocket;
	}
	for (const activated_socket& socket : activated) {
		if (socket.tls && settings.tls == nullptr) {
			fprintf(stderr,
				"Can't start server. systemd handed over the socket \"%s\", "
				"but no --tls-certificate and --tls-key were given\n",
				kTlsSocketName);
			return kExitSocket;
		}
		listeners->push_back({socket.fd, transport_of(socket.tls, settings)});
	}
	if (activated.empty()) {
		for (const bool tls : {false, true}) {
			const uint16_t port = tls ? settings.tls_port : settings.plain_port;
			if (port == 0)
				continue;
			int listener = -1;
			const int code = open_listener(settings.address, port, &listener);
			if (code != kExitOk)
				return code;
			listeners->push_back({listener, transport_of(tls, settings)});
		}
	}
	for (const listening_socket& listener : *listeners)
		fcntl(listener.fd, F_SETFL, fcntl(listener.fd, F_GETFL) | O_NONBLOCK);
	return kExitOk;
}

// "0.0.0.0 port 4989, :: port 4990 (TLS)", one for each listener.
std::string
listeners_text(const std::vector<listening_socket>& listeners)
{
	std::string text;
	for (const listening_socket& listener : listeners) {
		sockaddr_storage local{};
		socklen_t length = sizeof(local);
		getsockname(listener.fd, reinterpret_cast<sockaddr*>(&local), &length);
		if (!text.empty())
			text += ", ";
		text += audit_address_text(reinterpret_cast<sockaddr*>(&local), length);
		if (listener.transport.tls != nullptr)
			text += " (TLS)";
	}
	return text;
}

// A pause in which only SIGINT may end the wait early.
void
pause_accepting(const sigset_t* waitMask)
{
	const timespec pause{0, kAcceptPauseNs};
	ppoll(nullptr, 0, &pause, waitMask);
}

bool
is_resource_shortage(int error)
{
	return error == EMFILE || error == ENFILE || error == ENOBUFS
		|| error == ENOMEM;
}

// Closes the connection, then gives up its place among the connections.
void
close_client(std::unique_ptr<TClient> client)
{
	client.reset();
	leave_connection();
}

void
run_client(std::unique_ptr<TClient> client, const char* name)
{
	// The thread owns the connection from the moment it runs it; a work
	// dropped unrun leaves it here.
	TClient* const connection = client.get();
	const thread_start started = TThreadReuse::Shared().Run(name, [connection] {
		std::unique_ptr<TClient> owned(connection);
		owned->run();
		close_client(std::move(owned));
	});
	if (started == thread_start::started) {
		static_cast<void>(client.release());
		return;
	}
	fprintf(stderr,
		started == thread_start::spawn_failed ? "spawn_thread() failed.\n"
											  : "resume_thread() failed.\n");
	close_client(std::move(client));
}

std::string
peer_text(const sockaddr* address)
{
	return audit_peer_text(address,
		address->sa_family == AF_INET6 ? sizeof(sockaddr_in6)
									   : sizeof(sockaddr_in));
}

BString
announcement_text()
{
	BString text(config.comment);
	text << ",";
	BString names;
	config.ShareNames(&names);
	text << names;
	return text;
}

}  // namespace

void
accepted(int fd, const sockaddr* address, const connection_transport& transport)
{
	const std::string name = thread_name(address);

	// Beyond either bound the connection is closed before its greeting.
	if (!admit_connection(maxConnections)) {
		close(fd);
		audit(audit_turned_away_line(peer_text(address),
			turned_away::too_many_connections));
		return;
	}
	set_keepalive(fd, timeouts.keepalive);
	const login_admission admission = gLoginWatch->Enter(fd,
		address_key(address), peer_text(address));
	if (!admission.cut_peer.empty())
		audit(
			audit_cut_off_line(admission.cut_peer, admission.cut_for_address));

	auto client = std::make_unique<TClient>(fd, address, &config, transport);
	client->SetLoginTicket(admission.ticket);
	client->SetIdleTimeout(timeouts.idle);
	if (!client->InitCheck()) {
		close_client(std::move(client));
		return;
	}
	run_client(std::move(client), name.c_str());
}

int
start_server(const listener_settings& settings)
{
	maxConnections = settings.max_connections;
	timeouts = settings.timeouts;

	// Every thread started from here on inherits the blocked signals.
	block_signals();

	BString shareNames;
	config.ShareNames(&shareNames);
	if (config.browsable)
		start_broadcasting(announcement_text().String());

	listening.store(1);

	std::vector<listening_socket> listeners;
	const int code = open_listeners(settings, &listeners);
	if (code != kExitOk)
		return code;

	sigset_t waitMask;
	install_signal_handlers(&waitMask);
	audit(audit_start_line(listeners_text(listeners), shareNames.String()));
	// Started by hand in a terminal: say that it works.
	if (isatty(STDERR_FILENO)) {
		fprintf(stderr, "tamseld: listening on %s, shares %s\n",
			listeners_text(listeners).c_str(),
			shareNames.IsEmpty() ? "none" : shareNames.String());
	}
	std::vector<pollfd> waiting;
	for (const listening_socket& listener : listeners)
		waiting.push_back({listener.fd, POLLIN, 0});

	while (listening.load() == 1) {
		if (hangup.exchange(0) != 0)
			reopen_logs();
		sockaddr_storage peer{};
		size_t which = 0;
		const int fd = wait_and_accept(waiting, &waitMask, &peer, &which);
		if (fd < 0) {
			const int error = errno;
			// A hangup, or a connection that left before it was accepted:
			// nothing failed.
			if ((error == EINTR && listening.load() == 1) || error == EAGAIN)
				continue;
			fprintf(stderr, "Can't accept. %s\n", strerror(error));
			// Give the connections a moment to end and free what is short.
			if (is_resource_shortage(error))
				pause_accepting(&waitMask);
			continue;
		}
		accepted(fd, reinterpret_cast<const sockaddr*>(&peer),
			listeners[which].transport);
	}

	for (const listening_socket& listener : listeners)
		close(listener.fd);
	if (config.browsable)
		stop_broadcasting();
	audit(audit_stop_line());
	fprintf(stderr, "Terminating.\n");
	snooze(kPauseBeforeExit);
	return kExitOk;
}
