// One file opened through FUSE. It is backed by up to kMaxFileConnections
// open files of the add-on, each with a connection of its own, so that the
// kernel's read-ahead requests for it are served side by side rather than
// one after another on one connection.
#ifndef TAMSEL_FSHOST_OPEN_FILE_H
#define TAMSEL_FSHOST_OPEN_FILE_H

#include "kernel_volume.h"
#include "node_reference.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace fshost {

constexpr size_t kMaxFileConnections = 4;

class TOpenFile {
public:
	// Opens the first of the add-on's files; later ones are opened when
	// reads overlap.
	// The file holds the node's reference until it is closed.
	static status_t Open(TKernelVolume* volume, TNodeReference&& node, int mode,
		TOpenFile** file);

	// Closes every file of the add-on that backs this one.
	~TOpenFile();

	TOpenFile(const TOpenFile&) = delete;
	TOpenFile& operator=(const TOpenFile&) = delete;

	// *length: on entry the bytes wanted, on return the bytes stored.
	status_t Read(int64 position, void* buffer, size_t* length);

	size_t CountConnections() const;

private:
	TOpenFile(TKernelVolume* volume, TNodeReference&& node, int mode,
		void* cookie);

	void* TakeCookie();
	void GiveBack(void* cookie);

	TKernelVolume* fVolume;
	TNodeReference fHeld;
	void* fNode;
	int fMode;
	mutable std::mutex fLock;
	std::condition_variable fIdleChanged;
	std::vector<void*> fCookies;
	std::vector<void*> fIdle;
};

}  // namespace fshost

#endif
