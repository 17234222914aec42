#include "session_loop.h"

#include "busy_poll.h"
#include "request_arrival.h"

#include <OS.h>
#include <kernel_host.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace fshost {

namespace {

// Every read of the device takes the lock the kernel queues requests
// under; a busy-poll spaces its reads out so as not to hold the queueing up.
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

bool
no_request_yet(int result)
{
	return result == -EAGAIN || result == -EINTR || result == -ENOENT;
}

// A FORGET is not answered and takes no time: it is not work for which
// another thread should wait on the device.
bool
is_forget(const fuse_buf& buffer, int size)
{
	if ((buffer.flags & FUSE_BUF_IS_FD) != 0 || buffer.mem == nullptr
		|| size < static_cast<int>(sizeof(fuse_in_header)))
		return false;
	fuse_in_header header;
	memcpy(&header, buffer.mem, sizeof(header));
	return header.opcode == FUSE_FORGET || header.opcode == FUSE_BATCH_FORGET;
}

std::thread
start_std_thread(std::function<void()> body)
{
	return std::thread(std::move(body));
}

}  // namespace

int
TFuseRequestSource::Fd() const
{
	return fuse_session_fd(fSession);
}

int
TFuseRequestSource::Receive(fuse_buf* buffer)
{
	return fuse_session_receive_buf(fSession, buffer);
}

void
TFuseRequestSource::Process(const fuse_buf& buffer)
{
	const TRequestArrival arrival;
	fuse_session_process_buf(fSession, &buffer);
}

void
TFuseRequestSource::Exit()
{
	fuse_session_exit(fSession);
}

bool
TFuseRequestSource::Exited() const
{
	return fuse_session_exited(fSession) != 0;
}

TSessionLoop::TSessionLoop(TRequestSource* source, int maxThreads,
	thread_starter starter)
	: fSource(source),
	  fMaxThreads(maxThreads < 1 ? 1 : maxThreads),
	  fStarter(starter ? std::move(starter) : start_std_thread),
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
	const int deviceFd = fSource->Fd();
	const int flags = fcntl(deviceFd, F_GETFL);
	if (flags < 0 || fcntl(deviceFd, F_SETFL, flags | O_NONBLOCK) < 0)
		return -errno;
	InstallSignalHandlers();
	// A signal that came before our handlers were in place told the
	// session to exit.
	if (fSource->Exited())
		Stop(0);
	bool started;
	{
		std::lock_guard lock(fLock);
		started = StartWorkerLocked();
	}
	if (started)
		WaitForStop();
	Stop(started ? 0 : -EAGAIN);
	// No thread starts or retires once the loop is stopping; the threads
	// take the lock on their way out, so they are joined without it.
	std::list<std::thread> threads;
	{
		std::lock_guard lock(fLock);
		threads.swap(fThreads);
		JoinEndedLocked();
	}
	for (std::thread& thread : threads)
		thread.join();
	RestoreSignalHandlers();
	fcntl(deviceFd, F_SETFL, flags);
	std::lock_guard lock(fLock);
	return fError;
}

int
TSessionLoop::CountThreads() const
{
	std::lock_guard lock(fLock);
	return static_cast<int>(fThreads.size());
}

int
TSessionLoop::MostThreads() const
{
	std::lock_guard lock(fLock);
	return fMostThreads;
}

class TSessionLoop::TRequestPoll {
public:
	bool Worthwhile() { return fPolicy.Worthwhile(); }

	// True when the device had something (a request, its end or an error)
	// before the busy-poll's time was up.
	bool Poll(TRequestSource* source, fuse_buf* buffer, int* result)
	{
		const auto until = std::chrono::steady_clock::now() + kBusyPollTime;
		do {
			*result = source->Receive(buffer);
			if (!no_request_yet(*result)) {
				fPolicy.Found(true);
				return true;
			}
			for (int i = 0; i < kPausesBetweenReads; i++)
				pause_processor();
		} while (std::chrono::steady_clock::now() < until);
		fPolicy.Found(false);
		return false;
	}

private:
	TBusyPollPolicy fPolicy;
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
TSessionLoop::Work(worker self)
{
	fuse_buf buffer = {};
	TRequestPoll poll;
	const TWaitSet waitSet(fSource->Fd(), fStopFd);
	// A thread that has not served anything yet has nothing to poll after.
	TRequestPoll* pollFirst = nullptr;
	while (true) {
		const int result = waitSet.Fd() < 0
			? waitSet.Error()
			: TakeRequest(waitSet.Fd(), &buffer, pollFirst);
		if (result <= 0) {
			--fIdle;
			Stop(result);
			break;
		}
		const bool work = !is_forget(buffer, result);
		if (work)
			Busy();
		fSource->Process(buffer);
		if (work)
			++fIdle;
		pollFirst = &poll;
		if (Retire(self))
			break;
	}
	free(buffer.mem);
}

int
TSessionLoop::TakeRequest(int waitFd, fuse_buf* buffer, TRequestPoll* poll)
{
	// One thread polls at a time: more would only contend for the device.
	if (poll != nullptr && !fPolling.exchange(true)) {
		int result;
		const bool found = poll->Worthwhile()
			&& poll->Poll(fSource, buffer, &result);
		fPolling = false;
		if (found)
			return result;
	}
	return WaitForRequest(waitFd, buffer);
}

int
TSessionLoop::WaitForRequest(int waitFd, fuse_buf* buffer)
{
	while (true) {
		const int result = fSource->Receive(buffer);
		if (!no_request_yet(result))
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

bool
TSessionLoop::Retire(worker self)
{
	if (fIdle.load() <= kMaxIdleThreads)
		return false;
	std::lock_guard lock(fLock);
	// The thread that stops the loop needs every other one to end by itself.
	if (fStopping || fIdle.load() <= kMaxIdleThreads)
		return false;
	--fIdle;
	fEnded.push_back(std::move(*self));
	fThreads.erase(self);
	return true;
}

bool
TSessionLoop::StartWorkerLocked()
{
	JoinEndedLocked();
	const worker self = fThreads.emplace(fThreads.end());
	++fIdle;
	try {
		// The new thread cannot end before it is in the list: ending takes
		// the lock held here.
		*self = fStarter([this, self] { Work(self); });
	} catch (const std::system_error& error) {
		--fIdle;
		fThreads.erase(self);
		if (!fStartFailureLogged) {
			fStartFailureLogged = true;
			kernel_dprintf("tamsel-mount: cannot start another thread (%s); "
						   "serving on with %zu\n",
				error.what(), fThreads.size());
		}
		return false;
	}
	if (static_cast<int>(fThreads.size()) > fMostThreads)
		fMostThreads = static_cast<int>(fThreads.size());
	return true;
}

// Threads that retired are out of the loop already; joining them only
// waits for their last instructions.
void
TSessionLoop::JoinEndedLocked()
{
	for (std::thread& thread : fEnded)
		thread.join();
	fEnded.clear();
}

void
TSessionLoop::Stop(int error)
{
	bool first = false;
	{
		std::lock_guard lock(fLock);
		if (!fStopping) {
			fStopping = true;
			fError = error;
			first = true;
		}
	}
	fSource->Exit();
	const uint64_t one = 1;
	if (write(fStopFd, &one, sizeof(one)) < 0) {
		// Already readable.
	}
	if (first && fStopHook)
		fStopHook();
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
