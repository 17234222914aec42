// Requests to the Linux kernel that make a mount fast: large read-ahead on
// the mount's device.
#ifndef TAMSEL_FSHOST_KERNEL_TUNING_H
#define TAMSEL_FSHOST_KERNEL_TUNING_H

#include <string>

namespace fshost {

// The "major:minor" device of a mount point, read from the mount table so
// that the file system itself is not asked; empty when not mounted.
std::string mount_device(const std::string& mountPoint,
	const std::string& mountTable = "/proc/self/mountinfo");

// Sets the read-ahead of the mount's device, so that the kernel sends reads
// of that size. Needs root; false when it cannot be set.
bool set_read_ahead(const std::string& mountPoint, unsigned kilobytes);

}  // namespace fshost

#endif
