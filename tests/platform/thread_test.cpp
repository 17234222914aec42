/*
 * Follows a thread through spawn, resume and wait, using a Probe that the thread fills in and the
 * test reads. A spawned thread sleeps until resume_thread or wait_for_thread starts it, and a
 * completed wait makes its id unknown. Where timing matters, the tests poll /proc through
 * find_task and task_state. Each Probe lives on the test's stack, so the thread has to be waited
 * for before it goes out of scope.
 */
#include "OS.h"

#include <gtest/gtest.h>

#include "task_state.h"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

struct Probe {
	// Atomic because a test polls it while the thread may be running.
	std::atomic<int> runs{0};
	char name[32] = {};
};

int32
record_run(void* data)
{
	Probe* const probe = static_cast<Probe*>(data);
	pthread_getname_np(pthread_self(), probe->name, sizeof(probe->name));
	probe->runs++;
	// A value other than B_OK and the tests' initial 0 shows that the result really came from this
	// function.
	return 42;
}

}  // namespace

TEST(ThreadTest, SpawnedThreadWaitsUntilResumed)
{
	Probe probe;
	const thread_id thread = spawn_thread(record_run, "probe",
		B_NORMAL_PRIORITY, &probe);
	ASSERT_GT(thread, 0);
	// The thread names itself as it starts; asleep after that, it waits
	// for its start.
	ASSERT_TRUE(eventually([] {
		const pid_t task = find_task("probe");
		return task != 0 && task_state(task) == 'S';
	})) << "the spawned thread never came to wait";
	EXPECT_EQ(probe.runs.load(), 0)
		<< "a spawned thread must not run before resume_thread";

	EXPECT_EQ(resume_thread(thread), B_OK);
	status_t result = 0;
	EXPECT_EQ(wait_for_thread(thread, &result), B_OK);
	EXPECT_EQ(result, 42);
	EXPECT_EQ(probe.runs.load(), 1);
	EXPECT_STREQ(probe.name, "probe");
}

TEST(ThreadTest, ResumeTwiceAndUnknownThreads)
{
	Probe probe;
	const thread_id thread = spawn_thread(record_run, "twice", B_LOW_PRIORITY,
		&probe);
	ASSERT_GT(thread, 0);
	EXPECT_EQ(resume_thread(thread), B_OK);
	// The thread may have ended by now, but it has not been waited for, so its id is still known
	// and the error concerns its state.
	EXPECT_EQ(resume_thread(thread), B_BAD_THREAD_STATE);
	EXPECT_EQ(wait_for_thread(thread, nullptr), B_OK);
	EXPECT_EQ(probe.runs.load(), 1);

	// The wait above used up the id, so the same call now gives a different error.
	EXPECT_EQ(resume_thread(thread), B_BAD_THREAD_ID);
	EXPECT_EQ(wait_for_thread(-7, nullptr), B_BAD_THREAD_ID);
	EXPECT_EQ(spawn_thread(nullptr, "none", B_NORMAL_PRIORITY, nullptr),
		B_BAD_VALUE);
}

TEST(ThreadTest, WaitStartsASuspendedThreadAndKeepsResultOfAFinishedOne)
{
	Probe probe;
	const thread_id thread = spawn_thread(record_run, "waited",
		B_NORMAL_PRIORITY, &probe);
	status_t result = 0;
	// There is no resume_thread before this: the wait itself has to start the thread, or it would
	// block forever.
	EXPECT_EQ(wait_for_thread(thread, &result), B_OK);
	EXPECT_EQ(result, 42);

	Probe quick;
	const thread_id finished = spawn_thread(record_run, "quick",
		B_NORMAL_PRIORITY, &quick);
	resume_thread(finished);
	// runs reaches 1 before the thread has ended, so its name must also have left /proc before the
	// late wait is tried.
	ASSERT_TRUE(eventually([&] {
		return quick.runs.load() == 1 && find_task("quick") == 0;
	})) << "the thread did not end";
	result = 0;
	EXPECT_EQ(wait_for_thread(finished, &result), B_OK);
	EXPECT_EQ(result, 42);
}

TEST(ThreadTest, LinuxThreadNameKeepsFifteenBytes)
{
	struct Case {
		const char* name;
		const char* expected;
	};
	// Linux keeps 16 bytes with the closing NUL. A full dotted address has exactly 15 characters
	// and survives whole; the longer name is cut after its 15th.
	const Case cases[] = {
		{"255.255.255.255", "255.255.255.255"},
		{"192.168.100.200", "192.168.100.200"},
		{"a name longer than fifteen", "a name longer t"},
	};
	for (const Case& c : cases) {
		Probe probe;
		const thread_id thread = spawn_thread(record_run, c.name,
			B_NORMAL_PRIORITY, &probe);
		ASSERT_GT(thread, 0);
		resume_thread(thread);
		wait_for_thread(thread, nullptr);
		EXPECT_STREQ(probe.name, c.expected);
	}
}

TEST(ThreadTest, SystemTimeAdvancesWithSnooze)
{
	const bigtime_t start = system_time();
	EXPECT_EQ(snooze(20000), B_OK);
	EXPECT_GE(system_time() - start, 20000);
	EXPECT_EQ(snooze(-5), B_OK);
}
