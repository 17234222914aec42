// The addresses of the listener: where it binds (one IPv4 or IPv6 address,
// or every address of both families on one socket), and how a peer's
// address is told.
#ifndef TAMSEL_SERVER_LISTEN_ADDRESS_H
#define TAMSEL_SERVER_LISTEN_ADDRESS_H

#include <stdint.h>
#include <sys/socket.h>

#include <string>

// The local address for `text` (empty: every IPv6 address with the IPv4
// ones on the same socket, *dualStack set); false when it is no address.
bool local_address(const std::string& text, uint16_t port,
	sockaddr_storage* local, socklen_t* length, bool* dualStack);

// A socket for the address; where the system has no IPv6, the dual-stack
// address becomes every IPv4 address (and *local says so).
int make_socket(sockaddr_storage* local, socklen_t* length, bool dualStack);

// An IPv4 peer that reached a dual-stack socket is told as the IPv4
// address it is.
void unmap_ipv4(sockaddr_storage* peer);

// The peer's address as one number, for the bound on the connections of an
// address: the IPv4 address, or the /64 network of an IPv6 one (one host
// usually holds all of its /64).
uint32_t address_key(const sockaddr* address);

// The peer's address as text, dotted IPv4 or IPv6.
std::string thread_name(const sockaddr* address);

#endif
