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
#include "global.h"

namespace {

constexpr int kBacklog = 5;
constexpr bigtime_t kPauseBeforeExit = 1000000;
constexpr bigtime_t kAcceptRetryPause = 10000;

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

int32
_accepted_thread(void* data)
{
	TClient* client = static_cast<TClient*>(data);
	client->run();
	delete client;
	return 0;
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

	TClient* client = new TClient(fd, address, &config);
	if (!client->InitCheck()) {
		delete client;
		return;
	}
	const thread_id thread = spawn_thread(_accepted_thread, name,
		B_NORMAL_PRIORITY, client);
	if (thread < 0) {
		fprintf(stderr, "spawn_thread() failed.\n");
		delete client;
		return;
	}
	if (resume_thread(thread) != B_OK) {
		fprintf(stderr, "resume_thread() failed.\n");
		delete client;
	}
}

int
start_server(in_addr_t address, in_port_t port)
{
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
			// Out of descriptors or memory: give the connections a moment
			// to end instead of spinning on the same failure.
			if (error != EINTR && error != ECONNABORTED)
				snooze(kAcceptRetryPause);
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
