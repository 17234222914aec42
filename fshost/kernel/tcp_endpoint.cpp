/*
 * Implements stream endpoints on Linux sockets, turning the add-on's option codes, 32-byte
 * addresses and results into socket calls, sockaddr structures and status codes, and back. An
 * endpoint starts as an IPv4 socket and may be given a new one when it connects to an IPv6
 * address. Sending marks an answer as awaited, and the next wait that finds nothing queued may
 * spin briefly before it sleeps. Sleeping waits also watch one process-wide event, so a single
 * cancel wakes them all and makes new endpoints fail until it is taken back.
 */
#include "tcp_endpoint.h"

#include <OS.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fshost {

namespace {

// Readable once cancel_endpoint_waits was called; never read.
class TCancelEvent {
public:
	TCancelEvent()
		: fFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
	{
	}

	int Fd() const { return fFd; }
	bool Cancelled() const { return fCancelled.load(); }

	void Cancel()
	{
		// The flag goes first: a waiter woken by the event loops and tests it, and if it were
		// still false the waiter would poll again and again on a readable descriptor.
		fCancelled = true;
		const uint64_t one = 1;
		if (write(fFd, &one, sizeof(one)) < 0) {
			// Readable already.
		}
	}

	void Resume()
	{
		uint64_t count;
		// One read resets the counter to zero however many cancels added to it. The flag is
		// cleared afterwards, so that no waiter passes the flag test while the event is still
		// readable from those cancels.
		if (read(fFd, &count, sizeof(count)) < 0) {
			// Not readable: nothing to take back.
		}
		fCancelled = false;
	}

private:
	const int fFd;
	std::atomic<bool> fCancelled{false};
};

TCancelEvent&
cancel_event()
{
	// Never destroyed: endpoints may still wait while the process exits.
	static TCancelEvent* const event = new TCancelEvent;
	return *event;
}

timespec
timespec_of(bigtime_t microseconds)
{
	// Splits into whole seconds and nanoseconds: 2500000 microseconds become 2 s and 500000000 ns.
	return {static_cast<time_t>(microseconds / 1000000),
		static_cast<long>(microseconds % 1000000 * 1000)};
}

}  // namespace

void
cancel_endpoint_waits()
{
	cancel_event().Cancel();
}

void
resume_endpoint_waits()
{
	cancel_event().Resume();
}

status_t
errno_to_status(int error)
{
	switch (error) {
	case ENOMEM:
	case ENOBUFS:
		return B_NO_MEMORY;
	case EMFILE:
		return B_NO_MORE_FDS;
	case ENFILE:
		return BE_ENFILE;
	case EACCES:
	case EPERM:
		return B_PERMISSION_DENIED;
	case EINVAL:
	case EBADF:
		return B_BAD_VALUE;
	case ETIMEDOUT:
		return B_TIMED_OUT;
	// A connect that was still under way fails later, on a receive.
	case ECONNREFUSED:
		return BE_ECONNREFUSED;
	case EHOSTUNREACH:
		return BE_EHOSTUNREACH;
	case ENETUNREACH:
		return BE_ENETUNREACH;
	default:
		return B_IO_ERROR;
	}
}

bool
decode_socket_address(const void* address, int32 length,
	struct sockaddr_in* out)
{
	if (address == nullptr || length != kSocketAddressSize || out == nullptr)
		return false;
	const uint8* bytes = static_cast<const uint8*>(address);
	if (bytes[1] != kFamilyInet)
		return false;
	std::memset(out, 0, sizeof(*out));
	out->sin_family = AF_INET;
	// Port and address are in network order on both sides, so the bytes are copied unswapped: port
	// 8080 is 31, 144 in either layout.
	std::memcpy(&out->sin_port, bytes + 2, 2);
	std::memcpy(&out->sin_addr.s_addr, bytes + 4, 4);
	return true;
}

void
encode_socket_address(uint32 ipv4NetworkOrder, uint16 portNetworkOrder,
	uint8 out[kSocketAddressSize])
{
	std::memset(out, 0, kSocketAddressSize);
	out[0] = kSocketAddressSize;
	out[1] = kFamilyInet;
	std::memcpy(out + 2, &portNetworkOrder, 2);
	std::memcpy(out + 4, &ipv4NetworkOrder, 4);
}

