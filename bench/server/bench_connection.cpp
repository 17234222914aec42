/*
 * Carries request frames and reply frames over one blocking TCP socket, and adds helpers for
 * timing, request payloads and a process's memory. A connection is made first, then the greeting
 * is read, then the login goes out; Login does the last two together. Replies pass through
 * ReadHeader, which checks the frame before its payload is read into a buffer shared by successive
 * Read calls.
 */
#include "bench_connection.h"

#include <arpa/inet.h>
#include <errno.h>
#include <lzo/lzo1x.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "test_client.h"

// Both buffers have the size of the largest payload ReadHeader accepts, so Read never has to grow
// them.
TBenchConnection::TBenchConnection()
	: fRaw(0x10000),
	  fPlain(0x10000)
{
}

TBenchConnection::~TBenchConnection()
{
	Close();
}

void
TBenchConnection::Close()
{
	if (fFd >= 0)
		close(fFd);
	// The -1 makes a second Close harmless, such as the destructor's after an explicit one.
	fFd = -1;
}

bool
TBenchConnection::Connect(int port)
{
	return Connect(htonl(INADDR_LOOPBACK), port);
}

bool
TBenchConnection::Connect(uint32_t where, int port)
{
	return Connect(where, port, htonl(INADDR_ANY));
}

bool
TBenchConnection::Connect(uint32_t where, int port, uint32_t from)
{
	Close();
	fFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (from != htonl(INADDR_ANY)) {
		// The port stays 0, so the kernel picks a free one on the chosen source address.
		sockaddr_in local{};
		local.sin_family = AF_INET;
		local.sin_addr.s_addr = from;
		if (bind(fFd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
			return false;
	}
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(static_cast<uint16_t>(port));
	address.sin_addr.s_addr = where;
	const int on = 1;
	setsockopt(fFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
	// A reply that stalls for 30 seconds makes recv fail, and ReadExactly then returns false.
	timeval timeout{30, 0};
	setsockopt(fFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
	return connect(fFd, reinterpret_cast<sockaddr*>(&address), sizeof(address))
		== 0;
}

int
TBenchConnection::Login(const std::string& text)
{
	uint8_t status = 0;
	uint8_t more = 0;
	size_t length = 0;
	// The first Read takes the greeting, whose status the second overwrites: the result is the
	// login reply's status, or -1 when a step fails.
	if (!Read(&status, &more, &length) || !Send(0, text)
		|| !Read(&status, &more, &length)) {
		return -1;
	}
	return status;
}

bool
TBenchConnection::Send(uint8_t command, const std::string& payload)
{
	return SendBytes(frame_bytes(0xBE, command, payload));
}

bool
TBenchConnection::SendBytes(const std::string& frames)
{
	// A short send counts as failure. MSG_NOSIGNAL turns a closed peer into an error instead of a
	// SIGPIPE that would end the program.
	return send(fFd, frames.data(), frames.size(), MSG_NOSIGNAL)
		== static_cast<ssize_t>(frames.size());
}

bool
TBenchConnection::ReadExactly(void* buffer, size_t length)
{
	uint8_t* out = static_cast<uint8_t*>(buffer);
	while (length > 0) {
		const ssize_t n = recv(fFd, out, length, 0);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		out += n;
		length -= static_cast<size_t>(n);
	}
	return true;
}

bool
TBenchConnection::ReadHeader(uint8_t* status, uint8_t* more, bool* compressed,
	uint32_t* length)
{
	uint8_t header[12];
	if (!ReadExactly(header, sizeof(header)) || header[0] != 0xF5)
		return false;
	*status = header[1];
	*more = header[9];
	*compressed = header[8] != 0;
	*length = header[4] | (header[5] << 8) | (header[6] << 16)
		| (static_cast<uint32_t>(header[7]) << 24);
	// The length is little-endian: bytes 00 00 01 00 give 65536, the largest allowed. Read relies
	// on this bound to stay inside fRaw.
	return *length <= 0x10000;
}

bool
TBenchConnection::Read(uint8_t* status, uint8_t* more, size_t* length)
{
	bool compressed = false;
	uint32_t wire = 0;
	if (!ReadHeader(status, more, &compressed, &wire)
		|| !ReadExactly(fRaw.data(), wire)) {
		return false;
	}
	if (!compressed) {
		// Points into the connection's own buffer, so the next Read may overwrite the payload.
		fPayload = fRaw.data();
		*length = wire;
		return true;
	}
	// Capacity going in, decompressed size coming out.
	lzo_uint plain = fPlain.size();
	if (lzo1x_decompress_safe(fRaw.data(), wire, fPlain.data(), &plain, nullptr)
		!= LZO_E_OK) {
		return false;
	}
	fPayload = fPlain.data();
	*length = plain;
	return true;
}

bool
TBenchConnection::ReadRaw(uint8_t* status, uint8_t* more, bool* compressed,
	std::vector<uint8_t>* payload)
{
	uint32_t wire = 0;
	if (!ReadHeader(status, more, compressed, &wire))
		return false;
	// The payload stays as it came, compressed or not, and fPayload is untouched.
	payload->resize(wire);
	return ReadExactly(payload->data(), wire);
}

double
seconds_since(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<double>(
		std::chrono::steady_clock::now() - start)
		.count();
}

std::string
open_request(const std::string& path)
{
	return open_record_bytes(path);
}

std::string
read_request(int64_t position, uint32_t count)
{
	return read_record_bytes(position, count);
}

long
resident_kib(int pid)
{
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(status, line)) {
		// The number follows the six characters of the label; stol skips the blanks before it and
		// stops at the unit.
		if (line.rfind("VmRSS:", 0) == 0)
			return std::stol(line.substr(6));
	}
	return -1;
}
