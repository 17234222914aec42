// A private X server (Xvfb) for tests that look at what is really drawn.
// It listens on a local socket only, never on TCP.
#ifndef TAMSEL_TESTS_PREFERENCE_X_SERVER_H
#define TAMSEL_TESTS_PREFERENCE_X_SERVER_H

#include <string>

#include <sys/types.h>

class TXServer {
public:
	TXServer() = default;
	~TXServer();
	TXServer(const TXServer&) = delete;
	TXServer& operator=(const TXServer&) = delete;

	// Starts Xvfb on a display number it picks itself and waits (at most
	// ten seconds) until it accepts clients. False when it did not start.
	bool Start();
	// Ends the server that Start started.
	void Stop();

	// ":N", for DISPLAY.
	const std::string& Display() const { return fDisplay; }

private:
	pid_t fPid = -1;
	std::string fDisplay;
};

#endif
