/*
 * Turns a server name and a login into the fixed-layout byte block for a mount.
 * resolve_server_addresses gives candidate addresses, build_mount_parameters takes one of them
 * with the port and writes address, time-out and login id into the block. set_refresh_time has to
 * come after that, because building zeroes the refresh bytes too. A built block holds the password
 * in plain text, so wipe_secret takes a block as well as a string.
 */
#include "mount_parameters.h"

#include "tcp_endpoint.h"

#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <sodium.h>

namespace fshost {

namespace {

void
put_int64_le(uint8* out, int64 value)
{
	// Shifting gives the same byte order on every host: 10 seconds, 10000000 or 0x989680, is
	// stored as 80 96 98 and five zero bytes.
	const uint64 bits = static_cast<uint64>(value);
	for (int i = 0; i < 8; i++)
		out[i] = static_cast<uint8>(bits >> (8 * i));
}

bool
has_separator(std::string_view text)
{
	return text.find('@') != std::string_view::npos
		|| text.find('\0') != std::string_view::npos;
}

}  // namespace

status_t
build_mount_parameters(uint32 ipv4NetworkOrder, uint16 port, bigtime_t timeout,
	std::string_view user, std::string_view password, std::string_view share,
	mount_parameters* block, std::string* error)
{
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = ipv4NetworkOrder;
	return build_mount_parameters(reinterpret_cast<const sockaddr*>(&address),
		port, timeout, user, password, share, block, error);
}

status_t
build_mount_parameters(const sockaddr* address, uint16 port, bigtime_t timeout,
	std::string_view user, std::string_view password, std::string_view share,
	mount_parameters* block, std::string* error)
{
	if (share.empty()) {
		*error = "the share name must not be empty";
		return B_BAD_VALUE;
	}
	// "@" separates the three parts of the login id; one more would make the
	// server refuse the login with no hint why.
	if (has_separator(user) || has_separator(password)
		|| has_separator(share)) {
		*error =
			"the user name, password and share name must not contain \"@\"";
		return B_BAD_VALUE;
	}
	const size_t idLength = user.size() + 1 + password.size() + 1
		+ share.size();
	// The extra byte is the terminating NUL: an id of 67 bytes still fits, one of 68 is refused.
	if (idLength + 1 > kLoginIdSize) {
		*error = "the login id (user name, password and share name joined by "
				 "\"@\") is "
			+ std::to_string(idLength) + " bytes long; at most "
			+ std::to_string(kLoginIdSize - 1) + " fit";
		return B_BAD_VALUE;
	}
	// The caller's address is const, so the port is replaced in a copy.
	sockaddr_storage target{};
	memcpy(&target, address,
		address->sa_family == AF_INET6 ? sizeof(sockaddr_in6)
									   : sizeof(sockaddr_in));
	const uint16 portNetworkOrder = htons(port);
	// The port sits at the same place in both layouts.
	memcpy(reinterpret_cast<uint8*>(&target) + 2, &portNetworkOrder, 2);
	// Besides clearing old contents, this supplies the NUL behind the login id, which is copied
	// below without one. The refusals above leave the block untouched.
	block->fill(0);
	if (!encode_any_socket_address(reinterpret_cast<const sockaddr*>(&target),
			block->data())) {
		*error = "the server's address is neither IPv4 nor IPv6";
		return B_BAD_VALUE;
	}
	put_int64_le(block->data() + kTimeoutOffset, timeout);
	uint8* id = block->data() + kLoginIdOffset;
	std::memcpy(id, user.data(), user.size());
	id += user.size();
	*id++ = '@';
	std::memcpy(id, password.data(), password.size());
	id += password.size();
	*id++ = '@';
	std::memcpy(id, share.data(), share.size());
	return B_OK;
}

size_t
set_refresh_time(mount_parameters* block, bigtime_t refresh)
{
	// Zero is a real refresh time and hands over all 116 bytes; only a negative one shortens the
	// block to 108.
	if (refresh < 0)
		return kMountParametersSize;
	put_int64_le(block->data() + kRefreshOffset, refresh);
	return kMountParametersWithRefreshSize;
}

std::string
server_host(const std::string& server)
{
	// A bare "[]" stays as it is rather than becoming an empty host name.
	if (server.size() > 2 && server.front() == '[' && server.back() == ']')
		return server.substr(1, server.size() - 2);
	return server;
}

status_t
resolve_server_addresses(const std::string& server,
	std::vector<sockaddr_storage>* addresses, std::string* error)
{
	const std::string host = server_host(server);
	addrinfo hints = {};
	hints.ai_family = AF_UNSPEC;
	// Without a socket type the resolver may return the same address once per type.
	hints.ai_socktype = SOCK_STREAM;
	// Only families this machine has an address of (a literal is taken as
	// it is).
	hints.ai_flags = AI_ADDRCONFIG;
	addrinfo* found = nullptr;
	int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
	if (result == EAI_NONAME || result == EAI_ADDRFAMILY) {
		hints.ai_flags = 0;  // a literal of a family with no address here
		result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
	}
	if (result != 0 || found == nullptr) {
		*error = "cannot find the server " + server + ": "
			+ (result != 0 ? gai_strerror(result) : "no address");
		return B_ENTRY_NOT_FOUND;
	}
	addresses->clear();
	for (const addrinfo* entry = found; entry != nullptr;
		 entry = entry->ai_next) {
		if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6)
			continue;
		sockaddr_storage address{};
		memcpy(&address, entry->ai_addr, entry->ai_addrlen);
		addresses->push_back(address);
	}
	// The addresses are copies by now, and freeing here covers both returns below.
	freeaddrinfo(found);
	if (addresses->empty()) {
		*error = "cannot find the server " + server
			+ ": no IPv4 or IPv6 address";
		return B_ENTRY_NOT_FOUND;
	}
	return B_OK;
}

void
wipe_secret(std::string* secret)
{
	// clear() alone would leave the bytes in memory, and a plain memset could be optimised away.
	if (!secret->empty())
		sodium_memzero(secret->data(), secret->size());
	secret->clear();
}

void
wipe_secret(mount_parameters* block)
{
	sodium_memzero(block->data(), block->size());
}

}  // namespace fshost
