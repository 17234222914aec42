/*
 * Serves overlapping reads of one file by lending each read a cookie of its own. Read takes a
 * cookie, calls the add-on without holding the lock, and gives the cookie back. fCookies lists
 * what the destructor must close, fIdle the part of it not in use, and fLock guards both.
 */
#include "open_file.h"

namespace fshost {

TOpenFile::TOpenFile(TKernelVolume* volume, TNodeReference&& node, int mode,
	void* cookie)
	: fVolume(volume),
	  fHeld(std::move(node)),
	  fNode(fHeld.Node()),
	  fMode(mode),
	  fCookies{cookie},
	  fIdle{cookie}
{
}

// Takes no lock, so no Read may still be running. Each cookie is closed before it is freed.
TOpenFile::~TOpenFile()
{
	const vnode_ops& ops = *fVolume->Ops();
	for (void* cookie : fCookies) {
		if (ops.close != nullptr)
			ops.close(fVolume->Volume(), fNode, cookie);
		if (ops.free_cookie != nullptr)
			ops.free_cookie(fVolume->Volume(), fNode, cookie);
	}
}

status_t
TOpenFile::Open(TKernelVolume* volume, TNodeReference&& held, int mode,
	TOpenFile** file)
{
	// Fetched before held is moved from, since the failure path below still needs the pointer.
	void* const node = held.Node();
	if (node == nullptr)
		return B_BAD_VALUE;
	const vnode_ops& ops = *volume->Ops();
	if (ops.open == nullptr || ops.read == nullptr)
		return BE_ENOSYS;
	void* cookie = nullptr;
	const status_t status = ops.open(volume->Volume(), node, mode, &cookie);
	if (status != B_OK)
		return status;
	*file = new (std::nothrow) TOpenFile(volume, std::move(held), mode, cookie);
	// No object exists to own the cookie, so it is closed and freed here.
	if (*file == nullptr) {
		if (ops.close != nullptr)
			ops.close(volume->Volume(), node, cookie);
		if (ops.free_cookie != nullptr)
			ops.free_cookie(volume->Volume(), node, cookie);
		return B_NO_MEMORY;
	}
	return B_OK;
}

void*
TOpenFile::TakeCookie()
{
	std::unique_lock<std::mutex> guard(fLock);
	// The lock stays held across the open, so two threads cannot both pass the size check and
	// exceed the limit.
	if (fIdle.empty() && fCookies.size() < kMaxFileConnections) {
		// Opening costs nothing on the network: the connection is made by
		// the first read on it.
		void* cookie = nullptr;
		const vnode_ops& ops = *fVolume->Ops();
		if (ops.open(fVolume->Volume(), fNode, fMode, &cookie) == B_OK) {
			// Not added to fIdle: the caller has it in use until GiveBack.
			fCookies.push_back(cookie);
			return cookie;
		}
	}
	// Also reached when the extra open fails. The cookie from Open guarantees that one comes back
	// eventually; with four in use, a fifth read waits here.
	fIdleChanged.wait(guard, [this] { return !fIdle.empty(); });
	void* cookie = fIdle.back();
	fIdle.pop_back();
	return cookie;
}

void
TOpenFile::GiveBack(void* cookie)
{
	{
		std::lock_guard<std::mutex> guard(fLock);
		fIdle.push_back(cookie);
	}
	fIdleChanged.notify_one();
}

status_t
TOpenFile::Read(int64 position, void* buffer, size_t* length)
{
	void* cookie = TakeCookie();
	const status_t status = fVolume->Ops()->read(fVolume->Volume(), fNode,
		cookie, position, buffer, length);
	GiveBack(cookie);
	return status;
}

size_t
TOpenFile::CountConnections() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fCookies.size();
}

}  // namespace fshost
