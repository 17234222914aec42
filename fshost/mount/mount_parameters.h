// The parameter block handed to the add-on's mount: the server's address,
// the time-out and the login id "user@password@share", and behind them the
// refresh time of the listings.
#ifndef TAMSEL_FSHOST_MOUNT_PARAMETERS_H
#define TAMSEL_FSHOST_MOUNT_PARAMETERS_H

#include <SupportDefs.h>

#include <sys/socket.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace fshost {

constexpr size_t kMountParametersSize = 108;
constexpr size_t kLoginIdOffset = 40;
constexpr size_t kLoginIdSize = 68;  // with its terminating NUL
constexpr size_t kTimeoutOffset = 32;
// Signed 64-bit microseconds after which the add-on fetches a listing again;
// an add-on handed only the first 108 bytes keeps every listing.
constexpr size_t kRefreshOffset = kMountParametersSize;
constexpr size_t kMountParametersWithRefreshSize = kRefreshOffset + 8;

typedef std::array<uint8, kMountParametersWithRefreshSize> mount_parameters;

// Fills *block. Refuses (B_BAD_VALUE, with a one-line reason) a login id that
// does not fit its 68 bytes and names that the server could not split back.
status_t build_mount_parameters(uint32 ipv4NetworkOrder, uint16 port,
	bigtime_t timeout, std::string_view user, std::string_view password,
	std::string_view share, mount_parameters* block, std::string* error);

// The same for an IPv4 or IPv6 address; its port is replaced by `port`.
status_t build_mount_parameters(const sockaddr* address, uint16 port,
	bigtime_t timeout, std::string_view user, std::string_view password,
	std::string_view share, mount_parameters* block, std::string* error);

// SERVER without the brackets around an IPv6 literal ("[fe80::1%eth0]").
std::string server_host(const std::string& server);

// Resolves SERVER (an IPv4 or IPv6 literal, bracketed or not, with a zone
// after "%", or a host name) to its addresses, in the resolver's order.
status_t resolve_server_addresses(const std::string& server,
	std::vector<sockaddr_storage>* addresses, std::string* error);

// Puts the refresh time into a built block; returns how many of its bytes
// to hand over: all with a refresh time (0 or more), the first 108 without
// one (negative: never).
size_t set_refresh_time(mount_parameters* block, bigtime_t refresh);

// Overwrites a secret before its memory is given back.
void wipe_secret(std::string* secret);
void wipe_secret(mount_parameters* block);

}  // namespace fshost

#endif
