// A client that speaks the frame format to a server, for tests: raw frames
// in, replies out, with time-outs on every wait.
#ifndef TAMSEL_TESTS_SERVER_TEST_CLIENT_H
#define TAMSEL_TESTS_SERVER_TEST_CLIENT_H

#include <stdint.h>

#include <chrono>
#include <string>
#include <vector>

struct test_reply {
	uint8_t magic = 0;
	uint8_t status = 0;
	uint8_t compression = 0;
	uint8_t more = 0;
	uint8_t reserved[5] = {};  // bytes 2, 3, 9 (requests only), 10, 11
	uint32_t wireLength = 0;
	std::string payload;  // after decompression
};

struct listing_entry {
	int64_t inode = 0;
	uint32_t mode = 0;
	int64_t size = 0;
	int32_t atime = 0;
	int32_t mtime = 0;
	int32_t ctime = 0;
	int32_t crtime = 0;
	std::string name;
};

class TTestClient {
public:
	TTestClient() = default;
	explicit TTestClient(int fd)
		: fFd(fd)
	{
	}
	~TTestClient();
	TTestClient(const TTestClient&) = delete;
	TTestClient& operator=(const TTestClient&) = delete;

	// A receive buffer of `receiveBuffer` bytes (0: the system's) makes a
	// server wait in the middle of a long reply series.
	bool Connect(int port, int receiveBuffer = 0);
	// To an IPv4 address of this machine's (or namespace's), from a chosen
	// local address when `from` is not empty.
	bool ConnectTo(const std::string& to, int port,
		const std::string& from = "");
	void Close();
	int Fd() const { return fFd; }

	bool SendRaw(const std::string& bytes);
	bool SendRequest(uint8_t command, const std::string& payload);
	bool SendCompressedRequest(uint8_t command, const std::string& payload);

	// One reply; false on end of stream, a malformed frame or the time-out.
	bool ReadReply(test_reply* reply, int timeoutMs = 10000);
	// Replies up to and including the one whose flag is 0.
	bool ReadSeries(std::vector<test_reply>* replies, int timeoutMs = 20000);
	// True when nothing arrives within the time and the stream is still open.
	bool NothingArrives(int timeoutMs = 300);
	// True when the server closes the connection within the time.
	bool ClosedByPeer(int timeoutMs = 5000);

	// Greeting, then the login text; the login reply's status, or -1.
	int Login(const std::string& text);
	bool ReadGreeting();
	// The login text after the greeting was read; the reply's status or -1.
	int SendLogin(const std::string& text);

	std::vector<test_reply> Readdir(const std::string& path);
	int Fopen(const std::string& path);
	std::vector<test_reply> Fread(int64_t position, uint32_t count);

private:
	bool ReadExactly(void* buffer, size_t length, int timeoutMs);

	int fFd = -1;
};

std::string login_text(const std::string& user, const std::string& password,
	const std::string& share);
std::string open_record_bytes(const std::string& path, uint32_t mode = 0);
std::string read_record_bytes(int64_t position, uint32_t count);
std::string frame_bytes(uint8_t magic, uint8_t code, const std::string& data,
	uint8_t compression = 0, uint32_t lengthField = UINT32_MAX);

// Milliseconds from now until the deadline, 0 once it has passed.
int remaining_ms(std::chrono::steady_clock::time_point deadline);

// Decodes the records of a listing payload; false when it does not end on
// a record boundary.
bool parse_listing(const std::string& payload,
	std::vector<listing_entry>* entries);
// The concatenated payloads of a series.
std::string joined_payload(const std::vector<test_reply>& replies);

#endif
