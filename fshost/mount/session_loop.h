#ifndef TAMSEL_FSHOST_SESSION_LOOP_H
#define TAMSEL_FSHOST_SESSION_LOOP_H

#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <signal.h>

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

namespace fshost {

// Serves a FUSE session on a pool of threads that grows while requests
// overlap: every idle thread waits for the device, and the kernel wakes one
// of them for each request.
//
// On a busy mount the next request follows a reply within microseconds,
// and waking a thread asleep on the device costs more than that. So a
// thread that has just served a request first looks for the next one
// without sleeping, for a short while; a mount whose requests come slower
// soon stops looking (see TLookRule).
class TSessionLoop {
public:
	TSessionLoop(fuse_session* session, int maxThreads);
	~TSessionLoop();

	TSessionLoop(const TSessionLoop&) = delete;
	TSessionLoop& operator=(const TSessionLoop&) = delete;

	// Serves until the file system is unmounted, the session is told to
	// exit, or SIGINT, SIGTERM or SIGHUP arrives. Returns 0 for those, or
	// the negative error that reading the device failed with.
	int Run();

private:
	class TRequestLook;

	void Work();
	// > 0 the request's size, 0 when the session ends, < 0 a device error.
	int TakeRequest(int waitFd, fuse_buf* buffer, TRequestLook* look);
	int WaitForRequest(int waitFd, fuse_buf* buffer);
	void Busy();
	void StartWorkerLocked();
	void Stop(int error);
	void WaitForStop() const;
	void InstallSignalHandlers();
	void RestoreSignalHandlers();

	fuse_session* const fSession;
	const int fMaxThreads;
	const int fDeviceFd;
	// Readable once the loop is to stop; never read, so that every thread
	// waiting for the device wakes.
	int fStopFd = -1;
	std::array<struct sigaction, 3> fOldActions = {};
	std::atomic<int> fIdle = 0;
	std::atomic<bool> fLooking = false;

	// fLock guards everything below it.
	std::mutex fLock;
	std::vector<std::thread> fThreads;
	bool fStopping = false;
	int fError = 0;
};

}  // namespace fshost

#endif
