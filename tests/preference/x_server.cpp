/*
 * Runs Xvfb as a child process and learns its display number through a pipe. Start forks, reads
 * digits up to the newline and builds the display name from them. Stop ends and reaps the child,
 * and may be called again because it resets fPid.
 */
#include "x_server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

TXServer::~TXServer()
{
	Stop();
}

bool
TXServer::Start()
{
	int pipeFds[2];
	if (pipe(pipeFds) != 0)
		return false;
	const pid_t child = fork();
	if (child < 0) {
		close(pipeFds[0]);
		close(pipeFds[1]);
		return false;
	}
	if (child == 0) {
		close(pipeFds[0]);
		const std::string fd = std::to_string(pipeFds[1]);
		execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp",
			"-screen", "0", "800x600x24", "-nocursor",
			static_cast<char*>(nullptr));
		_exit(127);
	}
	// The parent's copy of the write end must go, or read would never see end of file when the
	// child exits early.
	close(pipeFds[1]);
	fPid = child;
	// Xvfb writes the display number once it is ready for clients.
	std::string number;
	pollfd ready = {pipeFds[0], POLLIN, 0};
	while (poll(&ready, 1, 10000) == 1) {
		char c;
		if (read(pipeFds[0], &c, 1) != 1 || c == '\n')
			break;
		number += c;
	}
	close(pipeFds[0]);
	if (number.empty()) {
		Stop();
		return false;
	}
	fDisplay = ":" + number;
	return true;
}

void
TXServer::Stop()
{
	if (fPid <= 0)
		return;
	kill(fPid, SIGTERM);
	int status = 0;
	bool ended = false;
	// Up to 500 checks, 10 ms apart, give the server about five seconds before SIGKILL.
	for (int i = 0; i < 500 && !ended; i++) {
		ended = waitpid(fPid, &status, WNOHANG) == fPid;
		if (!ended)
			usleep(10000);
	}
	if (!ended) {
		kill(fPid, SIGKILL);
		waitpid(fPid, &status, 0);
	}
	fPid = -1;
	fDisplay.clear();
}
