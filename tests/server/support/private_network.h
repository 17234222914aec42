// Private network namespaces for tests that need more than loopback: the
// test's own namespace, and a peer's namespace joined to it by a veth pair.
// Nothing made here is seen outside the test's processes.
#ifndef TAMSEL_TESTS_PRIVATE_NETWORK_H
#define TAMSEL_TESTS_PRIVATE_NETWORK_H

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

// Runs `body` in a child process inside a network namespace of its own,
// with loopback up; gives what it said, or nothing when no namespace can be
// made.
std::optional<std::string> in_private_network(
	const std::function<std::string()>& body);

// A counter of the calling process's network namespace from /proc/net/snmp,
// for example ("Udp", "OutDatagrams"); -1 when there is none of that name.
long network_counter(const std::string& group, const std::string& name);

// Runs a shell command quietly; true when it succeeded.
bool quiet_shell(const std::string& command);

// A child process in a network namespace of its own whose interface
// "tpeer0" (PEER/24) is the far end of "tsrv0" (LOCAL/24) in the caller's.
// The child waits for a number, runs its part with it, and then keeps its
// namespace until the peer is destroyed.
class TPeerNetwork {
public:
	// The peer's part: given the number, writes its report to reportFd.
	typedef std::function<void(int value, int reportFd)> part;

	TPeerNetwork() = default;
	~TPeerNetwork();
	TPeerNetwork(const TPeerNetwork&) = delete;
	TPeerNetwork& operator=(const TPeerNetwork&) = delete;

	bool Start(const std::string& local, const std::string& peer,
		const part& run);
	// Lets the peer's part run with `value`.
	bool Go(int value);
	// Reads the peer's report up to `length` bytes or its end (bounded).
	std::string Report(size_t length, int timeoutMs);
	// Runs a command inside the peer's namespace.
	bool InPeer(const std::string& command) const;

private:
	pid_t fPid = -1;
	int fGo = -1;
	int fReport = -1;
};

#endif
