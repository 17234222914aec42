/*
 * Builds request frames, sends them over one blocking TCP socket and takes the replies apart
 * again. A connection is opened with Connect or ConnectTo, the greeting is read, the login text is
 * sent, and then further requests follow on the same descriptor, with replies read back in stream
 * order. Sending funnels through SendRaw and frame_bytes, receiving through ReadExactly and
 * ReadReply, which also undoes LZO compression. An unread reply stays in the stream and would be
 * taken for the answer to the next request.
 */
#include "test_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <lzo/lzo1x.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

void
put32(std::string* out, uint32_t value)
{
	// Lowest byte first: 0x10000 goes out as 00 00 01 00, whatever the byte order of the machine.
	for (int i = 0; i < 4; i++)
		out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

uint32_t
get32(const uint8_t* in)
{
	// The top byte is widened to unsigned before the shift, since 0x80 or more shifted by 24 does
	// not fit a signed int.
	return in[0] | (in[1] << 8) | (in[2] << 16)
		| (static_cast<uint32_t>(in[3]) << 24);
}

uint64_t
get64(const uint8_t* in)
{
	return get32(in) | (static_cast<uint64_t>(get32(in + 4)) << 32);
}

}  // namespace

int
remaining_ms(std::chrono::steady_clock::time_point deadline)
{
	const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
		deadline - std::chrono::steady_clock::now())
						  .count();
	// Clamped because poll takes a negative time-out as "wait forever".
	return left > 0 ? static_cast<int>(left) : 0;
}

TTestClient::~TTestClient()
{
	Close();
}

bool
TTestClient::Connect(int port, int receiveBuffer)
{
	// Drops an earlier connection, so one object can connect repeatedly without leaking
	// descriptors.
	Close();
	fFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fFd < 0)
		return false;
	if (receiveBuffer > 0) {
		// Set before connect, because TCP settles its window scaling during the handshake.
		setsockopt(fFd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer,
			sizeof(receiveBuffer));
	}
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(static_cast<uint16_t>(port));
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (connect(fFd, reinterpret_cast<sockaddr*>(&address), sizeof(address))
		!= 0) {
		Close();
		return false;
	}
	return true;
}

bool
TTestClient::ConnectTo(const std::string& to, int port, const std::string& from)
{
	Close();
	fFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fFd < 0)
		return false;
	sockaddr_in local{};
	local.sin_family = AF_INET;
	sockaddr_in remote{};
	remote.sin_family = AF_INET;
	remote.sin_port = htons(static_cast<uint16_t>(port));
	// The local port stays 0, so the kernel picks one; only the source address is fixed.
	const bool bound = from.empty()
		|| (inet_pton(AF_INET, from.c_str(), &local.sin_addr) == 1
			&& bind(fFd, reinterpret_cast<sockaddr*>(&local), sizeof(local))
				== 0);
	if (!bound || inet_pton(AF_INET, to.c_str(), &remote.sin_addr) != 1
		|| connect(fFd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote))
			!= 0) {
		Close();
		return false;
	}
	return true;
}

void
TTestClient::Close()
{
	if (fFd >= 0)
		close(fFd);
	// Resetting to -1 makes a second Close, such as the destructor's, do nothing.
	fFd = -1;
}

bool
TTestClient::SendRaw(const std::string& bytes)
{
	size_t sent = 0;
	while (sent < bytes.size()) {
		// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished peer
		// into an error return instead of a SIGPIPE that would end the test process.
		const ssize_t n = send(fFd, bytes.data() + sent, bytes.size() - sent,
			MSG_NOSIGNAL);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		sent += static_cast<size_t>(n);
	}
	return true;
}

bool
TTestClient::SendRequest(uint8_t command, const std::string& payload)
{
	return SendRaw(frame_bytes(0xBE, command, payload));
}

bool
TTestClient::SendCompressedRequest(uint8_t command, const std::string& payload)
{
	// Worst-case room for LZO1X output, as data that does not compress grows a little: 1600 bytes
	// need 1600 + 100 + 67 = 1767.
	std::string packed(payload.size() + payload.size() / 16 + 64 + 3, '\0');
	std::string work(LZO1X_1_MEM_COMPRESS, '\0');
	lzo_uint packedLength = 0;
	if (lzo_init() != LZO_E_OK
		|| lzo1x_1_compress(reinterpret_cast<const unsigned char*>(
								payload.data()),
			   payload.size(), reinterpret_cast<unsigned char*>(packed.data()),
			   &packedLength, work.data())
			!= LZO_E_OK) {
		return false;
	}
	// Cut to the real length first, since frame_bytes derives the length field from the string's
	// size.
	packed.resize(packedLength);
	return SendRaw(frame_bytes(0xBE, command, packed, 1));
}

