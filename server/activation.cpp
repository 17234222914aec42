/*
 * Takes over the descriptors systemd passed at start, checks them for being listening TCP sockets
 * and tells the TLS ones apart by name.
 */
#include "activation.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>

bool
activated_listeners(std::vector<activated_socket>* listeners,
	std::string* error)
{
	// Clears LISTEN_FDS and friends: nothing started from here inherits them.
	char** names = nullptr;
	const int count = sd_listen_fds_with_names(1, &names);
	if (count < 0) {
		*error = strerror(-count);
		return false;
	}
	bool fine = true;
	// After a bad socket the loop still runs on, so that the remaining descriptors get
	// close-on-exec too; sockets accepted before it stay in *listeners.
	for (int i = 0; i < count; i++) {
		const int fd = SD_LISTEN_FDS_START + i;
		if (fine && sd_is_socket(fd, AF_INET, SOCK_STREAM, 1) <= 0
			&& sd_is_socket(fd, AF_INET6, SOCK_STREAM, 1) <= 0) {
			*error = "socket " + std::to_string(fd)
				+ " from systemd is not a listening IPv4 or IPv6 TCP socket";
			fine = false;
		}
		fcntl(fd, F_SETFD, FD_CLOEXEC);
		const bool tls = names != nullptr && names[i] != nullptr
			&& strcmp(names[i], kTlsSocketName) == 0;
		if (fine)
			listeners->push_back({fd, tls});
	}
	if (names != nullptr) {
		for (int i = 0; i < count; i++)
			free(names[i]);
		free(names);
	}
	return fine;
}
