// TRelay: a loopback port in front of a server's port, for tests. Byte for
// byte it records everything that crosses it both ways, as a capture of
// the wire would; as a TLS client it makes the TLS handshake with the
// server, so that a test speaks the plain protocol to the TLS port.
#ifndef TAMSEL_TESTS_RELAY_H
#define TAMSEL_TESTS_RELAY_H

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TRelay {
public:
	enum class mode {
		record,
		tls_client
	};

	TRelay(uint16_t target, mode how);
	// Ends every connection and the listener.
	~TRelay();

	TRelay(const TRelay&) = delete;
	TRelay& operator=(const TRelay&) = delete;

	uint16_t Port() const { return fPort; }
	// Everything that crossed so far (mode record).
	std::string Captured() const;

private:
	void AcceptLoop();
	void Serve(int client);
	void Record(const char* bytes, size_t length);

	const uint16_t fTarget;
	const mode fMode;
	int fListener = -1;
	uint16_t fPort = 0;
	int fStopPipe[2] = {-1, -1};
	std::thread fAcceptor;
	std::mutex fLock;
	std::vector<std::thread> fConnections;
	mutable std::mutex fCaptureLock;
	std::string fCaptured;
};

#endif
