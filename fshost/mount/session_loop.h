#ifndef TAMSEL_FSHOST_SESSION_LOOP_H
#define TAMSEL_FSHOST_SESSION_LOOP_H

#include <array>
#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <signal.h>

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

namespace fshost {

// Where the loop takes its requests from and hands them to: the kernel's
// FUSE device, or a stand-in of a test.
class TRequestSource {
public:
	virtual ~TRequestSource() = default;

	// Readable while a request may be waiting.
	virtual int Fd() const = 0;
	// Never blocks: > 0 the size of the request now in buffer, 0 when the
	// file system is unmounted, -EAGAIN, -EINTR or -ENOENT when there is no
	// request yet, another negative error when the device failed.
	virtual int Receive(fuse_buf* buffer) = 0;
	virtual void Process(const fuse_buf& buffer) = 0;
	virtual void Exit() = 0;
	virtual bool Exited() const = 0;
};

// A FUSE session's device. Each request's arrival is noted for the add-on,
// whose whole work on it keeps one deadline from then on.
class TFuseRequestSource : public TRequestSource {
public:
	explicit TFuseRequestSource(fuse_session* session)
		: fSession(session)
	{
	}

	int Fd() const override;
	int Receive(fuse_buf* buffer) override;
	void Process(const fuse_buf& buffer) override;
	void Exit() override;
	bool Exited() const override;

private:
	fuse_session* const fSession;
};

// A new thread running the function; throws std::system_error when none
// can be had, as std::thread does.
typedef std::function<std::thread(std::function<void()>)> thread_starter;

// Serves requests on a pool of threads that grows while requests overlap:
// every idle thread waits for the device, and the kernel wakes one of them
// for each request. FORGETs are not answered and do not count as work. Idle
// threads beyond kMaxIdleThreads end, and their buffers with them. A thread
// that cannot be started is reported once; the loop goes on with the
// threads it has.
//
// On a busy mount the next request follows a reply within microseconds,
// and waking a thread asleep on the device costs more than that. So a
// thread that has just served a request first busy-polls for the next one
// for a short while; a mount whose requests come slower soon stops polling
// (see TBusyPollPolicy).
class TSessionLoop {
public:
	static constexpr int kMaxIdleThreads = 4;

	TSessionLoop(TRequestSource* source, int maxThreads,
		thread_starter starter = {});
	~TSessionLoop();

	TSessionLoop(const TSessionLoop&) = delete;
	TSessionLoop& operator=(const TSessionLoop&) = delete;

	// Called once when the loop stops, before it waits for its threads, so
	// that what they wait on lets them go.
	void SetStopHook(std::function<void()> hook)
	{
		fStopHook = std::move(hook);
	}

	// Serves until the file system is unmounted, the session is told to
	// exit, or SIGINT, SIGTERM or SIGHUP arrives. Returns 0 for those, or
	// the negative error that reading the device failed with (-EAGAIN when
	// not even one thread could be started).
	int Run();

	// Threads serving now; the most there were at once.
	int CountThreads() const;
	int MostThreads() const;

private:
	class TRequestPoll;
	typedef std::list<std::thread>::iterator worker;

	void Work(worker self);
	// > 0 the request's size, 0 when the session ends, < 0 a device error.
	int TakeRequest(int waitFd, fuse_buf* buffer, TRequestPoll* poll);
	int WaitForRequest(int waitFd, fuse_buf* buffer);
	void Busy();
	// After a request: true when the thread is one idle thread too many
	// and has been taken out of the pool.
	bool Retire(worker self);
	bool StartWorkerLocked();
	void JoinEndedLocked();
	void Stop(int error);
	void WaitForStop() const;
	void InstallSignalHandlers();
	void RestoreSignalHandlers();

	TRequestSource* const fSource;
	const int fMaxThreads;
	const thread_starter fStarter;
	std::function<void()> fStopHook;
	// Readable once the loop is to stop; never read, so that every thread
	// waiting for the device wakes.
	int fStopFd = -1;
	std::array<struct sigaction, 3> fOldActions = {};
	std::atomic<int> fIdle = 0;
	std::atomic<bool> fPolling = false;

	// fLock guards everything below it.
	mutable std::mutex fLock;
	std::list<std::thread> fThreads;
	std::vector<std::thread> fEnded;
	int fMostThreads = 0;
	bool fStartFailureLogged = false;
	bool fStopping = false;
	int fError = 0;
};

}  // namespace fshost

#endif
