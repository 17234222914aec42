// Threads that outlive their work: a thread whose work has ended waits a
// while for the next piece instead of ending, so that a crowd of short
// connections does not start and end a thread for each one (thread starts
// and ends meet at the C library's lock of its stack cache). The number of
// waiting threads and the time they wait are bounded.
#ifndef TAMSEL_SERVER_THREAD_REUSE_H
#define TAMSEL_SERVER_THREAD_REUSE_H

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

enum class thread_start {
	started,
	spawn_failed,  // no thread could be made
	resume_failed,  // one was made but could not be started
};

class TThreadReuse {
public:
	typedef std::function<void()> work;

	TThreadReuse(int32_t maxWaiting, std::chrono::milliseconds wait);

	TThreadReuse(const TThreadReuse&) = delete;
	TThreadReuse& operator=(const TThreadReuse&) = delete;

	// Runs `run` on a waiting thread, or on a new one; the thread is named
	// `name` while it runs it. Unless started, `run` is dropped unrun.
	thread_start Run(const std::string& name, work run);

	// The process's threads for connections and their reply senders; never
	// destroyed, since its threads may outlive main.
	static TThreadReuse& Shared();

private:
	struct task {
		std::string name;
		work run;
	};

	static int32_t _thread(void* data);
	void serve(task first);
	// Waits for the next task; false when the thread is to end.
	bool next(task* into);

	const int32_t fMaxWaiting;
	const std::chrono::milliseconds fWait;

	std::mutex fLock;
	std::condition_variable fArrived;
	std::deque<task> fQueue;
	int32_t fWaiting = 0;
};

#endif