namespace {

constexpr size_t kFlowOffset = 4;
constexpr size_t kAddress6Offset = 8;
constexpr size_t kScopeOffset = 24;

uint32
get_uint32_le(const uint8* bytes)
{
	return uint32(bytes[0]) | uint32(bytes[1]) << 8 | uint32(bytes[2]) << 16
		| uint32(bytes[3]) << 24;
}

void
put_uint32_le(uint8* bytes, uint32 value)
{
	// Lowest byte first whatever the host's own order: 258 is stored as 2, 1, 0, 0.
	for (int i = 0; i < 4; i++)
		bytes[i] = static_cast<uint8>(value >> (8 * i));
}

}  // namespace

bool
decode_any_socket_address(const void* address, int32 length,
	sockaddr_storage* out, socklen_t* outLength)
{
	if (address == nullptr || length != kSocketAddressSize || out == nullptr)
		return false;
	std::memset(out, 0, sizeof(*out));
	const uint8* bytes = static_cast<const uint8*>(address);
	if (bytes[1] == kFamilyInet) {
		*outLength = sizeof(sockaddr_in);
		return decode_socket_address(address, length,
			reinterpret_cast<sockaddr_in*>(out));
	}
	if (bytes[1] != kFamilyInet6)
		return false;
	auto* six = reinterpret_cast<sockaddr_in6*>(out);
	six->sin6_family = AF_INET6;
	std::memcpy(&six->sin6_port, bytes + 2, 2);
	std::memcpy(&six->sin6_flowinfo, bytes + kFlowOffset, 4);
	std::memcpy(&six->sin6_addr, bytes + kAddress6Offset, 16);
	// Linux keeps the scope id in host order, unlike the port and flow fields above, so it is
	// assembled from its bytes instead of copied.
	six->sin6_scope_id = get_uint32_le(bytes + kScopeOffset);
	*outLength = sizeof(sockaddr_in6);
	return true;
}

bool
encode_any_socket_address(const sockaddr* address,
	uint8 out[kSocketAddressSize])
{
	if (address->sa_family == AF_INET) {
		const auto* four = reinterpret_cast<const sockaddr_in*>(address);
		encode_socket_address(four->sin_addr.s_addr, four->sin_port, out);
		return true;
	}
	if (address->sa_family != AF_INET6)
		return false;
	const auto* six = reinterpret_cast<const sockaddr_in6*>(address);
	std::memset(out, 0, kSocketAddressSize);
	out[0] = kSocketAddressSize;
	out[1] = kFamilyInet6;
	std::memcpy(out + 2, &six->sin6_port, 2);
	std::memcpy(out + kFlowOffset, &six->sin6_flowinfo, 4);
	std::memcpy(out + kAddress6Offset, &six->sin6_addr, 16);
	put_uint32_le(out + kScopeOffset, six->sin6_scope_id);
	return true;
}

status_t
translate_connect_error(int error)
{
	switch (error) {
	case 0:
		return B_OK;
	case EINPROGRESS:
		return BE_EINPROGRESS;
	case EALREADY:
		return BE_EALREADY;
	case EISCONN:
		return BE_EISCONN;
	default:
		return errno_to_status(error);
	}
}

TTcpEndpoint::TTcpEndpoint(int fd)
	: fFd(fd)
{
}

TTcpEndpoint::~TTcpEndpoint()
{
	Close();
}

TTcpEndpoint*
TTcpEndpoint::Open(int32 family, int32 type, int32 protocol, status_t* result)
{
	status_t ignored;
	status_t& status = result != nullptr ? *result : ignored;
	if (family != kFamilyInet || type != kTypeStream || protocol != 0) {
		status = B_BAD_VALUE;
		return nullptr;
	}
	if (cancel_event().Cancelled()) {
		status = B_INTERRUPTED;
		return nullptr;
	}
	const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0) {
		status = errno_to_status(errno);
		return nullptr;
	}
	// Requests are 12 to a few hundred bytes; none may wait for an
	// acknowledgement of the previous one.
	const int one = 1;
	setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
	TTcpEndpoint* endpoint = new (std::nothrow) TTcpEndpoint(fd);
	if (endpoint == nullptr) {
		::close(fd);
		status = B_NO_MEMORY;
		return nullptr;
	}
	status = B_OK;
	return endpoint;
}

status_t
TTcpEndpoint::Close()
{
	if (fFd < 0)
		return B_OK;
	// Closing alone would not wake a thread blocked in a receive on this socket; the shutdown
	// does. The -1 stored afterwards turns a second Close, such as the destructor's, into a no-op.
	shutdown(fFd, SHUT_RDWR);
	::close(fFd);
	fFd = -1;
	return B_OK;
}

