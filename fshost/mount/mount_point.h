// Whether a folder is taken already by another mount.
#ifndef TAMSEL_FSHOST_MOUNT_POINT_H
#define TAMSEL_FSHOST_MOUNT_POINT_H

#include <string>

namespace fshost {

// True when path is the root of a mount, or of a FUSE mount whose program
// has gone. An automount trigger (autofs, as x-systemd.automount sets up)
// does not count: it is there to be mounted over.
bool is_mount_point(const std::string& path);

// The type of the last mount whose root is the absolute, resolved path in
// the table text of /proc/self/mountinfo; empty when there is none.
std::string mount_type_at(const std::string& mountinfo,
	const std::string& path);

}  // namespace fshost

#endif
