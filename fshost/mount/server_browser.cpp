/*
 * Collects server announcements from a UDP socket and prints them, either as one list when the
 * time is up or as changes while they arrive. browse_servers polls the socket; each datagram goes
 * through parse_announcement and then TServerList::Apply, whose result decides whether a line is
 * printed in watch mode. Servers are told apart by the sender's address, not by anything in the
 * datagram. The signal handler shares just one flag with the loop, which tests it between polls.
 */
#include "server_browser.h"

#include "terminal_text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fshost {

namespace {

constexpr std::string_view kHello = "\nTAMSELD1.0,HELLO,";
constexpr std::string_view kBye = "\nTAMSELD1.0,BYE,,\n";
// The longest wait in one poll, so that a stop request is seen soon.
constexpr int kPollMilliseconds = 200;

// A signal handler may write this type without tearing, and volatile makes the loop read it
// afresh.
volatile sig_atomic_t gStopRequested = 0;

void
request_stop(int)
{
	gStopRequested = 1;
}

// Owns the descriptor and closes it on each way out of browse_servers. A negative one, from a
// failed open_listener, is left alone.
class TSocket {
public:
	explicit TSocket(int fd)
		: fFd(fd)
	{
	}
	~TSocket()
	{
		if (fFd >= 0)
			close(fFd);
	}
	TSocket(const TSocket&) = delete;
	TSocket& operator=(const TSocket&) = delete;
	int Fd() const { return fFd; }

private:
	int fFd;
};

int
open_listener(std::string* error)
{
	const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (fd < 0) {
		*error = std::string("cannot open a UDP socket: ") + strerror(errno);
		return -1;
	}
	// Other listeners on the same machine hear the same broadcasts.
	const int on = 1;
	// Has to be set before bind to have an effect on it.
	setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_port = htons(kAnnouncementPort);
	address.sin_addr.s_addr = htonl(INADDR_ANY);
	if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
		*error = "cannot listen on UDP port "
			+ std::to_string(kAnnouncementPort) + ": " + strerror(errno);
		close(fd);
		return -1;
	}
	return fd;
}

// Takes one datagram off the socket into the list; the change it made.
TServerList::change
receive_one(int fd, TServerList* servers, std::string* address,
	server_announcement* announcement)
{
	// Larger than the largest UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
	char data[65536];
	sockaddr_in from = {};
	socklen_t fromLength = sizeof(from);
	const ssize_t length = recvfrom(fd, data, sizeof(data), 0,
		reinterpret_cast<sockaddr*>(&from), &fromLength);
	// The length is tested first: a negative one turned into a view's size would be huge.
	if (length < 0
		|| !parse_announcement(std::string_view(data, length), announcement))
		return TServerList::kNone;
	char text[INET_ADDRSTRLEN] = {};
	inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
	*address = text;
	return servers->Apply(*address, *announcement);
}

void
install_stop_handlers()
{
	struct sigaction action = {};
	action.sa_handler = request_stop;
	sigemptyset(&action.sa_mask);
	sigaction(SIGINT, &action, nullptr);
	sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

bool
parse_announcement(std::string_view datagram, server_announcement* announcement)
{
	// Clears the comment and shares too, so nothing from an earlier hello remains in the result.
	if (datagram == kBye) {
		*announcement = server_announcement();
		return true;
	}
	// The 2 stands for the least that may follow the prefix: the comma between comment and shares,
	// and the final newline. Both texts may be empty.
	if (datagram.size() < kHello.size() + 2 || !datagram.starts_with(kHello)
		|| !datagram.ends_with('\n'))
		return false;
	const std::string_view text = datagram.substr(kHello.size(),
		datagram.size() - kHello.size() - 1);
	// Splits at the first comma, since the shares contain commas themselves: "Den,music,docs"
	// gives the comment "Den" and the shares "music,docs". A comment with a comma would be split
	// early.
	const size_t comma = text.find(',');
	if (comma == std::string_view::npos)
		return false;
	// Written after the last check, so a refused datagram leaves *announcement as it was.
	announcement->hello = true;
	announcement->comment = text.substr(0, comma);
	announcement->shares = text.substr(comma + 1);
	return true;
}

TServerList::change
TServerList::Apply(const std::string& address,
	const server_announcement& announcement)
{
	const auto found = fServers.find(address);
	if (!announcement.hello) {
		// A goodbye from a server never heard, or already removed, is no change.
		if (found == fServers.end())
			return kNone;
		fServers.erase(found);
		return kRemoved;
	}
	if (found == fServers.end()) {
		fServers[address] = announcement;
		return kAdded;
	}
	// Servers may repeat the same hello; reporting a change just for new text keeps the watch
	// output quiet.
	if (found->second.comment == announcement.comment
		&& found->second.shares == announcement.shares)
		return kNone;
	found->second = announcement;
	return kChanged;
}

std::string
TServerList::Line(const std::string& address,
	const server_announcement& announcement)
{
	// The comment and shares come from the network, so they pass through terminal_text. The
	// separating tabs and the newline are added afterwards and stay as they are.
	return address + "\t" + terminal_text(announcement.comment) + "\t"
		+ terminal_text(announcement.shares) + "\n";
}

std::string
TServerList::ChangeLine(change what, const std::string& address,
	const server_announcement& announcement)
{
	switch (what) {
	case kAdded:
	case kChanged:
		return "+ " + Line(address, announcement);
	case kRemoved:
		return "- " + address + "\n";
	case kNone:
		break;
	}
	return std::string();
}

std::string
TServerList::Lines() const
{
	std::string lines;
	for (const auto& [address, announcement] : fServers)
		lines += Line(address, announcement);
	return lines;
}

status_t
browse_servers(bool watch, double waitSeconds, FILE* out, std::string* error)
{
	TSocket listener(open_listener(error));
	if (listener.Fd() < 0)
		return B_ERROR;
	// Cleared before the handlers go in; the other way round, a signal arriving in between would
	// be forgotten.
	gStopRequested = 0;
	if (watch)
		install_stop_handlers();

	// The steady clock keeps the waiting time right when the system time is set. Watch mode
	// ignores this deadline.
	const auto deadline = std::chrono::steady_clock::now()
		+ std::chrono::duration<double>(waitSeconds);
	TServerList servers;
	while (gStopRequested == 0) {
		int wait = kPollMilliseconds;
		if (!watch) {
			const auto left =
				std::chrono::duration_cast<std::chrono::milliseconds>(
					deadline - std::chrono::steady_clock::now())
					.count();
			// The cast drops fractions, so less than one millisecond left counts as time up.
			if (left <= 0)
				break;
			// With 900 ms left this waits 200, with 150 left it waits 150, so the list is not
			// late.
			wait = static_cast<int>(
				std::min<long long>(left, kPollMilliseconds));
		}
		pollfd probe = {listener.Fd(), POLLIN, 0};
		// A time-out or an interrupting signal leads back to the loop's test of the stop flag and,
		// when listing, of the deadline.
		if (poll(&probe, 1, wait) <= 0)
			continue;
		std::string address;
		server_announcement announcement;
		const TServerList::change change = receive_one(listener.Fd(), &servers,
			&address, &announcement);
		if (!watch || change == TServerList::kNone)
			continue;
		fputs(TServerList::ChangeLine(change, address, announcement).c_str(),
			out);
		// Without a flush, a reader at the other end of a pipe would see changes late, when the
		// buffer fills.
		fflush(out);
	}
	if (!watch)
		fputs(servers.Lines().c_str(), out);
	return B_OK;
}

}  // namespace fshost