status_t
TTcpEndpoint::Connect(const void* address, int32 length)
{
	if (fFd < 0)
		return B_BAD_VALUE;
	sockaddr_storage target;
	socklen_t targetLength = 0;
	if (!decode_any_socket_address(address, length, &target, &targetLength))
		return B_BAD_VALUE;
	// Must come before the connect, since it may replace fFd: Open made an IPv4 socket, which
	// cannot connect to an IPv6 address.
	const status_t family = UseFamily(target.ss_family);
	if (family != B_OK)
		return family;
	if (connect(fFd, reinterpret_cast<const sockaddr*>(&target), targetLength)
		== 0)
		return B_OK;
	// An interrupted connect goes on in the background, like a
	// non-blocking one.
	if (errno == EINTR || errno == EINPROGRESS)
		return ConnectResultSoFar();
	return translate_connect_error(errno);
}

status_t
TTcpEndpoint::UseFamily(int family)
{
	sockaddr_storage local{};
	socklen_t length = sizeof(local);
	if (getsockname(fFd, reinterpret_cast<sockaddr*>(&local), &length) == 0
		&& local.ss_family == family)
		return B_OK;
	const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return errno_to_status(errno);
	const int one = 1;
	setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
	// Carries over the status flags, so a non-blocking mode set before the connect still holds.
	// The old socket is closed only once the new one exists; when creating it fails, the endpoint
	// keeps what it had. Descriptor() may return another number from here on.
	fcntl(fd, F_SETFL, fcntl(fFd, F_GETFL));
	::close(fFd);
	fFd = fd;
	return B_OK;
}

