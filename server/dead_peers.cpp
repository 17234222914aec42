#include "dead_peers.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>

namespace {

// Half of the bound passes in silence before the first probe; the probes
// share the other half.
constexpr int kProbes = 3;
constexpr int kMaxKeepIdle = 32767;  // the kernel's bound

void
set_int(int fd, int level, int option, int value)
{
	setsockopt(fd, level, option, &value, sizeof(value));
}

}  // namespace

void
set_keepalive(int fd, int32_t seconds)
{
	if (seconds <= 0)
		return;
	const int idle = std::clamp(seconds / 2, 1, kMaxKeepIdle);
	const int interval = std::clamp((seconds - idle) / kProbes, 1,
		kMaxKeepIdle);
	set_int(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
	set_int(fd, IPPROTO_TCP, TCP_KEEPIDLE, idle);
	set_int(fd, IPPROTO_TCP, TCP_KEEPINTVL, interval);
	set_int(fd, IPPROTO_TCP, TCP_KEEPCNT, kProbes);
	// A reply that the peer never acknowledges fails the connection within
	// the same bound, instead of a blocked send holding its thread.
	const unsigned milliseconds = static_cast<unsigned>(seconds) * 1000u;
	setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &milliseconds,
		sizeof(milliseconds));
}

void
set_idle_timeout(int fd, int32_t seconds)
{
	if (seconds <= 0)
		return;
	timeval wait{};
	wait.tv_sec = seconds;
	setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
}

std::string
connection_end_reason(int error, int32_t idleSeconds)
{
	switch (error) {
	case ETIMEDOUT:
	case EHOSTUNREACH:
	case ENETUNREACH:
		return "peer not answering";
	case EAGAIN:
		return "no request for " + std::to_string(idleSeconds) + " s";
	default:
		return "";
	}
}
