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

// Waits for a connection on any listener with the handled signals let
// through, then accepts it. The listeners do not block: a connection that
// went away between the wait and the accept gives EAGAIN.
int
wait_and_accept(std::vector<pollfd>& waiting, const sigset_t* waitMask,
	sockaddr_in* peer)
{
	if (ppoll(waiting.data(), waiting.size(), nullptr, waitMask) < 0)
		return -1;
	for (const pollfd& ready : waiting) {
		if (ready.revents == 0)
			continue;
		socklen_t length = sizeof(*peer);
		return accept4(ready.fd, reinterpret_cast<sockaddr*>(peer), &length,
			SOCK_CLOEXEC);
	}
	errno = EAGAIN;
	return -1;
}

// Creates, binds and listens; the exit code of the listener on failure.
int
open_listener(in_addr_t address, in_port_t port, int* listenerFd)
{
	const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

	sockaddr_in local{};
	local.sin_family = AF_INET;
	local.sin_port = port;
	local.sin_addr.s_addr = address;
	if (bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof(local))
		!= 0) {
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

// The listeners (handed over by systemd, or one of our own); the exit code
// of the listener on failure.
int
open_listeners(in_addr_t address, in_port_t port, std::vector<int>* listeners)
{
	std::string error;
	if (!activated_listeners(listeners, &error)) {
		fprintf(stderr, "Can't start server. %s\n", error.c_str());
		return kExitSocket;
	}
	if (listeners->empty()) {
		int listener = -1;
		const int code = open_listener(address, port, &listener);
		if (code != kExitOk)
			return code;
		listeners->push_back(listener);
	}
	for (const int fd : *listeners)
		fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
	return kExitOk;
}

// "0.0.0.0 port 4989", one for each listener.
std::string
listeners_text(const std::vector<int>& listeners)
{
	std::string text;
	for (const int fd : listeners) {
		sockaddr_storage local{};
		socklen_t length = sizeof(local);
		getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
		if (!text.empty())
			text += ", ";
		text += audit_address_text(reinterpret_cast<sockaddr*>(&local), length);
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
peer_text(const sockaddr_in* address)
{
	return audit_peer_text(reinterpret_cast<const sockaddr*>(address),
		sizeof(*address));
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
accepted(int fd, sockaddr_in* address)
{
	char name[INET_ADDRSTRLEN] = "";
	inet_ntop(AF_INET, &address->sin_addr, name, sizeof(name));

	// Beyond either bound the connection is closed before its greeting.
	if (!admit_connection(maxConnections)) {
		close(fd);
		audit(audit_turned_away_line(peer_text(address),
			turned_away::too_many_connections));
		return;
	}
	set_keepalive(fd, timeouts.keepalive);
	const login_admission admission = gLoginWatch->Enter(fd,
		address->sin_addr.s_addr, peer_text(address));
	if (!admission.cut_peer.empty())
		audit(
			audit_cut_off_line(admission.cut_peer, admission.cut_for_address));

	auto client = std::make_unique<TClient>(fd, address, &config);
	client->SetLoginTicket(admission.ticket);
	client->SetIdleTimeout(timeouts.idle);
	if (!client->InitCheck()) {
		close_client(std::move(client));
		return;
	}
	run_client(std::move(client), name);
}

int
start_server(in_addr_t address, in_port_t port, int32 connections,
	const connection_timeouts& connectionTimeouts)
{
	maxConnections = connections;
	timeouts = connectionTimeouts;

	// Every thread started from here on inherits the blocked signals.
	block_signals();

	BString shareNames;
	config.ShareNames(&shareNames);
	if (config.browsable)
		start_broadcasting(announcement_text().String());

	listening.store(1);

	std::vector<int> listeners;
	const int code = open_listeners(address, port, &listeners);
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
	for (const int fd : listeners)
		waiting.push_back({fd, POLLIN, 0});

	while (listening.load() == 1) {
		if (hangup.exchange(0) != 0)
			reopen_logs();
		sockaddr_in peer{};
		const int fd = wait_and_accept(waiting, &waitMask, &peer);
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
		accepted(fd, &peer);
	}

	for (const int fd : listeners)
		close(fd);
	if (config.browsable)
		stop_broadcasting();
	audit(audit_stop_line());
	fprintf(stderr, "Terminating.\n");
	snooze(kPauseBeforeExit);
	return kExitOk;
}
