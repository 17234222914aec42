// A lean client for measurements: fixed buffers, no allocation per reply.
#ifndef TAMSEL_BENCH_SERVER_CONNECTION_H
#define TAMSEL_BENCH_SERVER_CONNECTION_H

#include <stdint.h>

#include <chrono>
#include <string>
#include <vector>

class TBenchConnection {
public:
	TBenchConnection();
	~TBenchConnection();
	TBenchConnection(const TBenchConnection&) = delete;
	TBenchConnection& operator=(const TBenchConnection&) = delete;

	bool Connect(int port);
	// Any IPv4 address in network byte order; the mount benchmarks reach a
	// server in a network namespace of their own.
	bool Connect(uint32_t address, int port);
	// From the local address `from` (network byte order): a crowd of
	// clients on loopback can come from many addresses, as on a network.
	bool Connect(uint32_t address, int port, uint32_t from);
	void Close();
	int Fd() const { return fFd; }
	// Greeting and login; the login reply's status or -1.
	int Login(const std::string& text);
	bool Send(uint8_t command, const std::string& payload);
	// Frames built by the caller, several of them in one write.
	bool SendBytes(const std::string& frames);
	// Reads one reply into Payload(); false on any failure.
	bool Read(uint8_t* status, uint8_t* more, size_t* length);
	const uint8_t* Payload() const { return fPayload; }
	// Reads one reply and leaves its payload as it came (compressed or
	// not) in *payload, for a decompressor elsewhere.
	bool ReadRaw(uint8_t* status, uint8_t* more, bool* compressed,
		std::vector<uint8_t>* payload);

private:
	bool ReadExactly(void* buffer, size_t length);
	bool ReadHeader(uint8_t* status, uint8_t* more, bool* compressed,
		uint32_t* length);

	int fFd = -1;
	std::vector<uint8_t> fRaw;
	std::vector<uint8_t> fPlain;
	const uint8_t* fPayload = nullptr;
};

double seconds_since(std::chrono::steady_clock::time_point start);
std::string open_request(const std::string& path);
std::string read_request(int64_t position, uint32_t count);
// Resident memory of a process in KiB (VmRSS).
long resident_kib(int pid);

#endif
