/*
 * Checks TCP endpoints over real loopback sockets, and the conversion between their fixed-size
 * address bytes and the system's sockaddr forms. A listener on a port picked by the kernel gives
 * the tests a peer; they act on one side of the connection and look at the other, mostly from a
 * single thread. Waits and time-outs are in microseconds. Cancelling waits changes state shared by
 * the whole process, so a test that cancels must resume before another one opens an endpoint.
 */
#include "tcp_endpoint.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include <OS.h>

using namespace fshost;

namespace {

class TListener {
public:
	TListener()
	{
		fFd = socket(AF_INET, SOCK_STREAM, 0);
		// The port stays 0, which lets the kernel pick a free one; getsockname reads it back
		// below.
		sockaddr_in address = {};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		bind(fFd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
		listen(fFd, 4);
		socklen_t length = sizeof(address);
		getsockname(fFd, reinterpret_cast<sockaddr*>(&address), &length);
		// Kept in network byte order, the form encode_socket_address takes.
		fPort = address.sin_port;
	}
	~TListener() { close(fFd); }

	// Blocks until a connection is there. The caller has to close the descriptor.
	int Accept() { return accept(fFd, nullptr, nullptr); }
	uint16 Port() const { return fPort; }

private:
	int fFd;
	uint16 fPort;
};

// The listener is closed on return, so nobody listens on the port any more. Nothing reserves it
// afterwards.
uint16
unused_port()
{
	TListener listener;
	return listener.Port();
}

std::unique_ptr<TTcpEndpoint>
open_endpoint()
{
	status_t status = B_ERROR;
	// The caller owns the endpoint. If Open fails, the failure is recorded here and the pointer
	// may be null.
	std::unique_ptr<TTcpEndpoint> endpoint(
		TTcpEndpoint::Open(kFamilyInet, kTypeStream, 0, &status));
	EXPECT_EQ(status, B_OK);
	return endpoint;
}

status_t
connect_to(TTcpEndpoint& endpoint, uint16 port)
{
	uint8 address[kSocketAddressSize];
	encode_socket_address(htonl(INADDR_LOOPBACK), port, address);
	return endpoint.Connect(address, sizeof(address));
}

// Connected pair: our endpoint and the accepted peer socket.
struct connected_pair {
	TListener listener;
	std::unique_ptr<TTcpEndpoint> endpoint = open_endpoint();
	int peer = -1;

