#include "session_loop.h"

#include "look_rule.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace fshost {

namespace {

// Every read of the device takes the lock the kernel queues requests
// under; a look spaces its reads out so as not to hold the queueing up.
constexpr int kPausesBetweenReads = 20;
constexpr uint32_t kStopEvent = 1;
constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

int sSignalStopFd = -1;

inline void
pause_processor()
{
#if defined(__x86_64__) || defined(__i386__)
	__builtin_ia32_pause();
#elif defined(__aarch64__)
	asm volatile("yield");
#endif
}

void
on_stop_signal(int)
{
	const int savedErrno = errno;
	const uint64_t one = 1;
	if (write(sSignalStopFd, &one, sizeof(one)) < 0) {
		// The counter is full: the loop is stopping already.
	}
	errno = savedErrno;
}

}  // namespace

TSessionLoop::TSessionLoop(fuse_session* session, int maxThreads)
	: fSession(session),
	  fMaxThreads(maxThreads < 1 ? 1 : maxThreads),
	  fDeviceFd(fuse_session_fd(session)),
	  fStopFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

TSessionLoop::~TSessionLoop()
{
	if (fStopFd >= 0)
		close(fStopFd);
}

int
TSessionLoop::Run()
{
	if (fStopFd < 0)
		return -EMFILE;
	const int flags = fcntl(fDeviceFd, F_GETFL);
	if (flags < 0 || fcntl(fDeviceFd, F_SETFL, flags | O_NONBLOCK) < 0)
		return -errno;
	InstallSignalHandlers();
	// A signal that came before our handlers were in place told the
	// session to exit.
	if (fuse_session_exited(fSession))
		Stop(0);
	{
		std::lock_guard lock(fLock);
		StartWorkerLocked();
	}
	WaitForStop();
	Stop(0);
	// No thread starts once the loop is stopping.
	for (std::thread& thread : fThreads)
		thread.join();
	RestoreSignalHandlers();
	fcntl(fDeviceFd, F_SETFL, flags);
	std::lock_guard lock(fLock);
	return fError;
}

class TSessionLoop::TRequestLook {
public:
	bool Worthwhile() { return fRule.Worthwhile(); }

	// True when the device had something (a request, its end or an error)
	// before the look's time was up.
	bool Look(fuse_session* session, fuse_buf* buffer, int* result)
	{
		const auto until = std::chrono::steady_clock::now() + kLookTime;
		do {
			*result = fuse_session_receive_buf(session, buffer);
			if (*result != -EAGAIN && *result != -EINTR) {
				fRule.Found(true);
				return true;
			}
			for (int i = 0; i < kPausesBetweenReads; i++)
				pause_processor();
		} while (std::chrono::steady_clock::now() < until);
		fRule.Found(false);
		return false;
	}

private:
	TLookRule fRule;
};

namespace {

// An epoll set of the device and the stop event. Waiting for the device
// exclusively lets the kernel wake one idle thread for a request, not all.
class TWaitSet {
public:
	TWaitSet(int deviceFd, int stopFd)
		: fFd(epoll_create1(EPOLL_CLOEXEC)),
		  fError(fFd < 0 ? -errno : 0)
	{
		epoll_event device = {};
		device.events = EPOLLIN | EPOLLEXCLUSIVE;
		epoll_event stop = {};
		stop.events = EPOLLIN;
		stop.data.u32 = kStopEvent;
		if (fFd >= 0
			&& (epoll_ctl(fFd, EPOLL_CTL_ADD, deviceFd, &device) < 0
				|| epoll_ctl(fFd, EPOLL_CTL_ADD, stopFd, &stop) < 0)) {
			fError = -errno;
			close(fFd);
			fFd = -1;
		}
	}
	~TWaitSet()
	{
		if (fFd >= 0)
			close(fFd);
	}
	TWaitSet(const TWaitSet&) = delete;
	TWaitSet& operator=(const TWaitSet&) = delete;

	int Fd() const { return fFd; }
	// The negative error the set could not be made with.
	int Error() const { return fError; }

private:
	int fFd;
	int fError;
};

}  // namespace

void
TSessionLoop::Work()
{
	fuse_buf buffer = {};
	TRequestLook look;
	const TWaitSet waitSet(fDeviceFd, fStopFd);
	// A thread that has not served anything yet has nothing to look after.
	TRequestLook* lookFirst = nullptr;
	while (true) {
		const int result = waitSet.Fd() < 0
			? waitSet.Error()
			: TakeRequest(waitSet.Fd(), &buffer, lookFirst);
		if (result <= 0) {
			--fIdle;
			Stop(result);
			break;
		}
		Busy();
		fuse_session_process_buf(fSession, &buffer);
		++fIdle;
		lookFirst = &look;
	}
	free(buffer.mem);
}

int
TSessionLoop::TakeRequest(int waitFd, fuse_buf* buffer, TRequestLook* look)
{
	// One thread looks at a time: more would only contend for the device.
	if (look != nullptr && !fLooking.exchange(true)) {
		int result;
		const bool found = look->Worthwhile()
			&& look->Look(fSession, buffer, &result);
		fLooking = false;
		if (found)
			return result;
	}
	return WaitForRequest(waitFd, buffer);
}

int
TSessionLoop::WaitForRequest(int waitFd, fuse_buf* buffer)
{
	while (true) {
		const int result = fuse_session_receive_buf(fSession, buffer);
		if (result != -EAGAIN && result != -EINTR)
			return result;
		epoll_event events[2];
		const int ready = epoll_wait(waitFd, events, 2, -1);
		if (ready < 0 && errno != EINTR)
			return -errno;
		for (int i = 0; i < ready; i++) {
			if (events[i].data.u32 == kStopEvent)
				return 0;
		}
	}
}

// With no idle thread left, the next request would wait for this one to be
// served: one more thread waits for it instead.
void
TSessionLoop::Busy()
{
	if (fIdle.fetch_sub(1) > 1)
		return;
	std::lock_guard lock(fLock);
	if (!fStopping && static_cast<int>(fThreads.size()) < fMaxThreads)
		StartWorkerLocked();
}

void
TSessionLoop::StartWorkerLocked()
{
	++fIdle;
	fThreads.emplace_back([this] { Work(); });
}

void
TSessionLoop::Stop(int error)
{
	{
		std::lock_guard lock(fLock);
		if (!fStopping) {
			fStopping = true;
			fError = error;
		}
	}
	fuse_session_exit(fSession);
	const uint64_t one = 1;
	if (write(fStopFd, &one, sizeof(one)) < 0) {
		// Already readable.
	}
}

void
TSessionLoop::WaitForStop() const
{
	pollfd wait = {fStopFd, POLLIN, 0};
	while (poll(&wait, 1, -1) <= 0 && errno == EINTR) {
	}
}

void
TSessionLoop::InstallSignalHandlers()
{
	sSignalStopFd = fStopFd;
	struct sigaction action = {};
	action.sa_handler = on_stop_signal;
	sigemptyset(&action.sa_mask);
	action.sa_flags = SA_RESTART;
	for (size_t i = 0; i < kStopSignals.size(); i++)
		sigaction(kStopSignals[i], &action, &fOldActions[i]);
}

void
TSessionLoop::RestoreSignalHandlers()
{
	for (size_t i = 0; i < kStopSignals.size(); i++)
		sigaction(kStopSignals[i], &fOldActions[i], nullptr);
}

}  // namespace fshost