status_t
TTcpEndpoint::ConnectResultSoFar() const
{
	// A connect under way may already be decided (on loopback it always
	// is): a refusal known now is reported now, not as a broken greeting.
	pollfd probe = {fFd, POLLOUT, 0};
	// Zero timeout: this only looks. A socket not yet writable is still connecting; once it is
	// writable, SO_ERROR holds the outcome, and 0 there means connected.
	if (poll(&probe, 1, 0) <= 0)
		return BE_EINPROGRESS;
	int error = 0;
	socklen_t length = sizeof(error);
	if (getsockopt(fFd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
		return BE_EINPROGRESS;
	return translate_connect_error(error);
}

status_t
TTcpEndpoint::SetOption(int32 level, int32 option, const void* value,
	int32 length)
{
	if (fFd < 0 || value == nullptr || length != sizeof(int32))
		return B_BAD_VALUE;
	if (level != kOptionLevelEndpoint || option != kOptionNonBlocking)
		return B_BAD_VALUE;
	int32 on;
	std::memcpy(&on, value, sizeof(on));
	const int flags = fcntl(fFd, F_GETFL);
	if (flags < 0)
		return errno_to_status(errno);
	const int wanted = on != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
	if (fcntl(fFd, F_SETFL, wanted) < 0)
		return errno_to_status(errno);
	return B_OK;
}

bool
busy_poll_for_input(int fd)
{
	const auto until = std::chrono::steady_clock::now() + kBusyPollTime;
	do {
		// The readable-bytes query takes the socket's lock, and segments
		// that arrive while it is held wait in the backlog; a poll does not.
		pollfd probe = {fd, POLLIN | POLLRDHUP, 0};
		if (poll(&probe, 1, 0) > 0)
			return true;
	} while (std::chrono::steady_clock::now() < until);
	return false;
}

bigtime_t
wait_deadline(bigtime_t timeout)
{
	const bigtime_t now = system_time();
	// Capping the timeout at what is left up to B_INFINITE_TIMEOUT keeps the sum from overflowing:
	// an infinite timeout gives now + (B_INFINITE_TIMEOUT - now), which is B_INFINITE_TIMEOUT
	// itself.
	return now + std::min<bigtime_t>(timeout, B_INFINITE_TIMEOUT - now);
}

int32
wait_for_socket(int fd, short events, bigtime_t deadline)
{
	pollfd waits[2] = {{fd, events, 0}, {cancel_event().Fd(), POLLIN, 0}};
	for (;;) {
		// Recomputed on each pass, so a signal that interrupts the poll does not extend the wait:
		// 300 microseconds into a 1000 microsecond wait, the next poll gets 700.
		const bigtime_t left = deadline - system_time();
		if (left <= 0 || cancel_event().Cancelled())
			return 0;
		const timespec wait = timespec_of(left);
		const int ready = ppoll(waits, 2, &wait, nullptr);
		if (ready < 0 && errno != EINTR)
			return errno_to_status(errno);
		// Errors and hang-ups are reported in revents even when not asked for, so a failed
		// connection counts as ready. When only the cancel event fired, the loop goes round and
		// the flag test above returns 0.
		if (ready > 0 && waits[0].revents != 0)
			return 1;
	}
}

// A server nearby answers a request within tens of microseconds.
int32
TTcpEndpoint::BusyPollForAnswer() const
{
	if (!busy_poll_for_input(fFd))
		return 0;
	int pending = 0;
	if (ioctl(fFd, FIONREAD, &pending) < 0)
		return 0;
	// Readable with nothing queued: the caller's receive says why.
	return pending > 0 ? pending : 0;
}

int32
TTcpEndpoint::Readable()
{
	if (fFd < 0)
		return B_BAD_VALUE;
	int pending = 0;
	if (ioctl(fFd, FIONREAD, &pending) < 0)
		return errno_to_status(errno);
	if (pending > 0)
		return pending;
	// Readable with nothing queued: the peer closed, or the connection
	// failed. Either way a receive returns at once, so say so.
	pollfd probe = {fFd, POLLIN | POLLRDHUP, 0};
	if (poll(&probe, 1, 0) > 0
		&& (probe.revents & (POLLIN | POLLHUP | POLLERR | POLLRDHUP)) != 0)
		return 1;
	return 0;
}

int32
TTcpEndpoint::WaitReadable(bigtime_t timeout)
{
	const int32 now = Readable();
	if (now != 0 || timeout <= 0)
		return now;
	// The exchange comes first and clears the mark even when the policy then declines to spin, so
	// each send earns at most one busy poll. Whether input came is reported back to the policy
	// through Found.
	if (fAnswerAwaited.exchange(false) && fBusyPoll.Worthwhile()) {
		const int32 found = BusyPollForAnswer();
		fBusyPoll.Found(found > 0);
		if (found > 0)
			return found;
	}
	const int32 ready = wait_for_socket(fFd, POLLIN | POLLRDHUP,
		wait_deadline(timeout));
	// Being ready says nothing about how much arrived, so Readable is asked again for the count; 0
	// after a time-out or cancel and negative codes pass through.
	return ready > 0 ? Readable() : ready;
}

ssize_t
TTcpEndpoint::Receive(void* buffer, size_t length, int32 flags)
{
	if (fFd < 0 || buffer == nullptr || flags != 0)
		return B_BAD_VALUE;
	ssize_t result;
	do {
		result = recv(fFd, buffer, length, 0);
	} while (result < 0 && errno == EINTR);
	if (result < 0)
		return errno_to_status(errno);
	return result;
}

ssize_t
TTcpEndpoint::Send(const void* buffer, size_t length, int32 flags)
{
	if (fFd < 0 || (buffer == nullptr && length > 0) || flags != 0)
		return B_BAD_VALUE;
	// A blocking send hands over everything unless a signal cuts it short;
	// the rest follows here, so the caller sees one complete send.
	const char* bytes = static_cast<const char*>(buffer);
	size_t sent = 0;
	while (sent < length) {
		// Without MSG_NOSIGNAL, sending on a connection the peer has closed would raise SIGPIPE,
		// which by default ends the process.
		const ssize_t result = send(fFd, bytes + sent, length - sent,
			MSG_NOSIGNAL);
		if (result < 0) {
			if (errno == EINTR)
				continue;
			// Bytes already handed over are reported as a short send: if 1000 of 4096 went out
			// before the failure, the result is 1000 and the error code is dropped.
			if (sent > 0)
				break;
			return errno_to_status(errno);
		}
		sent += static_cast<size_t>(result);
	}
	fAnswerAwaited = true;
	return static_cast<ssize_t>(sent);
}

status_t
TTcpEndpoint::RequestNotification(int32 event, notification_callback callback,
	void* cookie)
{
	// Registered only: this host has no events to deliver.
	std::lock_guard<std::mutex> guard(fLock);
	fNotifications.push_back({event, callback, cookie});
	return B_OK;
}

status_t
TTcpEndpoint::CancelNotification(int32 event, void* cookie)
{
	std::lock_guard<std::mutex> guard(fLock);
	// Takes away the first entry that matches event and cookie; the callback is not compared. A
	// pair registered twice needs two cancels.
	const auto found = std::find_if(fNotifications.begin(),
		fNotifications.end(), [&](const notification& entry) {
			return entry.event == event && entry.cookie == cookie;
		});
	if (found == fNotifications.end())
		return B_BAD_VALUE;
	fNotifications.erase(found);
	return B_OK;
}

size_t
TTcpEndpoint::CountNotifications() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fNotifications.size();
}

}  // namespace fshost