	connected_pair()
	{
		// Connect and Accept can follow each other on one thread, because the kernel completes the
		// connection from the listener's backlog before accept is called.
		EXPECT_EQ(connect_to(*endpoint, listener.Port()), B_OK);
		peer = listener.Accept();
	}
	~connected_pair()
	{
		// A test that closes the peer itself sets it to -1, so that the descriptor is not closed a
		// second time here.
		if (peer >= 0)
			close(peer);
	}
};

int32
wait_readable(TTcpEndpoint& endpoint)
{
	return endpoint.WaitReadable(2000000);
}

}  // namespace

TEST(TcpEndpointAddress, LayoutIsLengthFamilyPortAddress)
{
	uint8 bytes[kSocketAddressSize];
	// The address is 192.168.0.10. Port 4989 is 0x137D, stored high byte first as 0x13 and 0x7D.
	encode_socket_address(htonl(0xC0A8000A), htons(4989), bytes);
	EXPECT_EQ(bytes[0], 32);
	EXPECT_EQ(bytes[1], 1);
	EXPECT_EQ(bytes[2], 0x13);
	EXPECT_EQ(bytes[3], 0x7D);
	EXPECT_EQ(bytes[4], 192);
	EXPECT_EQ(bytes[5], 168);
	EXPECT_EQ(bytes[6], 0);
	EXPECT_EQ(bytes[7], 10);
	for (int i = 8; i < kSocketAddressSize; i++)
		EXPECT_EQ(bytes[i], 0) << i;

	sockaddr_in decoded;
	ASSERT_TRUE(decode_socket_address(bytes, 32, &decoded));
	EXPECT_EQ(decoded.sin_family, AF_INET);
	EXPECT_EQ(ntohs(decoded.sin_port), 4989);
	EXPECT_EQ(ntohl(decoded.sin_addr.s_addr), 0xC0A8000Au);
}

TEST(TcpEndpointAddress, RefusesOtherLayouts)
{
	uint8 bytes[kSocketAddressSize];
	encode_socket_address(htonl(INADDR_LOOPBACK), htons(1), bytes);
	sockaddr_in decoded;
	// Each of the three calls breaks one condition: a length of 16 instead of 32, no bytes at all,
	// and a family byte other than the 1 of IPv4.
	EXPECT_FALSE(decode_socket_address(bytes, 16, &decoded));
	EXPECT_FALSE(decode_socket_address(nullptr, 32, &decoded));
	bytes[1] = 2;
	EXPECT_FALSE(decode_socket_address(bytes, 32, &decoded));
}

TEST(TcpEndpointAddress, ConnectErrorsTranslate)
{
	const struct {
		int error;
		status_t expected;
	} cases[] = {
		{0, B_OK},
		{EINPROGRESS, BE_EINPROGRESS},
		{EALREADY, BE_EALREADY},
		{EISCONN, BE_EISCONN},
		{ECONNREFUSED, BE_ECONNREFUSED},
		{ENETUNREACH, BE_ENETUNREACH},
		{EHOSTUNREACH, BE_EHOSTUNREACH},
		{ETIMEDOUT, B_TIMED_OUT},
		{EPIPE, B_IO_ERROR},
	};
	for (const auto& c : cases)
		EXPECT_EQ(translate_connect_error(c.error), c.expected) << c.error;
	// Out of descriptors, in the process or the system.
	EXPECT_EQ(errno_to_status(EMFILE), B_NO_MORE_FDS);
	EXPECT_EQ(errno_to_status(ENFILE), BE_ENFILE);
}

TEST(TcpEndpoint, OpensOnlyIpv4Streams)
{
	// Starts as B_OK, so the check below shows that a refused Open writes the status.
	status_t status = B_OK;
	EXPECT_EQ(TTcpEndpoint::Open(2, kTypeStream, 0, &status), nullptr);
	EXPECT_EQ(status, B_BAD_VALUE);
	EXPECT_EQ(TTcpEndpoint::Open(kFamilyInet, 2, 0, &status), nullptr);
	EXPECT_EQ(status, B_BAD_VALUE);
}

TEST(TcpEndpoint, SetsNoDelay)
{
	auto endpoint = open_endpoint();
	int value = 0;
	socklen_t length = sizeof(value);
	ASSERT_EQ(getsockopt(endpoint->Descriptor(), IPPROTO_TCP, TCP_NODELAY,
				  &value, &length),
		0);
	EXPECT_NE(value, 0);
}

TEST(TcpEndpoint, NonBlockingOptionOnlyAtItsLevel)
{
	auto endpoint = open_endpoint();
	const int32 on = 1;
	const int32 off = 0;
	// The effect is read from the descriptor's own flags, so the option must reach the socket and
	// not just be remembered by the endpoint.
	EXPECT_EQ(endpoint->SetOption(-1, 0x40000009, &on, 4), B_OK);
	EXPECT_NE(fcntl(endpoint->Descriptor(), F_GETFL) & O_NONBLOCK, 0);
	EXPECT_EQ(endpoint->SetOption(-1, 0x40000009, &off, 4), B_OK);
	EXPECT_EQ(fcntl(endpoint->Descriptor(), F_GETFL) & O_NONBLOCK, 0);
	// A wrong level, a wrong option and a value of two bytes instead of four are each refused.
	EXPECT_LT(endpoint->SetOption(0, 0x40000009, &on, 4), 0);
	EXPECT_LT(endpoint->SetOption(-1, 1, &on, 4), 0);
	EXPECT_LT(endpoint->SetOption(-1, 0x40000009, &on, 2), 0);
}

TEST(TcpEndpoint, NonBlockingConnectIsAccepted)
{
	TListener listener;
	auto endpoint = open_endpoint();
	const int32 on = 1;
	ASSERT_EQ(endpoint->SetOption(-1, 0x40000009, &on, 4), B_OK);
	const status_t status = connect_to(*endpoint, listener.Port());
	// Over loopback the connection may be complete before connect returns, so both answers are
	// right.
	EXPECT_TRUE(status == B_OK || status == BE_EINPROGRESS) << status;
}

TEST(TcpEndpoint, ConnectWithNobodyListeningIsRefused)
{
	const uint16 port = unused_port();
	auto endpoint = open_endpoint();
	EXPECT_EQ(connect_to(*endpoint, port), BE_ECONNREFUSED);
}

TEST(TcpEndpoint, NonBlockingConnectWithNobodyListeningIsRefused)
{
	const uint16 port = unused_port();
	auto endpoint = open_endpoint();
	const int32 on = 1;
	ASSERT_EQ(endpoint->SetOption(-1, 0x40000009, &on, 4), B_OK);
	// The refusal must come from Connect itself, not as BE_EINPROGRESS with the error left for
	// later.
	EXPECT_EQ(connect_to(*endpoint, port), BE_ECONNREFUSED);
}

TEST(TcpEndpoint, SendsAndReceivesAndCountsReadableBytes)
{
	connected_pair pair;
	EXPECT_EQ(pair.endpoint->Readable(), 0);

	ASSERT_EQ(write(pair.peer, "hello", 5), 5);
	// The wait returns the number of bytes ready, not just a yes. It also gives the bytes time to
	// arrive, which Readable alone would not.
	EXPECT_EQ(wait_readable(*pair.endpoint), 5);
	char buffer[16];
	EXPECT_EQ(pair.endpoint->Receive(buffer, sizeof(buffer), 0), 5);
	EXPECT_EQ(std::string(buffer, 5), "hello");

	EXPECT_EQ(pair.endpoint->Send("request", 7, 0), 7);
	EXPECT_EQ(read(pair.peer, buffer, sizeof(buffer)), 7);
	EXPECT_EQ(pair.endpoint->Readable(), 0);
}

TEST(TcpEndpoint, ClosedPeerIsReadableAndReceiveSeesTheEnd)
{
	connected_pair pair;
	close(pair.peer);
	pair.peer = -1;
	// The end of the stream counts as readable although no byte is there. Otherwise a waiter would
	// sit out its time-out instead of calling Receive and getting the 0.
	EXPECT_GT(wait_readable(*pair.endpoint), 0);
	char buffer[4];
	EXPECT_EQ(pair.endpoint->Receive(buffer, sizeof(buffer), 0), 0);
}

TEST(TcpEndpoint, ResetConnectionIsReadableAndSendDoesNotRaiseSignal)
{
	connected_pair pair;
	// Lingering switched on with zero seconds makes close send a reset instead of an orderly end.
	linger hard = {1, 0};
	setsockopt(pair.peer, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
	close(pair.peer);
	pair.peer = -1;
	EXPECT_GT(wait_readable(*pair.endpoint), 0);
	char buffer[4];
	// Either an error or an end of stream is accepted; only data would be wrong.
	EXPECT_LE(pair.endpoint->Receive(buffer, sizeof(buffer), 0), 0);
	// A send on the broken connection fails instead of killing the process.
	EXPECT_LT(pair.endpoint->Send("x", 1, 0), 0);
}

TEST(TcpEndpoint, ClosedEndpointRefusesEverything)
{
	connected_pair pair;
	EXPECT_EQ(pair.endpoint->Close(), B_OK);
	char buffer[4];
	EXPECT_LT(pair.endpoint->Readable(), 0);
	EXPECT_LT(pair.endpoint->Receive(buffer, sizeof(buffer), 0), 0);
	EXPECT_LT(pair.endpoint->Send("x", 1, 0), 0);
	// Closing twice is allowed and succeeds again.
	EXPECT_EQ(pair.endpoint->Close(), B_OK);
}

TEST(TcpEndpoint, NotificationsRegisterAndCancel)
{
	auto endpoint = open_endpoint();
	int cookie = 0;
	EXPECT_EQ(endpoint->RequestNotification(1, nullptr, &cookie), B_OK);
	EXPECT_EQ(endpoint->CountNotifications(), 1u);
	EXPECT_EQ(endpoint->CancelNotification(1, &cookie), B_OK);
	EXPECT_EQ(endpoint->CountNotifications(), 0u);
	// The first cancel removed the entry, so the same number and cookie find nothing now.
	EXPECT_NE(endpoint->CancelNotification(1, &cookie), B_OK);
}

TEST(TcpEndpointAddress, IPv6LayoutCarriesAddressScopeAndPort)
{
	sockaddr_in6 six{};
	six.sin6_family = AF_INET6;
	// 4990 is 0x137E, again high byte first in the layout.
	six.sin6_port = htons(4990);
	ASSERT_EQ(inet_pton(AF_INET6, "fe80::1", &six.sin6_addr), 1);
	six.sin6_scope_id = 0x01020304;
	uint8 bytes[kSocketAddressSize];
	ASSERT_TRUE(
		encode_any_socket_address(reinterpret_cast<const sockaddr*>(&six),
			bytes));
	EXPECT_EQ(bytes[0], 32);
	EXPECT_EQ(bytes[1], kFamilyInet6);
	EXPECT_EQ(bytes[2], 0x13);
	EXPECT_EQ(bytes[3], 0x7E);
	// The 16 address bytes fill positions 8 to 23: fe80::1 starts with 0xFE, 0x80 and ends with
	// the 1. The scope id follows at 24 to 27, where 0x01020304 is stored as 4, 3, 2, 1.
	EXPECT_EQ(bytes[8], 0xFE);
	EXPECT_EQ(bytes[9], 0x80);
	EXPECT_EQ(bytes[23], 1);
	EXPECT_EQ(bytes[24], 4);  // the scope id, little-endian
	EXPECT_EQ(bytes[27], 1);

	sockaddr_storage decoded;
	socklen_t length = 0;
	ASSERT_TRUE(decode_any_socket_address(bytes, 32, &decoded, &length));
	EXPECT_EQ(length, sizeof(sockaddr_in6));
	const auto* back = reinterpret_cast<const sockaddr_in6*>(&decoded);
	EXPECT_EQ(back->sin6_family, AF_INET6);
	EXPECT_EQ(back->sin6_port, six.sin6_port);
	EXPECT_EQ(back->sin6_scope_id, six.sin6_scope_id);
	EXPECT_EQ(memcmp(&back->sin6_addr, &six.sin6_addr, 16), 0);

	// The same decoder takes the IPv4 layout and chooses by the family byte; a family of 2 is
	// refused here too.
	encode_socket_address(htonl(INADDR_LOOPBACK), htons(1), bytes);
	ASSERT_TRUE(decode_any_socket_address(bytes, 32, &decoded, &length));
	EXPECT_EQ(decoded.ss_family, AF_INET);
	bytes[1] = 2;
	EXPECT_FALSE(decode_any_socket_address(bytes, 32, &decoded, &length));
}

// An endpoint opened for IPv4, as the add-on opens every one, connects to
// an IPv6 server as well.
TEST(TcpEndpointAddress, ConnectsToAnIPv6Listener)
{
	const int listener = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in6 local{};
	local.sin6_family = AF_INET6;
	local.sin6_addr = in6addr_loopback;
	socklen_t length = sizeof(local);
	// A machine without IPv6 fails at the socket or at the bind. Both skip the test instead of
	// failing it.
	if (listener < 0
		|| bind(listener, reinterpret_cast<sockaddr*>(&local), length) != 0) {
		if (listener >= 0)
			close(listener);
		GTEST_SKIP() << "no IPv6 loopback here";
	}
	ASSERT_EQ(listen(listener, 1), 0);
	ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&local),
				  &length),
		0);
	uint8 bytes[kSocketAddressSize];
	ASSERT_TRUE(
		encode_any_socket_address(reinterpret_cast<const sockaddr*>(&local),
			bytes));
	status_t status = B_ERROR;
	std::unique_ptr<TTcpEndpoint> endpoint(
		TTcpEndpoint::Open(kFamilyInet, kTypeStream, 0, &status));
	ASSERT_EQ(status, B_OK);
	EXPECT_EQ(endpoint->Connect(bytes, kSocketAddressSize), B_OK);
	const int accepted = accept(listener, nullptr, nullptr);
	EXPECT_GE(accepted, 0);
	ASSERT_EQ(endpoint->Send("hi", 2, 0), 2);
	char got[2] = {};
	// MSG_WAITALL keeps the read going until both bytes are there, even if they arrive apart.
	EXPECT_EQ(recv(accepted, got, 2, MSG_WAITALL), 2);
	close(accepted);
	close(listener);
}

