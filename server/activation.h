// Listening sockets handed over by systemd (socket activation).
#ifndef TAMSEL_SERVER_ACTIVATION_H
#define TAMSEL_SERVER_ACTIVATION_H

#include <string>
#include <vector>

// The sockets systemd passed to this process, or none when it was started
// otherwise. False, with the reason in *error, when a socket handed over is
// not a listening IPv4 TCP socket (the protocol knows IPv4 addresses only).
bool activated_listeners(std::vector<int>* listeners, std::string* error);

#endif
