#include "listener.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "OS.h"
#include "String.h"
#include "broadcasting.h"
#include "client.h"
#include "connection_limits.h"
#include "global.h"
#include "login_watch.h"

namespace {

// Bursts of connections (a client opens several per file at once) must not
// wait for the peer's SYN retry.
constexpr int kBacklog = SOMAXCONN;
constexpr bigtime_t kPauseBeforeExit = 1000000;
// Out of descriptors or memory: accepting again at once would fail again
// and fill standard error.
constexpr long kAcceptPauseNs = 500L * 1000 * 1000;

int32 maxConnections = 1;

std::atomic<int> listening { 0 };
static_assert(std::atomic<int>::is_always_lock_free);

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
	if (sig == SIGINT)
		listening.store(0);
}

// SIGINT stays blocked everywhere except while the main thread waits for a
// connection, so that the signal always ends that wait and never lands in a
// connection thread (which inherits the blocked mask).
void
install_signal_handler(sigset_t* waitMask)
{
	struct sigaction action {};
	action.sa_handler = signal_handler;
	sigemptyset(&action.sa_mask);
	action.sa_flags = 0;	// no SA_RESTART: the signal must end the wait
	sigaction(SIGINT, &action, nullptr);

	sigset_t blocked;
	sigemptyset(&blocked);
	sigaddset(&blocked, SIGINT);
	pthread_sigmask(SIG_BLOCK, &blocked, waitMask);
	sigdelset(waitMask, SIGINT);
}

void
block_interrupt()
{
	sigset_t blocked;
	sigemptyset(&blocked);
	sigaddset(&blocked, SIGINT);
	pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

// Waits for a connection with SIGINT let through, then accepts it.
int
wait_and_accept(int listener, const sigset_t* waitMask, sockaddr_in* peer)
{
	pollfd waiting { listener, POLLIN, 0 };
	if (ppoll(&waiting, 1, nullptr, waitMask) < 0)
		return -1;
	socklen_t length = sizeof(*peer);
	return accept4(listener, reinterpret_cast<sockaddr*>(peer), &length,
		SOCK_CLOEXEC);
}

// A pause in which only SIGINT may end the wait early.
void
pause_accepting(const sigset_t* waitMask)
{
	const timespec pause { 0, kAcceptPauseNs };
	ppoll(nullptr, 0, &pause, waitMask);
}

bool
is_resource_shortage(int error)
{
	return error == EMFILE || error == ENFILE || error == ENOBUFS
		|| error == ENOMEM;
}

int32
_accepted_thread(void* data)
{
	TClient* client = static_cast<TClient*>(data);
	client->run();
	delete client;
	leave_connection();
	return 0;
}

void
run_client(TClient* client, const char* name)
{
	const thread_id thread = spawn_thread(_accepted_thread, name,
		B_NORMAL_PRIORITY, client);
	if (thread < 0) {
		fprintf(stderr, "spawn_thread() failed.\n");
		delete client;
		leave_connection();
		return;
	}
	if (resume_thread(thread) != B_OK) {
		fprintf(stderr, "resume_thread() failed.\n");
		delete client;
		leave_connection();
	}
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

}	// namespace

void
accepted(int fd, sockaddr_in* address)
{
	char name[INET_ADDRSTRLEN] = "";
	inet_ntop(AF_INET, &address->sin_addr, name, sizeof(name));

	// Beyond either bound the connection is closed before its greeting.
	if (!admit_connection(maxConnections)) {
		close(fd);
		return;
	}
	const uint64_t ticket = gLoginWatch != nullptr ? gLoginWatch->Enter(fd)
		: 0;
	if (gLoginWatch != nullptr && ticket == 0) {
		close(fd);
		leave_connection();
		return;
	}

	TClient* client = new TClient(fd, address, &config);
	client->SetLoginTicket(ticket);
	if (!client->InitCheck()) {
		delete client;
		leave_connection();
		return;
	}
	run_client(client, name);
}

int
start_server(in_addr_t address, in_port_t port, int32 connections)
{
	maxConnections = connections;

	// Every thread started from here on inherits the blocked signal.
	block_interrupt();

	if (config.browsable)
		start_broadcasting(announcement_text().String());

	listening.store(1);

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

	sockaddr_in local {};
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

	sigset_t waitMask;
	install_signal_handler(&waitMask);

	while (listening.load() == 1) {
		sockaddr_in peer {};
		const int fd = wait_and_accept(listener, &waitMask, &peer);
		if (fd < 0) {
			const int error = errno;
			fprintf(stderr, "Can't accept. %s\n", strerror(error));
			// Give the connections a moment to end and free what is short.
			if (is_resource_shortage(error))
				pause_accepting(&waitMask);
			continue;
		}
		accepted(fd, &peer);
	}

	close(listener);
	if (config.browsable)
		stop_broadcasting();
	fprintf(stderr, "Terminating.\n");
	snooze(kPauseBeforeExit);
	return kExitOk;
}
