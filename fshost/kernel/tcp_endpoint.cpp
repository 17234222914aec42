#include "tcp_endpoint.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fshost {

namespace {

status_t
errno_to_status(int error)
{
	switch (error) {
	case ENOMEM:
	case ENOBUFS:
		return B_NO_MEMORY;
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
	case ENETUNREACH:
		return BE_EHOSTUNREACH;
	default:
		return B_IO_ERROR;
	}
}

}  // namespace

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

// A server nearby answers a request within tens of microseconds.
int32
TTcpEndpoint::LookForAnswer() const
{
	const auto until = std::chrono::steady_clock::now() + kLookTime;
	do {
		// The readable-bytes query takes the socket's lock, and segments
		// that arrive while it is held wait in the backlog; a poll does not.
		pollfd probe = {fFd, POLLIN | POLLRDHUP, 0};
		if (poll(&probe, 1, 0) <= 0)
			continue;
		int pending = 0;
		if (ioctl(fFd, FIONREAD, &pending) < 0)
			return 0;
		if (pending > 0)
			return pending;
		// Readable with nothing queued: the caller's receive says why.
		return 0;
	} while (std::chrono::steady_clock::now() < until);
	return 0;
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
	if (fAnswerAwaited.exchange(false) && fLook.Worthwhile()) {
		const int32 looked = LookForAnswer();
		fLook.Found(looked > 0);
		if (looked > 0)
			return looked;
	}
	// Nothing queued yet. Callers ask again and again until their time-out,
	// sleeping a little in between; waiting here for the data itself, a
	// short while, answers them the moment it arrives instead of after a
	// sleep that a busy machine stretches to milliseconds.
	pollfd probe = {fFd, POLLIN | POLLRDHUP, 0};
	int ready;
	do {
		ready = poll(&probe, 1, kReadableWaitMilliseconds);
	} while (ready < 0 && errno == EINTR);
	if (ready <= 0)
		return 0;
	if (ioctl(fFd, FIONREAD, &pending) == 0 && pending > 0)
		return pending;
	// Readable with nothing queued: the peer closed, or the connection
	// failed. Either way a receive returns at once, so say so.
	if ((probe.revents & (POLLIN | POLLHUP | POLLERR | POLLRDHUP)) != 0)
		return 1;
	return 0;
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
		const ssize_t result = send(fFd, bytes + sent, length - sent,
			MSG_NOSIGNAL);
		if (result < 0) {
			if (errno == EINTR)
				continue;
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
