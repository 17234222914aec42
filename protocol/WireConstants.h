// Fixed values of the tamsel wire protocol: frame magics, limits, command
// codes, reply statuses, the greeting and the listing record size.
#ifndef TAMSEL_PROTOCOL_WIRECONSTANTS_H
#define TAMSEL_PROTOCOL_WIRECONSTANTS_H

#include <stddef.h>

#include "SupportDefs.h"

// First byte of every frame.
constexpr uint8 kRequestMagic = 0xBE;  // client to server
constexpr uint8 kReplyMagic = 0xF5;  // server to client

// Every frame starts with a header of this size.
constexpr size_t kFrameHeaderSize = 12;

// Largest payload, both as sent and after decompression. Exactly this many
// bytes is valid, one more is not.
constexpr size_t kMaxPayload = 0x10000;

// Largest block of directory entry records in one listing reply.
constexpr size_t kMaxListingBlock = 0xFFFF;

// Worst-case output of liblzo2's LZO1X-1 for an input of `length` bytes.
constexpr size_t
lzo1x_1_worst_case(size_t length)
{
	return length + length / 16 + 64 + 3;
}

// Size of a payload area that can take compressor output for any payload up
// to kMaxPayload. A compressed payload that is not smaller than its input is
// never sent, so the wire limit stays kMaxPayload.
constexpr size_t kPayloadAreaSize = lzo1x_1_worst_case(kMaxPayload);

// Compression type, byte 8 of the header.
constexpr uint8 kCompressionNone = 0;
constexpr uint8 kCompressionLzo1x1 = 1;

// Command codes, byte 1 of a request header. Codes above kCommandFread are
// unknown to the server and go unanswered.
constexpr uint8 kCommandLogin = 0;
constexpr uint8 kCommandStartNodeMonitor = 1;
constexpr uint8 kCommandStartLiveQuery = 2;
constexpr uint8 kCommandReaddir = 3;
constexpr uint8 kCommandFopen = 4;
constexpr uint8 kCommandFread = 5;

// Reply statuses, byte 1 of a reply header. These numbers are fixed on the
// wire whatever the host's own errno values are. Any other non-zero value is
// the low 8 bits of a system error code (see reply_status_for_errno).
constexpr uint8 kReplyOk = 0;
constexpr uint8 kReplyNoEntry = 2;
constexpr uint8 kReplyLoginRefused = 13;
// The same number answers an open of a file that the server may not read.
constexpr uint8 kReplyAccessDenied = 13;
constexpr uint8 kReplyIsDirectory = 21;
constexpr uint8 kReplyInvalid = 22;

// Continuation flag, byte 9 of a reply header.
constexpr uint8 kReplyLast = 0;
constexpr uint8 kReplyMore = 1;

// The server's greeting payload: name and version, no terminator.
constexpr char kGreeting[] = "tamseld1.00";
constexpr size_t kGreetingLength = sizeof(kGreeting) - 1;

// Separator of the three parts of the login text.
constexpr char kLoginSeparator = '@';

// Fixed part of a directory entry record; the name follows it.
constexpr size_t kDirEntryRecordSize = 40;

// Fixed part of an open record; the path follows it.
constexpr size_t kOpenRecordSize = 8;

// A read record is exactly this long.
constexpr size_t kReadRecordSize = 12;

// The reply status for a failed system call with error `error`: its low 8
// bits. An error whose low 8 bits are 0 would read as success on the wire,
// so it is sent as kReplyInvalid instead.
constexpr uint8
reply_status_for_errno(int error)
{
	const uint8 low = static_cast<uint8>(error & 0xFF);
	return low != 0 ? low : kReplyInvalid;
}

#endif