TEST(TcpEndpoint, WaitEndsWithTheDataOrTheTimeOut)
{
	connected_pair pair;
	bigtime_t start = system_time();
	// A time-out gives 0, not an error, and not before the 100 ms are over.
	EXPECT_EQ(pair.endpoint->WaitReadable(100000), 0);
	EXPECT_GE(system_time() - start, 100000);

	std::thread writer([&pair] {
		usleep(50000);
		EXPECT_EQ(write(pair.peer, "abc", 3), 3);
	});
	start = system_time();
	// The data comes after about 50 ms. Returning 3 within two seconds shows that the bytes ended
	// the wait and not its limit of five.
	EXPECT_EQ(pair.endpoint->WaitReadable(5000000), 3);
	EXPECT_LT(system_time() - start, 2000000);
	writer.join();
}

TEST(TcpEndpoint, CancelEndsEveryWaitAndRefusesNewEndpoints)
{
	connected_pair pair;
	std::thread canceller([] {
		usleep(50000);
		cancel_endpoint_waits();
	});
	const bigtime_t start = system_time();
	// A cancelled wait returns 0 just as a timed-out one does; only the time taken tells them
	// apart, under 5 seconds of the 10 allowed.
	EXPECT_EQ(pair.endpoint->WaitReadable(10000000), 0);
	EXPECT_LT(system_time() - start, 5000000);
	canceller.join();
	status_t status = B_OK;
	// The cancellation outlasts the waits it ended: Open gives no endpoint and B_INTERRUPTED until
	// waits are resumed.
	EXPECT_EQ(TTcpEndpoint::Open(kFamilyInet, kTypeStream, 0, &status),
		nullptr);
	EXPECT_EQ(status, B_INTERRUPTED);

	resume_endpoint_waits();
	std::unique_ptr<TTcpEndpoint> again(
		TTcpEndpoint::Open(kFamilyInet, kTypeStream, 0, &status));
	EXPECT_NE(again, nullptr);
}
