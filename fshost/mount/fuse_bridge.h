// Serves FUSE's low-level requests from a mounted volume's operation table:
// FUSE inode numbers are the volume's node ids, the root's 1 being FUSE's
// root; every reference the kernel holds on an inode is one vnode reference.
#ifndef TAMSEL_FSHOST_FUSE_BRIDGE_H
#define TAMSEL_FSHOST_FUSE_BRIDGE_H

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

#include "kernel_volume.h"
#include "open_file.h"

namespace fshost {

// A listing is never fetched again during a mount, so what the kernel
// learns about names and attributes may be kept for the mount's life.
constexpr double kCacheSeconds = 365.0 * 24 * 3600;
// The largest read the kernel is asked to send in one request.
constexpr unsigned kMaxRead = 1024 * 1024;
// How far the kernel reads ahead: enough requests in flight to keep every
// connection of an open file busy.
constexpr unsigned kMaxReadAhead = kMaxFileConnections * kMaxRead;

class TFuseBridge {
public:
	explicit TFuseBridge(TKernelVolume* volume);

	static const fuse_lowlevel_ops& Operations();

	TKernelVolume* Volume() const { return fVolume; }

private:
	TKernelVolume* fVolume;
};

}	// namespace fshost

#endif
