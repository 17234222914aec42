/*
 * Forks children that move into network namespaces of their own with unshare, and talks to them
 * over pipes. A child shows its state by what it writes or by closing its end; reads from it are
 * bounded in time, and a child that hangs is killed. For a peer the order is Start, Go, Report, as
 * the child blocks until Go sends the number.
 */
#include "private_network.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <vector>

#include "server_harness.h"
#include "test_client.h"

namespace {

bool
read_byte(int fd, int timeoutMs, char* byte)
{
	pollfd waiting{fd, POLLIN, 0};
	return poll(&waiting, 1, timeoutMs) == 1 && read(fd, byte, 1) == 1;
}

void
write_text(int fd, const std::string& text)
{
	size_t sent = 0;
	while (sent < text.size()) {
		const ssize_t n = write(fd, text.data() + sent, text.size() - sent);
		if (n <= 0)
			return;
		sent += static_cast<size_t>(n);
	}
}

// Everything from fd until its end, bounded in length and time.
std::string
read_until_end(int fd, size_t length, int timeoutMs)
{
	const auto end = std::chrono::steady_clock::now()
		+ std::chrono::milliseconds(timeoutMs);
	std::string said;
	char buffer[512];
	while (said.size() < length) {
		const int left = remaining_ms(end);
		pollfd waiting{fd, POLLIN, 0};
		if (left <= 0 || poll(&waiting, 1, left) != 1)
			break;
		const ssize_t n = read(fd, buffer,
			std::min(sizeof(buffer), length - said.size()));
		if (n <= 0)
			break;
		said.append(buffer, static_cast<size_t>(n));
	}
	return said;
}

void
end_child(pid_t pid)
{
	if (wait_exit(pid, 10000) == -1000) {
		kill(pid, SIGKILL);
		wait_exit(pid, 10000);
	}
}

}  // namespace

long
network_counter(const std::string& group, const std::string& name)
{
	// Each group is two lines: the names, then the values, in one order.
	const std::vector<std::string> lines = lines_of(
		read_file("/proc/net/snmp"));
	const std::string prefix = group + ":";
	for (size_t i = 0; i + 1 < lines.size(); i++) {
		if (!lines[i].starts_with(prefix + " ")
			|| !lines[i + 1].starts_with(prefix + " "))
			continue;
		std::istringstream names(lines[i]);
		std::istringstream values(lines[i + 1]);
		std::string each;
		// The first word of both rows is the group's label; dropping it keeps names and values in
		// step.
		names >> each;
		values >> each;
		long value = 0;
		while (names >> each && values >> value) {
			if (each == name)
				return value;
		}
		return -1;
	}
	return -1;
}

bool
quiet_shell(const std::string& command)
{
	return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::optional<std::string>
in_private_network(const std::function<std::string()>& body)
{
	int pipeFds[2];
	if (pipe2(pipeFds, O_CLOEXEC) != 0)
		return "no pipe";
	const pid_t child = fork();
	if (child == 0) {
		close(pipeFds[0]);
		std::string said = "\x01";
		if (unshare(CLONE_NEWNET) == 0 && quiet_shell("ip link set lo up"))
			said = body();
		write_text(pipeFds[1], said);
		_exit(0);
	}
	// If the caller kept this write end open, the read below would never see the end and would
	// last the full 120 seconds.
	close(pipeFds[1]);
	// Read before waiting for the exit: a child with more text than the pipe holds blocks in write
	// until it is drained.
	const std::string said = read_until_end(pipeFds[0], 1 << 20, 120000);
	close(pipeFds[0]);
	end_child(child);
	if (said == "\x01")
		return std::nullopt;
	return said;
}

TPeerNetwork::~TPeerNetwork()
{
	// Closing fGo ends the child's last read, so it exits by itself before end_child has to kill
	// it.
	if (fGo >= 0)
		close(fGo);
	if (fReport >= 0)
		close(fReport);
	if (fPid > 0)
		end_child(fPid);
}

bool
TPeerNetwork::Start(const std::string& local, const std::string& peer,
	const part& run)
{
	int ready[2];
	int go[2];
	if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0)
		return false;
	fPid = fork();
	if (fPid == 0) {
		close(ready[0]);
		close(go[1]);
		if (unshare(CLONE_NEWNET) != 0)
			_exit(1);
		// Says that the namespace exists. Moving tpeer0 by pid any earlier could put it in the
		// caller's own namespace.
		write_text(ready[1], "r");
		int value = 0;
		pollfd waiting{go[0], POLLIN, 0};
		if (poll(&waiting, 1, 60000) == 1
			&& read(go[0], &value, sizeof(value)) == sizeof(value)) {
			run(value, ready[1]);
		}
		// The namespace stays until the caller lets go.
		char byte = 0;
		read_byte(go[0], 120000, &byte);
		_exit(0);
	}
	close(ready[1]);
	close(go[0]);
	fGo = go[1];
	fReport = ready[0];
	char byte = 0;
	// A child whose unshare failed exits without a byte, and the closed pipe fails this at once.
	// The byte is consumed here, so Report gives only what the part writes.
	if (fPid < 0 || !read_byte(fReport, 10000, &byte))
		return false;
	return quiet_shell("ip link add tsrv0 type veth peer name tpeer0 netns "
			   + std::to_string(fPid))
		&& quiet_shell("ip addr add " + local + "/24 dev tsrv0")
		&& quiet_shell("ip link set tsrv0 up")
		&& InPeer("ip addr add " + peer + "/24 dev tpeer0")
		&& InPeer("ip link set tpeer0 up") && InPeer("ip link set lo up");
}

bool
TPeerNetwork::Go(int value)
{
	return write(fGo, &value, sizeof(value)) == sizeof(value);
}

std::string
TPeerNetwork::Report(size_t length, int timeoutMs)
{
	// The child holds its write end until it exits, so a length above what the part writes waits
	// out timeoutMs unless the part closes reportFd.
	return read_until_end(fReport, length, timeoutMs);
}

bool
TPeerNetwork::InPeer(const std::string& command) const
{
	return quiet_shell("nsenter -t " + std::to_string(fPid) + " -n " + command);
}
