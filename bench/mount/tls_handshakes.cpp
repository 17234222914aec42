// TLS connections per second to a server's TLS port through the host's
// endpoint module, as the add-on makes them: connect, the handshake, the
// greeting, close. Once with every connection a full handshake, once with
// each resuming the session of the one before, and plain connections to
// the plain port as the yardstick.
//   tls_handshakes ADDRESS TLS-PORT PLAIN-PORT SECONDS
// prints "plain N/s", "full N/s" and "resumed N/s".
#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "module_registry.h"
#include "tcp_endpoint.h"
#include "tls_client.h"

using namespace fshost;

namespace {

constexpr size_t kGreetingSize = 23;  // header and "tamseld1.00"
constexpr int kGreetingPolls = 20000;  // each waits up to a few ms

// One connection up to its greeting; false when it failed.
bool
one_connection(bone_endpoint_module_info* module, const uint8* address)
{
	bone_endpoint* endpoint = nullptr;
	if (module->open(&endpoint, BONE_AF_INET, BONE_SOCK_STREAM, 0) != B_OK)
		return false;
	bool greeted = module->connect(endpoint,
					   reinterpret_cast<const bone_sockaddr_in*>(address),
					   kSocketAddressSize)
		== B_OK;
	size_t got = 0;
	for (int poll = 0; greeted && got < kGreetingSize && poll < kGreetingPolls;
		 poll++) {
		if (module->readable(endpoint) <= 0)
			continue;
		char buffer[kGreetingSize];
		const ssize_t read = module->recv(endpoint, buffer, kGreetingSize - got,
			0);
		greeted = read > 0;
		got += read > 0 ? static_cast<size_t>(read) : 0;
	}
	module->close(endpoint);
	module->free(endpoint);
	return greeted && got == kGreetingSize;
}

double
elapsed_since(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<double>(
		std::chrono::steady_clock::now() - start)
		.count();
}

double
plain_rate(const uint8* address, double seconds)
{
	bone_endpoint_module_info* module = tcp_endpoint_module();
	const auto start = std::chrono::steady_clock::now();
	int count = 0;
	while (elapsed_since(start) < seconds) {
		if (!one_connection(module, address)) {
			fprintf(stderr, "tls_handshakes: a plain connection failed\n");
			exit(1);
		}
		count++;
	}
	return count / elapsed_since(start);
}

double
rate(const std::string& server, const uint8* address, double seconds,
	bool resume, int* resumed)
{
	tls_client_settings settings;
	settings.server_name = server;
	std::string error;
	auto client = TTlsClient::Make(settings, &error);
	if (client == nullptr) {
		fprintf(stderr, "tls_handshakes: %s\n", error.c_str());
		exit(1);
	}
	bone_endpoint_module_info* module = tcp_endpoint_module();
	const auto start = std::chrono::steady_clock::now();
	int count = 0;
	while (elapsed_since(start) < seconds) {
		if (!resume) {
			// A context of its own: no session to resume.
			client = TTlsClient::Make(settings, &error);
		}
		set_endpoint_tls(client.get());
		if (!one_connection(module, address)) {
			fprintf(stderr, "tls_handshakes: a connection failed\n");
			exit(1);
		}
		count++;
	}
	*resumed = client->Resumed();
	set_endpoint_tls(nullptr);
	return count / elapsed_since(start);
}

}  // namespace

int
main(int argc, char** argv)
{
	if (argc != 5) {
		fprintf(stderr,
			"usage: tls_handshakes ADDRESS TLS-PORT PLAIN-PORT SECONDS\n");
		return 2;
	}
	in_addr ipv4{};
	if (inet_pton(AF_INET, argv[1], &ipv4) != 1) {
		fprintf(stderr, "tls_handshakes: give an IPv4 address\n");
		return 2;
	}
	uint8 address[kSocketAddressSize];
	encode_socket_address(ipv4.s_addr,
		htons(static_cast<uint16_t>(atoi(argv[2]))), address);
	uint8 plainAddress[kSocketAddressSize];
	encode_socket_address(ipv4.s_addr,
		htons(static_cast<uint16_t>(atoi(argv[3]))), plainAddress);
	const double seconds = atof(argv[4]);
	printf("plain %.0f/s\n", plain_rate(plainAddress, seconds));
	int resumed = 0;
	const double full = rate(argv[1], address, seconds, false, &resumed);
	printf("full %.0f/s\n", full);
	const double again = rate(argv[1], address, seconds, true, &resumed);
	printf("resumed %.0f/s (%d resumed)\n", again, resumed);
	return 0;
}
