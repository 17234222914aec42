// Basic types and status codes shared by every deliverable.
// The numeric values of the status codes are those of the original platform,
// so that values compared or logged anywhere stay the same.
#ifndef TAMSEL_PLATFORM_SUPPORTDEFS_H
#define TAMSEL_PLATFORM_SUPPORTDEFS_H

#include <stdint.h>
#include <stddef.h>
#include <sys/types.h>

typedef int8_t   int8;
typedef uint8_t  uint8;
typedef int16_t  int16;
typedef uint16_t uint16;
typedef int32_t  int32;
typedef uint32_t uint32;
typedef int64_t  int64;
typedef uint64_t uint64;

typedef int32 status_t;
typedef int64 bigtime_t;
typedef int32 thread_id;
typedef int32 sem_id;

#define B_OK                  ((status_t)0)
#define B_ERROR               ((status_t)-1)
#define B_NO_MEMORY           ((status_t)0x80000000)
#define B_IO_ERROR            ((status_t)0x80000001)
#define B_PERMISSION_DENIED   ((status_t)0x80000002)
#define B_BAD_VALUE           ((status_t)0x80000005)
#define B_TIMED_OUT           ((status_t)0x80000009)
#define B_ENTRY_NOT_FOUND     ((status_t)0x80006003)

// The BSD-style codes of the original platform. Linux's <errno.h> defines the
// plain names as macros with other values, so ours carry a BE_ prefix.
#define BE_ENOSYS             ((status_t)0x80007009)
#define BE_EISCONN            ((status_t)0x8000701d)
#define BE_ECONNREFUSED       ((status_t)0x80007020)
#define BE_EINPROGRESS        ((status_t)0x80007024)
#define BE_EALREADY           ((status_t)0x80007025)

#endif