bool
TTestClient::ReadExactly(void* buffer, size_t length, int timeoutMs)
{
	// One deadline covers all the pieces, so a peer that trickles single bytes cannot stretch the
	// wait.
	const auto deadline = std::chrono::steady_clock::now()
		+ std::chrono::milliseconds(timeoutMs);
	uint8_t* out = static_cast<uint8_t*>(buffer);
	size_t got = 0;
	while (got < length) {
		pollfd waiting{fFd, POLLIN, 0};
		const int ready = poll(&waiting, 1, remaining_ms(deadline));
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready <= 0)
			return false;
		const ssize_t n = recv(fFd, out + got, length - got, 0);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		got += static_cast<size_t>(n);
	}
	return true;
}

bool
TTestClient::ReadReply(test_reply* reply, int timeoutMs)
{
	// Header layout: magic, status, two reserved bytes, little-endian length in bytes 4 to 7,
	// compression, more flag, two reserved bytes.
	uint8_t header[12];
	if (!ReadExactly(header, sizeof(header), timeoutMs))
		return false;
	reply->magic = header[0];
	reply->status = header[1];
	reply->reserved[0] = header[2];
	reply->reserved[1] = header[3];
	reply->reserved[3] = header[10];
	reply->reserved[4] = header[11];
	reply->compression = header[8];
	reply->more = header[9];
	reply->wireLength = get32(header + 4);
	// Checked before the length is used for an allocation: 65536 passes, 65537 is refused.
	if (reply->magic != 0xF5 || reply->wireLength > 0x10000)
		return false;

	std::string raw(reply->wireLength, '\0');
	// An empty payload returns at once without polling. Otherwise the payload gets the full
	// time-out again, separate from the header's.
	if (!ReadExactly(raw.data(), raw.size(), timeoutMs))
		return false;
	if (reply->compression == 0) {
		reply->payload = raw;
		return true;
	}
	if (reply->compression != 1)
		return false;
	std::string plain(0x10000, '\0');
	// Goes in as the room available and comes back as the bytes written; a payload that would
	// unpack to more than 65536 bytes fails.
	lzo_uint plainLength = plain.size();
	if (lzo1x_decompress_safe(reinterpret_cast<const unsigned char*>(
								  raw.data()),
			raw.size(), reinterpret_cast<unsigned char*>(plain.data()),
			&plainLength, nullptr)
		!= LZO_E_OK) {
		return false;
	}
	plain.resize(plainLength);
	reply->payload = plain;
	return true;
}

bool
TTestClient::ReadSeries(std::vector<test_reply>* replies, int timeoutMs)
{
	replies->clear();
	// The bound ends a series whose flag never drops to 0. The time-out applies to single replies,
	// not to the whole series, and on failure the replies read so far stay in the vector.
	for (int i = 0; i < 1000000; i++) {
		test_reply reply;
		if (!ReadReply(&reply, timeoutMs))
			return false;
		replies->push_back(reply);
		if (reply.more == 0)
			return true;
	}
	return false;
}

bool
TTestClient::NothingArrives(int timeoutMs)
{
	pollfd waiting{fFd, POLLIN, 0};
	// Only a poll that times out returns 0; a closed stream counts as readable and so gives false.
	return poll(&waiting, 1, timeoutMs) == 0;
}

bool
TTestClient::ClosedByPeer(int timeoutMs)
{
	const auto deadline = std::chrono::steady_clock::now()
		+ std::chrono::milliseconds(timeoutMs);
	char byte = 0;
	while (true) {
		pollfd waiting{fFd, POLLIN, 0};
		const int ready = poll(&waiting, 1, remaining_ms(deadline));
		if (ready <= 0)
			return false;
		const ssize_t n = recv(fFd, &byte, 1, 0);
		// A reset counts as closed too: TCP may send one when the peer closes with unread data.
		if (n == 0 || (n < 0 && errno == ECONNRESET))
			return true;
		if (n < 0)
			return false;
		// Unexpected data: the peer is still talking.
		return false;
	}
}

