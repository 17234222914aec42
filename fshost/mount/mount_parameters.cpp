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
	if (idLength + 1 > kLoginIdSize) {
		*error = "the login id (user name, password and share name joined by "
				 "\"@\") is "
			+ std::to_string(idLength) + " bytes long; at most "
			+ std::to_string(kLoginIdSize - 1) + " fit";
		return B_BAD_VALUE;
	}
	block->fill(0);
	encode_socket_address(ipv4NetworkOrder, htons(port), block->data());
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
	if (refresh < 0)
		return kMountParametersSize;
	put_int64_le(block->data() + kRefreshOffset, refresh);
	return kMountParametersWithRefreshSize;
}

status_t
resolve_server(const std::string& server, uint32* ipv4NetworkOrder,
	std::string* error)
{
	in_addr address;
	if (inet_pton(AF_INET, server.c_str(), &address) == 1) {
		*ipv4NetworkOrder = address.s_addr;
		return B_OK;
	}
	addrinfo hints = {};
	hints.ai_family = AF_INET;
	hints.ai_socktype = SOCK_STREAM;
	addrinfo* found = nullptr;
	const int result = getaddrinfo(server.c_str(), nullptr, &hints, &found);
	if (result != 0 || found == nullptr) {
		*error = "cannot find the server " + server + ": "
			+ (result != 0 ? gai_strerror(result) : "no IPv4 address");
		return B_ENTRY_NOT_FOUND;
	}
	*ipv4NetworkOrder = reinterpret_cast<const sockaddr_in*>(found->ai_addr)
							->sin_addr.s_addr;
	freeaddrinfo(found);
	return B_OK;
}

void
wipe_secret(std::string* secret)
{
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
