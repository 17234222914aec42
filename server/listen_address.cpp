/*
 * A configured address text becomes a socket address and then an unbound stream socket; peer
 * addresses are turned into a printable name and a 32-bit key. An empty text stands for all local
 * addresses, through one IPv6 socket that also takes IPv4, or through plain IPv4 where the system
 * has no IPv6.
 */
#include "listen_address.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <string.h>

bool
local_address(const std::string& text, uint16_t port, sockaddr_storage* local,
	socklen_t* length, bool* dualStack)
{
	memset(local, 0, sizeof(*local));
	auto* four = reinterpret_cast<sockaddr_in*>(local);
	auto* six = reinterpret_cast<sockaddr_in6*>(local);
	*dualStack = text.empty();
	if (!text.empty()
		&& inet_pton(AF_INET, text.c_str(), &four->sin_addr) == 1) {
		four->sin_family = AF_INET;
		four->sin_port = htons(port);
		*length = sizeof(*four);
		return true;
	}
	// Text that is neither an IPv4 nor an IPv6 address is refused; host names are not looked up.
	if (!text.empty()
		&& inet_pton(AF_INET6, text.c_str(), &six->sin6_addr) != 1)
		return false;
	six->sin6_family = AF_INET6;
	six->sin6_port = htons(port);
	if (text.empty())
		six->sin6_addr = in6addr_any;
	*length = sizeof(*six);
	return true;
}

int
make_socket(sockaddr_storage* local, socklen_t* length, bool dualStack)
{
	int listener = socket(local->ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
	// The fallback rewrites local and length as well, so that a later bind matches the socket's
	// family. An address given explicitly gets no fallback.
	if (listener < 0 && dualStack && errno == EAFNOSUPPORT) {
		// Saved before the memset wipes it, and already in network byte order, so it is copied
		// without htons.
		const uint16_t port = reinterpret_cast<const sockaddr_in6*>(local)
								  ->sin6_port;
		memset(local, 0, sizeof(*local));
		auto* four = reinterpret_cast<sockaddr_in*>(local);
		four->sin_family = AF_INET;
		four->sin_port = port;
		four->sin_addr.s_addr = htonl(INADDR_ANY);
		*length = sizeof(*four);
		return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	}
	if (listener >= 0 && local->ss_family == AF_INET6) {
		// "::" given is IPv6 only; the default takes both.
		const int only = dualStack ? 0 : 1;
		setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof(only));
	}
	return listener;
}

void
unmap_ipv4(sockaddr_storage* peer)
{
	const sockaddr_in6 six = *reinterpret_cast<const sockaddr_in6*>(peer);
	if (six.sin6_family != AF_INET6 || !IN6_IS_ADDR_V4MAPPED(&six.sin6_addr))
		return;
	sockaddr_in four{};
	four.sin_family = AF_INET;
	four.sin_port = six.sin6_port;
	// A mapped address is ten zero bytes, two 0xff bytes and then the four IPv4 bytes, hence the
	// offset 12.
	memcpy(&four.sin_addr, six.sin6_addr.s6_addr + 12, 4);
	memset(peer, 0, sizeof(*peer));
	memcpy(peer, &four, sizeof(four));
}

std::string
thread_name(const sockaddr* address)
{
	char name[INET6_ADDRSTRLEN] = "";
	if (address->sa_family == AF_INET6)
		inet_ntop(AF_INET6,
			&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, name,
			sizeof(name));
	else
		inet_ntop(AF_INET,
			&reinterpret_cast<const sockaddr_in*>(address)->sin_addr, name,
			sizeof(name));
	return name;
}

uint32_t
address_key(const sockaddr* address)
{
	// An IPv4 address is its own key, left in network byte order.
	if (address->sa_family != AF_INET6)
		return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
	// FNV-1a over the network half.
	const uint8_t* bytes = reinterpret_cast<const sockaddr_in6*>(address)
							   ->sin6_addr.s6_addr;
	uint32_t key = 2166136261u;
	// Peers that share the first 8 of the 16 bytes get the same key.
	for (int i = 0; i < 8; i++)
		key = (key ^ bytes[i]) * 16777619u;
	return key;
}
