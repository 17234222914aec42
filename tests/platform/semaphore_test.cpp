/*
 * Exercises counting semaphores alone and between threads. One test lets four threads share a
 * counter under a semaphore of count 1, one checks timeouts and multi-unit release and acquire on
 * a single thread, and one deletes a semaphore while a thread sleeps on it. The thread functions
 * get a struct on the test's stack, so a test must wait for its threads before it returns.
 */
#include "OS.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>

#include "task_state.h"

namespace {

struct Shared {
	sem_id lock = -1;
	// Deliberately not atomic: the semaphore alone has to keep the increments from being lost.
	int counter = 0;
	std::atomic<int> inside{0};
	std::atomic<bool> overlapped{false};
};

int32
add_under_lock(void* data)
{
	Shared* const shared = static_cast<Shared*>(data);
	for (int i = 0; i < 2000; i++) {
		if (acquire_sem(shared->lock) != B_OK)
			return B_ERROR;
		// fetch_add gives the value from before the addition, so anything but 0 means that another
		// thread is also between acquire and release.
		if (shared->inside.fetch_add(1) != 0)
			shared->overlapped = true;
		shared->counter++;
		shared->inside.fetch_sub(1);
		release_sem(shared->lock);
	}
	return B_OK;
}

struct Waiter {
	sem_id sem = -1;
	std::atomic<pid_t> task{0};  // set just before the wait
};

int32
wait_on_sem(void* data)
{
	Waiter* const waiter = static_cast<Waiter*>(data);
	// The Linux id is stored, not the thread_id from spawn_thread, because task_state looks the
	// thread up under /proc.
	waiter->task = gettid();
	return acquire_sem(waiter->sem);
}

}  // namespace

TEST(SemaphoreTest, UsedAsAMutexItSerialisesThreads)
{
	Shared shared;
	shared.lock = create_sem(1, "test lock");
	ASSERT_GT(shared.lock, 0);
	thread_id threads[4];
	for (thread_id& thread : threads) {
		thread = spawn_thread(add_under_lock, "adder", B_NORMAL_PRIORITY,
			&shared);
		ASSERT_GT(thread, 0);
		resume_thread(thread);
	}
	for (const thread_id thread : threads) {
		status_t result = B_ERROR;
		EXPECT_EQ(wait_for_thread(thread, &result), B_OK);
		EXPECT_EQ(result, B_OK);
	}
	// Four threads with 2000 rounds each; a lost increment would leave less.
	EXPECT_EQ(shared.counter, 8000);
	EXPECT_FALSE(shared.overlapped.load());
	EXPECT_EQ(delete_sem(shared.lock), B_OK);
}

TEST(SemaphoreTest, BoundedWaits)
{
	const sem_id sem = create_sem(0, "empty");
	ASSERT_GT(sem, 0);
	EXPECT_EQ(acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 0), B_WOULD_BLOCK);
	const bigtime_t start = system_time();
	EXPECT_EQ(acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 30000), B_TIMED_OUT);
	EXPECT_GE(system_time() - start, 30000);
	EXPECT_EQ(acquire_sem_etc(sem, 1, B_ABSOLUTE_TIMEOUT,
				  system_time() + 10000),
		B_TIMED_OUT);

	// Two units are released in one call and taken in one call, so the count goes 0, 2, 0.
	EXPECT_EQ(release_sem_etc(sem, 2, 0), B_OK);
	int32 count = -1;
	EXPECT_EQ(get_sem_count(sem, &count), B_OK);
	EXPECT_EQ(count, 2);
	EXPECT_EQ(acquire_sem_etc(sem, 2, B_RELATIVE_TIMEOUT, 0), B_OK);
	EXPECT_EQ(delete_sem(sem), B_OK);
}

TEST(SemaphoreTest, DeleteWakesWaitersAndForgetsTheSemaphore)
{
	Waiter waiting;
	const sem_id sem = waiting.sem = create_sem(0, "deleted");
	const thread_id waiter = spawn_thread(wait_on_sem, "waiter",
		B_NORMAL_PRIORITY, &waiting);
	resume_thread(waiter);
	// Asleep after it noted its id, the waiter is inside acquire_sem.
	ASSERT_TRUE(eventually([&] {
		const pid_t task = waiting.task.load();
		return task != 0 && task_state(task) == 'S';
	})) << "the waiter never came to wait";
	EXPECT_EQ(delete_sem(sem), B_OK);
	// Starts as B_OK so that B_BAD_SEM_ID can only have come from the woken thread.
	status_t result = B_OK;
	EXPECT_EQ(wait_for_thread(waiter, &result), B_OK);
	EXPECT_EQ(result, B_BAD_SEM_ID);

	EXPECT_EQ(acquire_sem(sem), B_BAD_SEM_ID);
	EXPECT_EQ(release_sem(sem), B_BAD_SEM_ID);
	EXPECT_EQ(delete_sem(sem), B_BAD_SEM_ID);
	EXPECT_EQ(create_sem(-1, "negative"), B_BAD_VALUE);
}
