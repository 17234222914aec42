/*
 * Sends the HELLO text by UDP broadcast from one low-priority thread until it is told to stop.
 * Starting fills the address, text and socket before the thread exists, and the thread only reads
 * them, so they need no lock. Stopping sets the flag, wakes and joins the thread, then sends BYE
 * through the same socket and closes it.
 */
#include "broadcasting.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "OS.h"
#include "String.h"

namespace {

constexpr char kByeDatagram[] = "\nTAMSELD1.0,BYE,,\n";
// In microseconds, so one second.
constexpr bigtime_t kInterval = 1000000;

struct broadcast_state {
	BString hello;
	int32 sock = -1;
};

broadcast_state bs;
sockaddr_in addr;
std::atomic<bool> canceled{false};
thread_id broadcaster = -1;

// The pause between datagrams ends early when the broadcaster is stopped,
// so that stop_broadcasting can wait for the thread without delay.
std::mutex pauseLock;
std::condition_variable pauseEnd;

void
pause_between_datagrams()
{
	std::unique_lock<std::mutex> lock(pauseLock);
	// The condition is tested before the first wait and after each wake-up, so an earlier stop
	// returns at once and a spurious wake-up does not shorten the pause.
	pauseEnd.wait_for(lock, std::chrono::microseconds(kInterval),
		[] { return canceled.load(); });
}

int32
broadcasting_thread(void*)
{
	// Copied once: stop_broadcasting never touches the text.
	const BString datagram = bs.hello;
	const int sock = bs.sock;
	while (!canceled.load()) {
		const ssize_t sent = sendto(sock, datagram.String(), datagram.Length(),
			MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&addr),
			sizeof(addr));
		if (sent < 0)
			fprintf(stderr, "browse_server_thread: sendto() failed.\n");
		pause_between_datagrams();
	}
	return 0;
}

}  // namespace

void
start_broadcasting(const char* text)
{
	memset(&addr, 0, sizeof(addr));
	addr.sin_family = AF_INET;
	addr.sin_port = htons(kBroadcastPort);
	addr.sin_addr.s_addr = htonl(INADDR_BROADCAST);

	// For the text "Files,music,docs" the datagram is a newline, TAMSELD1.0,HELLO,Files,music,docs
	// and a closing newline.
	bs.hello = "\nTAMSELD1.0,HELLO,";
	bs.hello << text << "\n";

	bs.sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (bs.sock < 0) {
		fprintf(stderr, "start_browse_server: socket() failed. %s\n",
			strerror(errno));
		return;
	}

	const int32 on = 1;
	// Without SO_BROADCAST the system refuses to send to a broadcast address.
	if (setsockopt(bs.sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
		fprintf(stderr, "start_browse_server: setsockopt() failed. %s\n",
			strerror(errno));
		close(bs.sock);
		bs.sock = -1;
		return;
	}

	// Cleared before the thread runs, or a start after an earlier stop would end at once.
	canceled.store(false);

	// A spawned thread is suspended until resume_thread lets it run.
	const thread_id thread = spawn_thread(broadcasting_thread,
		"broadcasting_thread", B_LOW_PRIORITY, nullptr);
	if (thread < 0) {
		fprintf(stderr,
			"Can't start broadcasting_thread. spawn_thread() failed.\n");
		return;
	}
	if (resume_thread(thread) != B_OK) {
		fprintf(stderr,
			"Can't start broadcasting_thread. resume_thread() failed.\n");
		return;
	}
	broadcaster = thread;
}

void
stop_broadcasting()
{
	{
		// The flag is set under the mutex of the pause. Otherwise it could change between the
		// thread's test and its wait, the notification would be lost, and stopping would take up
		// to a full interval.
		std::lock_guard<std::mutex> guard(pauseLock);
		canceled.store(true);
	}
	pauseEnd.notify_all();
	// The thread must be gone before its socket is closed: a descriptor
	// number reused by a connection would otherwise receive a HELLO.
	if (broadcaster >= 0) {
		status_t result = B_OK;
		wait_for_thread(broadcaster, &result);
		broadcaster = -1;
	}
	if (bs.sock < 0)
		return;
	// The size is reduced by one to leave the terminating NUL out of the datagram.
	sendto(bs.sock, kByeDatagram, sizeof(kByeDatagram) - 1, MSG_NOSIGNAL,
		reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
	close(bs.sock);
	bs.sock = -1;
}
