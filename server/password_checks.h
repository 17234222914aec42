// The costly checks of stored passwords, bounded: each takes 64 MiB and a
// core for tens of milliseconds, so at most as many run at once as the
// machine has cores (and never more than 8), whatever the number of logins
// that arrive. A few more
// wait their turn; beyond them a login that needs a check is refused at
// once, so that a flood of guesses cannot hold every connection slot of the
// server in a queue.
#ifndef TAMSEL_SERVER_PASSWORD_CHECKS_H
#define TAMSEL_SERVER_PASSWORD_CHECKS_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

enum class check_result {
	match,
	no_match,
	queue_full,  // not checked: too many checks running and waiting
};

// Runs checks on `slots` worker threads of low priority (a flood of checks
// must not starve the connections that are being served), with at most
// `waitingPerSlot` checks waiting for each worker.
class TCheckQueue {
public:
	TCheckQueue(int slots, int waitingPerSlot);
	~TCheckQueue();

	TCheckQueue(const TCheckQueue&) = delete;
	TCheckQueue& operator=(const TCheckQueue&) = delete;

	// The check's answer, or queue_full at once without running it. The
	// check runs on a worker; the caller waits for it.
	check_result Run(const std::function<bool()>& check);

	int Running();
	int Waiting();
	// Checks run to the end since the queue was made.
	int Completed();

private:
	struct job;

	void work();

	const int fSlots;
	const int fMaxWaiting;
	std::mutex fLock;
	std::condition_variable fQueued;
	std::condition_variable fDone;
	std::deque<job*> fJobs;
	std::vector<std::thread> fWorkers;  // started with the first check
	int fRunning = 0;
	int fCompleted = 0;
	bool fQuit = false;
};

// The queue of the process, through which every costly check goes.
TCheckQueue& password_check_queue();

// check_password (stored or plain form), the costly kind through the
// process's queue.
check_result bounded_check_password(std::string_view stored,
	std::string_view offered);

// The same cost as checking a wrong password of a user, for a user name
// that does not exist, so that the answer's timing does not tell which
// names exist. Never a match.
check_result check_unknown_user_password(std::string_view offered);

#endif
