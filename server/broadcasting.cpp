#include "broadcasting.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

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

struct interface {
	std::string name;
	unsigned index;
};

// The interfaces that are up and can broadcast, each once (an interface
// with several addresses is listed for each). Loopback cannot broadcast.
std::vector<interface>
broadcast_interfaces()
{
	std::vector<interface> found;
	ifaddrs* list = nullptr;
	if (getifaddrs(&list) != 0)
		return found;
	for (const ifaddrs* entry = list; entry != nullptr;
		 entry = entry->ifa_next) {
		const unsigned wanted = IFF_UP | IFF_BROADCAST;
		if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET
			|| (entry->ifa_flags & wanted) != wanted)
			continue;
		const unsigned index = if_nametoindex(entry->ifa_name);
		bool listed = false;
		for (const interface& known : found)
			listed = listed || known.index == index;
		if (index != 0 && !listed)
			found.push_back({entry->ifa_name, index});
	}
	freeifaddrs(list);
	return found;
}

// Sends the datagram out of the interface `index` (0: where the routing
// table says); errno on failure.
int
send_datagram(int sock, const char* data, size_t length, unsigned index)
{
	iovec piece{const_cast<char*>(data), length};
	msghdr message{};
	message.msg_name = &addr;
	message.msg_namelen = sizeof(addr);
	message.msg_iov = &piece;
	message.msg_iovlen = 1;
	alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
	if (index != 0) {
		message.msg_control = control;
		message.msg_controllen = sizeof(control);
		cmsghdr* header = CMSG_FIRSTHDR(&message);
		header->cmsg_level = IPPROTO_IP;
		header->cmsg_type = IP_PKTINFO;
		header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
		in_pktinfo info{};
		info.ipi_ifindex = static_cast<int>(index);
		memcpy(CMSG_DATA(header), &info, sizeof(info));
	}
	return sendmsg(sock, &message, MSG_NOSIGNAL) < 0 ? errno : 0;
}

// One failure is told once, with its reason, until that interface sends
// again (a network without a default route would otherwise fill standard
// error every second).
class TFailures {
public:
	explicit TFailures(bool tell)
		: fTell(tell)
	{
	}

	void Sent(const std::string& where, int error)
	{
		int& last = fLast[where];
		if (fTell && error != 0 && error != last) {
			fprintf(stderr, "browse_server_thread: sendto() failed%s%s. %s\n",
				where.empty() ? "" : " on ", where.c_str(), strerror(error));
		}
		last = error;
	}

private:
	const bool fTell;
	std::map<std::string, int> fLast;
};

// To the limited broadcast address on each interface that can broadcast;
// the routing table alone would send it only where the default route
// points, and nowhere on a network without one. Interfaces are looked at
// for every datagram, so that one that comes up later is announced on too.
void
send_announcement(int sock, const char* data, size_t length,
	TFailures& failures)
{
	const std::vector<interface> interfaces = broadcast_interfaces();
	if (interfaces.empty()) {
		failures.Sent("", send_datagram(sock, data, length, 0));
		return;
	}
	for (const interface& each : interfaces)
		failures.Sent(each.name, send_datagram(sock, data, length, each.index));
}

int32
broadcasting_thread(void*)
{
	// Copied once: stop_broadcasting never touches the text.
	const BString datagram = bs.hello;
	const int sock = bs.sock;
	TFailures failures(true);
	while (!canceled.load()) {
		send_announcement(sock, datagram.String(),
			static_cast<size_t>(datagram.Length()), failures);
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
	// Wherever HELLO went; failures are not told.
	TFailures unheard(false);
	send_announcement(bs.sock, kByeDatagram, sizeof(kByeDatagram) - 1, unheard);
	close(bs.sock);
	bs.sock = -1;
}
