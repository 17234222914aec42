// The raw rate of a TCP link, the yardstick of the mount benchmarks over a
// shaped link: one side sends a number of bytes on one connection, the
// other reads them to the end and times it.
//   link_rate serve ADDRESS PORT BYTES   accepts one connection (waits at
//                                        most 60 s), sends BYTES, closes
//   link_rate fetch ADDRESS PORT         prints "BYTES SECONDS MB/s"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "timed_read.h"

namespace {

constexpr size_t kChunk = 1 << 20;

bool
parse_address(const char* text, const char* port, sockaddr_in* address)
{
	*address = {};
	address->sin_family = AF_INET;
	address->sin_port = htons(static_cast<uint16_t>(atoi(port)));
	return inet_pton(AF_INET, text, &address->sin_addr) == 1
		&& address->sin_port != 0;
}

// A socket that gives up on any wait after 60 seconds.
int
bounded_socket()
{
	const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	const timeval limit{60, 0};
	setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
	setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
	return fd;
}

int
serve(const sockaddr_in& address, long long bytes)
{
	const int listener = bounded_socket();
	const int on = 1;
	setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
	if (bind(listener, reinterpret_cast<const sockaddr*>(&address),
			sizeof(address))
			!= 0
		|| listen(listener, 1) != 0) {
		perror("link_rate: listen");
		return 1;
	}
	const int fd = accept(listener, nullptr, nullptr);
	close(listener);
	if (fd < 0) {
		perror("link_rate: accept");
		return 1;
	}
	const std::vector<char> chunk(kChunk, 'x');
	for (long long left = bytes; left > 0;) {
		const ssize_t sent = send(fd, chunk.data(),
			static_cast<size_t>(std::min<long long>(left, kChunk)),
			MSG_NOSIGNAL);
		if (sent <= 0) {
			perror("link_rate: send");
			close(fd);
			return 1;
		}
		left -= sent;
	}
	close(fd);
	return 0;
}

int
fetch(const sockaddr_in& address)
{
	const int fd = bounded_socket();
	// The server may still be starting: a few tries, a tenth of a second apart.
	bool connected = false;
	for (int attempt = 0; attempt < 50 && !connected; attempt++) {
		connected = connect(fd, reinterpret_cast<const sockaddr*>(&address),
						sizeof(address))
			== 0;
		if (!connected)
			usleep(100000);
	}
	if (!connected) {
		perror("link_rate: connect");
		return 1;
	}
	return timed_read_to_end(fd, kChunk, "the link");
}

}  // namespace

int
main(int argc, char** argv)
{
	const std::string what = argc > 1 ? argv[1] : "";
	sockaddr_in address{};
	if (what == "serve" && argc == 5
		&& parse_address(argv[2], argv[3], &address) && atoll(argv[4]) > 0) {
		return serve(address, atoll(argv[4]));
	}
	if (what == "fetch" && argc == 4
		&& parse_address(argv[2], argv[3], &address))
		return fetch(address);
	const bool help = what == "--help" || what == "-h";
	fprintf(help ? stdout : stderr,
		"Usage: link_rate serve ADDRESS PORT BYTES | fetch ADDRESS PORT\n"
		"Measures the raw TCP rate between two hosts: \"serve\" sends BYTES on\n"
		"one connection, \"fetch\" reads them and prints \"BYTES SECONDS MB/s\".\n");
	return help ? 0 : 2;
}
