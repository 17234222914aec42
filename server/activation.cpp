/*
 * Takes the sockets systemd passed, numbered upward from SD_LISTEN_FDS_START, and appends each one
 * that passes the check to the caller's list.
 */
#include "activation.h"

#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>

bool
activated_listeners(std::vector<int>* listeners, std::string* error)
{
	// Clears LISTEN_FDS and friends: nothing started from here inherits them.
	const int count = sd_listen_fds(1);
	// A negative count is a negated errno value; zero skips the loop and succeeds with the list
	// unchanged.
	if (count < 0) {
		*error = strerror(-count);
		return false;
	}
	for (int i = 0; i < count; i++) {
		const int fd = SD_LISTEN_FDS_START + i;
		if (sd_is_socket(fd, AF_INET, SOCK_STREAM, 1) <= 0) {
			*error = "socket " + std::to_string(fd)
				+ " from systemd is not a listening IPv4 TCP socket";
			return false;
		}
		fcntl(fd, F_SETFD, FD_CLOEXEC);
		listeners->push_back(fd);
	}
	return true;
}
