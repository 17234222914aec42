// The parameter block handed to the add-on's mount: the server's address,
// the time-out and the login id "user@password@share".
#ifndef TAMSEL_FSHOST_MOUNT_PARAMETERS_H
#define TAMSEL_FSHOST_MOUNT_PARAMETERS_H

#include <SupportDefs.h>

#include <array>
#include <string>
#include <string_view>

namespace fshost {

constexpr size_t kMountParametersSize = 108;
constexpr size_t kLoginIdOffset = 40;
constexpr size_t kLoginIdSize = 68;  // with its terminating NUL
constexpr size_t kTimeoutOffset = 32;

typedef std::array<uint8, kMountParametersSize> mount_parameters;

// Fills *block. Refuses (B_BAD_VALUE, with a one-line reason) a login id that
// does not fit its 68 bytes and names that the server could not split back.
status_t build_mount_parameters(uint32 ipv4NetworkOrder, uint16 port,
	bigtime_t timeout, std::string_view user, std::string_view password,
	std::string_view share, mount_parameters* block, std::string* error);

// Resolves SERVER (dotted IPv4 or a host name) to an IPv4 address in
// network order.
status_t resolve_server(const std::string& server, uint32* ipv4NetworkOrder,
	std::string* error);

// Overwrites a secret before its memory is given back.
void wipe_secret(std::string* secret);
void wipe_secret(mount_parameters* block);

}  // namespace fshost

#endif
