// Basic types and status codes shared by every deliverable.
// The numeric values of the status codes are those of the original platform,
// so that values compared or logged anywhere stay the same.
#ifndef TAMSEL_PLATFORM_SUPPORTDEFS_H
#define TAMSEL_PLATFORM_SUPPORTDEFS_H

#include <stdint.h>
#include <stddef.h>
#include <sys/types.h>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

typedef int32 status_t;
typedef int64 bigtime_t;
typedef int32 thread_id;
typedef int32 sem_id;

#define B_OK ((status_t)0)
#define B_ERROR ((status_t)-1)
#define B_NO_MEMORY ((status_t)0x80000000)
#define B_IO_ERROR ((status_t)0x80000001)
#define B_PERMISSION_DENIED ((status_t)0x80000002)
#define B_BAD_VALUE ((status_t)0x80000005)
#define B_TIMED_OUT ((status_t)0x80000009)
#define B_INTERRUPTED ((status_t)0x8000000a)
#define B_WOULD_BLOCK ((status_t)0x8000000b)
#define B_NO_INIT ((status_t)0x8000000d)
#define B_NOT_ALLOWED ((status_t)0x8000000f)
#define B_BAD_DATA ((status_t)0x80000010)

#define B_BAD_SEM_ID ((status_t)0x80001000)
#define B_NO_MORE_SEMS ((status_t)0x80001001)
#define B_BAD_THREAD_ID ((status_t)0x80001100)
#define B_NO_MORE_THREADS ((status_t)0x80001101)
#define B_BAD_THREAD_STATE ((status_t)0x80001102)

#define B_ENTRY_NOT_FOUND ((status_t)0x80006003)
#define B_IS_A_DIRECTORY ((status_t)0x80006009)
#define B_NO_MORE_FDS ((status_t)0x8000600a)
#define B_LINK_LIMIT ((status_t)0x8000600c)

// The BSD-style codes of the original platform. Linux's <errno.h> defines the
// plain names as macros with other values, so ours carry a BE_ prefix.
#define BE_ENFILE ((status_t)0x80007006)
#define BE_ENOSYS ((status_t)0x80007009)
#define BE_ENETUNREACH ((status_t)0x80007019)
#define BE_EISCONN ((status_t)0x8000701d)
#define BE_ECONNREFUSED ((status_t)0x80007020)
#define BE_EHOSTUNREACH ((status_t)0x80007021)
#define BE_EINPROGRESS ((status_t)0x80007024)
#define BE_EALREADY ((status_t)0x80007025)

#endif
