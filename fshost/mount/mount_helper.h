// The command line that mount(8) gives a mount helper, for `mount -t tamsel`
// and fstab: mount.tamsel SERVER:SHARE MOUNTPOINT [-sfnv] [-o OPTIONS]
// [-t TYPE].
#ifndef TAMSEL_FSHOST_MOUNT_HELPER_H
#define TAMSEL_FSHOST_MOUNT_HELPER_H

#include "mount_options.h"

namespace fshost {

constexpr const char* kHelperName = "mount.tamsel";

// Whether the program was started under the helper's name.
bool started_as_helper(const char* argv0);

// Parses the arguments after the program name into the options of a
// mount. On failure returns B_BAD_VALUE with a one-line reason in *error.
status_t parse_helper_arguments(const std::vector<std::string>& arguments,
	mount_options* options, std::string* error);

std::string helper_usage();

}  // namespace fshost

#endif
