// The scheduler's view of this process's threads, read from /proc/self/task,
// so that a test can wait until a thread is asleep (or gone) before it checks
// what that thread did not do, instead of pausing for a fixed time.
#ifndef TAMSEL_TESTS_PLATFORM_TASK_STATE_H
#define TAMSEL_TESTS_PLATFORM_TASK_STATE_H

#include <dirent.h>
#include <stdlib.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

// The Linux thread id of a thread of this process with that name, or 0.
inline pid_t
find_task(const std::string& name)
{
	DIR* const tasks = opendir("/proc/self/task");
	if (tasks == nullptr)
		return 0;
	pid_t found = 0;
	while (const dirent* entry = readdir(tasks)) {
		std::ifstream comm(
			std::string("/proc/self/task/") + entry->d_name + "/comm");
		std::string taskName;
		if (entry->d_name[0] != '.' && std::getline(comm, taskName)
			&& taskName == name) {
			found = static_cast<pid_t>(atoi(entry->d_name));
			break;
		}
	}
	closedir(tasks);
	return found;
}

// The thread's state letter ('R' running, 'S' asleep, ...), or 0 once it is gone.
inline char
task_state(pid_t task)
{
	std::ifstream stat("/proc/self/task/" + std::to_string(task) + "/stat");
	std::string text;
	std::getline(stat, text);
	const size_t end = text.rfind(") ");
	return end == std::string::npos || end + 2 >= text.size() ? 0
															  : text[end + 2];
}

// Polls the condition until it holds, for at most five seconds.
inline bool
eventually(const std::function<bool()>& condition)
{
	const auto deadline = std::chrono::steady_clock::now()
		+ std::chrono::seconds(5);
	while (!condition()) {
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return true;
}

#endif
