// Listening sockets handed over by systemd (socket activation).
#ifndef TAMSEL_SERVER_ACTIVATION_H
#define TAMSEL_SERVER_ACTIVATION_H

#include <string>
#include <vector>

// The FileDescriptorName= of a socket whose connections begin with TLS;
// any other name is the plain port.
constexpr char kTlsSocketName[] = "tls";

struct activated_socket {
	int fd;
	bool tls;
};

// The sockets systemd passed to this process, or none when it was started
// otherwise. False, with the reason in *error, when a socket handed over is
// not a listening IPv4 or IPv6 TCP socket.
bool activated_listeners(std::vector<activated_socket>* listeners,
	std::string* error);

#endif