int
TTestClient::Login(const std::string& text)
{
	return ReadGreeting() ? SendLogin(text) : -1;
}

bool
TTestClient::ReadGreeting()
{
	test_reply greeting;
	return ReadReply(&greeting) && greeting.status == 0;
}

int
TTestClient::SendLogin(const std::string& text)
{
	if (!SendRequest(0, text))
		return -1;
	test_reply reply;
	if (!ReadReply(&reply))
		return -1;
	// A status is one byte, 0 to 255, so -1 cannot be mistaken for one.
	return reply.status;
}

std::vector<test_reply>
TTestClient::Readdir(const std::string& path)
{
	std::vector<test_reply> replies;
	// A complete series holds at least one reply, so an empty result means failure, not an empty
	// folder.
	if (!SendRequest(3, path) || !ReadSeries(&replies))
		replies.clear();
	return replies;
}

int
TTestClient::Fopen(const std::string& path)
{
	test_reply reply;
	if (!SendRequest(4, open_record_bytes(path)) || !ReadReply(&reply))
		return -1;
	return reply.status;
}

std::vector<test_reply>
TTestClient::Fread(int64_t position, uint32_t count)
{
	std::vector<test_reply> replies;
	if (!SendRequest(5, read_record_bytes(position, count))
		|| !ReadSeries(&replies)) {
		replies.clear();
	}
	return replies;
}

std::string
login_text(const std::string& user, const std::string& password,
	const std::string& share)
{
	return user + "@" + password + "@" + share;
}

std::string
open_record_bytes(const std::string& path, uint32_t mode)
{
	std::string out;
	put32(&out, mode);
	put32(&out, static_cast<uint32_t>(path.size()));
	return out + path;
}

std::string
read_record_bytes(int64_t position, uint32_t count)
{
	std::string out;
	// Going through unsigned keeps the bit pattern of negative positions: -1 is sent as eight 0xff
	// bytes.
	const uint64_t value = static_cast<uint64_t>(position);
	put32(&out, static_cast<uint32_t>(value));
	put32(&out, static_cast<uint32_t>(value >> 32));
	put32(&out, count);
	return out;
}

std::string
frame_bytes(uint8_t magic, uint8_t code, const std::string& data,
	uint8_t compression, uint32_t lengthField)
{
	std::string out;
	out.push_back(static_cast<char>(magic));
	out.push_back(static_cast<char>(code));
	out.append(2, '\0');
	// UINT32_MAX stands for "the real size"; other values go out as given, so a test can send a
	// header that disagrees with its data.
	put32(&out,
		lengthField == UINT32_MAX ? static_cast<uint32_t>(data.size())
								  : lengthField);
	out.push_back(static_cast<char>(compression));
	out.append(3, '\0');
	return out + data;
}

bool
parse_listing(const std::string& payload, std::vector<listing_entry>* entries)
{
	const uint8_t* data = reinterpret_cast<const uint8_t*>(payload.data());
	size_t offset = 0;
	while (offset < payload.size()) {
		// A record is 40 fixed bytes plus its name, so a 3-byte name takes 43. Entries are
		// appended, and those decoded before a bad record remain.
		if (payload.size() - offset < 40)
			return false;
		const uint8_t* record = data + offset;
		listing_entry entry;
		entry.inode = static_cast<int64_t>(get64(record));
		entry.mode = get32(record + 8);
		entry.size = static_cast<int64_t>(get64(record + 12));
		entry.atime = static_cast<int32_t>(get32(record + 20));
		entry.mtime = static_cast<int32_t>(get32(record + 24));
		entry.ctime = static_cast<int32_t>(get32(record + 28));
		entry.crtime = static_cast<int32_t>(get32(record + 32));
		const uint32_t nameLength = get32(record + 36);
		// Subtracting from what is left, known to be at least 40, avoids the overflow that adding
		// a huge name length could cause.
		if (payload.size() - offset - 40 < nameLength)
			return false;
		entry.name.assign(payload, offset + 40, nameLength);
		entries->push_back(entry);
		offset += 40 + nameLength;
	}
	return true;
}

std::string
joined_payload(const std::vector<test_reply>& replies)
{
	std::string out;
	for (const test_reply& reply : replies)
		out += reply.payload;
	return out;
}
