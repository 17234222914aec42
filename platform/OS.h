// Kernel Kit services over POSIX threads: threads that start suspended and
// counting semaphores. C linkage, so the kernel host can offer the same
// functions under the same names.
#ifndef TAMSEL_PLATFORM_OS_H
#define TAMSEL_PLATFORM_OS_H

#include "SupportDefs.h"

#include <stdint.h>

#define B_OS_NAME_LENGTH 32
#define B_INFINITE_TIMEOUT ((bigtime_t)INT64_MAX)

// Thread priorities. They are accepted and kept; every thread runs under the
// normal Linux scheduling.
#define B_IDLE_PRIORITY 0
#define B_LOWEST_ACTIVE_PRIORITY 1
#define B_LOW_PRIORITY 5
#define B_NORMAL_PRIORITY 10
#define B_DISPLAY_PRIORITY 15
#define B_URGENT_DISPLAY_PRIORITY 20
#define B_REAL_TIME_DISPLAY_PRIORITY 100
#define B_URGENT_PRIORITY 110
#define B_REAL_TIME_PRIORITY 120

// Flags of acquire_sem_etc and release_sem_etc.
#define B_CAN_INTERRUPT 0x01
#define B_DO_NOT_RESCHEDULE 0x02
#define B_CHECK_PERMISSION 0x04
#define B_RELATIVE_TIMEOUT 0x08
#define B_TIMEOUT B_RELATIVE_TIMEOUT
#define B_ABSOLUTE_TIMEOUT 0x10

#ifdef __cplusplus
extern "C" {
#endif

typedef int32 (*thread_func)(void* data);

// Creates a thread that waits until resume_thread (or wait_for_thread) starts
// it. The name (up to 15 bytes reach Linux) becomes the Linux thread name.
// Returns the new id, B_BAD_VALUE for a null function, B_NO_MORE_THREADS.
thread_id spawn_thread(thread_func func, const char* name, int32 priority,
	void* data);
// Starts a suspended thread; B_BAD_THREAD_STATE when it is already running,
// B_BAD_THREAD_ID when no such thread exists.
status_t resume_thread(thread_id thread);
// Waits for the thread's end (starting it first if it is still suspended) and
// gives its return value. B_BAD_THREAD_ID when no such thread is known.
status_t wait_for_thread(thread_id thread, status_t* returnValue);
// The id of the calling thread as spawn_thread gave it; threads that were not
// spawned (the main thread among them) get an id of their own on first call.
thread_id find_thread(const char* name);
status_t rename_thread(thread_id thread, const char* newName);
status_t set_thread_priority(thread_id thread, int32 newPriority);

// Sleeps for the given number of microseconds; B_OK.
status_t snooze(bigtime_t microseconds);
// Microseconds on a monotonic clock.
bigtime_t system_time(void);

// Returns the new id, B_BAD_VALUE for a negative count, B_NO_MORE_SEMS.
sem_id create_sem(int32 count, const char* name);
// Wakes every waiter with B_BAD_SEM_ID and forgets the semaphore.
status_t delete_sem(sem_id sem);
status_t acquire_sem(sem_id sem);
// With B_RELATIVE_TIMEOUT or B_ABSOLUTE_TIMEOUT the wait is bounded: a zero
// relative timeout that cannot be met gives B_WOULD_BLOCK, a longer one
// B_TIMED_OUT.
status_t acquire_sem_etc(sem_id sem, int32 count, uint32 flags,
	bigtime_t timeout);
status_t release_sem(sem_id sem);
status_t release_sem_etc(sem_id sem, int32 count, uint32 flags);
status_t get_sem_count(sem_id sem, int32* threadCount);

#ifdef __cplusplus
}
#endif

#endif
