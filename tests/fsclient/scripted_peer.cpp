/*
 * Plays the server's side of the protocol on loopback and records what clients ask. An accept loop
 * gives each connection a thread that runs the script, which reads requests and writes replies
 * through TPeerConnection; serve_share is a script body that answers from folders and files held
 * in memory. Separate builders lay out reply frames and listing records byte for byte. The
 * connection threads share one request log under a lock, and their descriptors stay open until the
 * peer's destructor has joined them.
 */
#include "scripted_peer.h"

#include <WireByteOrder.h>

#include <arpa/inet.h>
#include <lzo/lzo1x.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

// Requests and replies both start with 12 bytes that hold the payload length, little-endian, at
// offset 4.
constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxPayload = 0x10000;
constexpr uint8 kRequestMagic = 0xBE;

// False on a time-out and on a poll error alike. A closed connection counts as readable, so the
// recv that follows reports the end of the stream.
bool
wait_readable(int fd, int timeoutMs)
{
	pollfd entry = {fd, POLLIN, 0};
	return poll(&entry, 1, timeoutMs) > 0;
}

}  // namespace

// ---------------------------------------------------------------------------

TPeerConnection::TPeerConnection(int fd, int index,
	std::vector<peer_request>* log, std::mutex* logLock)
	: fFd(fd),
	  fIndex(index),
	  fLog(log),
	  fLogLock(logLock)
{
}

// The time-out starts anew with each wait, so a slow sender may take longer than timeoutMs in all
// as long as bytes keep coming.
bool
TPeerConnection::ReadExactly(uint8* buffer, size_t length, int timeoutMs)
{
	size_t count = 0;
	while (count < length) {
		if (!wait_readable(fFd, timeoutMs))
			return false;
		const ssize_t got = recv(fFd, buffer + count, length - count, 0);
		if (got <= 0)
			return false;
		count += static_cast<size_t>(got);
	}
	return true;
}

// Only a request whose payload came in whole reaches the log. When the payload is cut short the
// result is false, but *request has already been overwritten.
bool
TPeerConnection::ReadRequest(peer_request* request, int timeoutMs)
{
	uint8 header[kHeaderSize];
	if (!ReadExactly(header, sizeof(header), timeoutMs)
		|| header[0] != kRequestMagic)
		return false;
	const uint32 length = get_le32(header + 4);
	if (length > kMaxPayload)
		return false;
	request->connection = fIndex;
	request->command = header[1];
	request->payload.assign(length, 0);
	if (length > 0 && !ReadExactly(request->payload.data(), length, timeoutMs))
		return false;

	std::lock_guard<std::mutex> guard(*fLogLock);
	fLog->push_back(*request);
	return true;
}

bool
TPeerConnection::SendRaw(const bytes& data)
{
	size_t sent = 0;
	while (sent < data.size()) {
		// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
		// closed connection into an error result; a SIGPIPE would end the whole test process.
		const ssize_t result = send(fFd, data.data() + sent, data.size() - sent,
			MSG_NOSIGNAL);
		if (result <= 0)
			return false;
		sent += static_cast<size_t>(result);
	}
	return true;
}

bool
TPeerConnection::SendSlowly(const bytes& data, int pauseMs)
{
	for (const uint8 byte : data) {
		if (!SendRaw(bytes{byte}))
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
	}
	return true;
}

// Compression is used only when it makes the payload smaller. An empty payload, or one that would
// not shrink, goes out raw and is marked so, even when compressed packing was asked for.
bool
TPeerConnection::Reply(uint8 status, const bytes& payload, uint8 more,
	reply_packing packing)
{
	if (packing == reply_packing::compressed && !payload.empty()) {
		const bytes packed = lzo_compress(payload);
		if (packed.size() < payload.size())
			return SendRaw(reply_frame(status, packed, more, 1));
	}
	return SendRaw(reply_frame(status, payload, more, 0));
}

bool
TPeerConnection::Greet(uint8 status)
{
	// The array ends in a NUL that is not sent: the greeting is 11 bytes.
	const char greeting[] = "tamseld1.00";
	return Reply(status, bytes(greeting, greeting + sizeof(greeting) - 1));
}

// The content of the login is not checked. A refusing status also gives true once it has been
// sent.
bool
TPeerConnection::AcceptLogin(uint8 status)
{
	peer_request login;
	if (!Greet() || !ReadRequest(&login) || login.command != 0)
		return false;
	return Reply(status);
}

void
TPeerConnection::Close()
{
	// Only shut down, not closed: the descriptor number stays taken until ~TScriptedPeer closes
	// it, so it cannot pass to another socket while fConnections still lists it.
	shutdown(fFd, SHUT_RDWR);
}

bool
TPeerConnection::WaitForClose(int timeoutMs)
{
	uint8 scratch[4096];
	const auto deadline = std::chrono::steady_clock::now()
		+ std::chrono::milliseconds(timeoutMs);
	while (std::chrono::steady_clock::now() < deadline) {
		// Short waits let the deadline be checked while the client is silent. Whatever the client
		// still sends is read and thrown away.
		if (!wait_readable(fFd, 50))
			continue;
		if (recv(fFd, scratch, sizeof(scratch), 0) <= 0)
			return true;
	}
	return false;
}

// ---------------------------------------------------------------------------

TScriptedPeer::TScriptedPeer(peer_script script)
	: fScript(std::move(script))
{
	fListener = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// Port 0 lets the system choose a free port, which getsockname then reports. If a step fails,
	// fPort stays 0.
	address.sin_port = 0;
	socklen_t length = sizeof(address);
	if (bind(fListener, reinterpret_cast<sockaddr*>(&address), sizeof(address))
			== 0
		&& listen(fListener, 16) == 0
		&& getsockname(fListener, reinterpret_cast<sockaddr*>(&address),
			   &length)
			== 0)
		fPort = ntohs(address.sin_port);
	fAcceptThread = std::thread([this] { AcceptLoop(); });
}

// The order matters. Once the accept thread has ended, no connection can be added; shutting the
// sockets down wakes scripts that block on them; the descriptors are closed only after every
// script has returned. A script that sleeps is waited for.
TScriptedPeer::~TScriptedPeer()
{
	fStopping = true;
	fAcceptThread.join();
	close(fListener);
	{
		std::lock_guard<std::mutex> guard(fLock);
		for (const int fd : fConnections)
			shutdown(fd, SHUT_RDWR);
	}
	for (std::thread& thread : fThreads)
		thread.join();
	for (const int fd : fConnections)
		close(fd);
}

void
TScriptedPeer::AcceptLoop()
{
	while (!fStopping) {
		// The short wait bounds how long the destructor waits for fStopping to be seen.
		if (!wait_readable(fListener, 20))
			continue;
		const int fd = accept(fListener, nullptr, nullptr);
		if (fd < 0)
			continue;
		const int on = 1;
		// Without this, small writes could be held back and merged, and the single bytes of
		// SendSlowly would not travel on their own.
		setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
		const int index = fAccepted++;
		std::lock_guard<std::mutex> guard(fLock);
		fConnections.push_back(fd);
		fThreads.emplace_back([this, fd, index] {
			TPeerConnection connection(fd, index, &fLog, &fLogLock);
			fScript(connection);
			// The client sees the end of the stream as soon as the script returns, although the
			// descriptor stays open. fEnded is raised after that, so WaitForEnded implies it.
			shutdown(fd, SHUT_WR);
			fEnded++;
		});
	}
}

bool
TScriptedPeer::WaitForEnded(int count, int timeoutMs) const
{
	const auto deadline = std::chrono::steady_clock::now()
		+ std::chrono::milliseconds(timeoutMs);
	while (fEnded.load() < count) {
		if (std::chrono::steady_clock::now() >= deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return true;
}

std::vector<peer_request>
TScriptedPeer::Requests() const
{
	// Returns a copy, so a caller can walk through it while connections go on logging.
	std::lock_guard<std::mutex> guard(fLogLock);
	return fLog;
}

std::vector<peer_request>
TScriptedPeer::Requests(uint8 command) const
{
	std::vector<peer_request> matching;
	for (const peer_request& request : Requests()) {
		if (request.command == command)
			matching.push_back(request);
	}
	return matching;
}

// ---------------------------------------------------------------------------

bytes
reply_frame(uint8 status, const bytes& payload, uint8 more, uint8 compression)
{
	// Bytes that are not set below stay zero. The payload size is not checked against any limit.
	bytes frame(kHeaderSize, 0);
	frame[0] = 0xF5;
	frame[1] = status;
	put_le32(frame.data() + 4, static_cast<uint32>(payload.size()));
	frame[8] = compression;
	frame[9] = more;
	frame.insert(frame.end(), payload.begin(), payload.end());
	return frame;
}

bytes
lzo_compress(const bytes& data)
{
	// A static local is initialised once, even when several connection threads compress at the
	// same time.
	static const int initialised = lzo_init();
	(void)initialised;
	// Room for LZO's worst case, in which data grows: 65,536 bytes need up to 65,536 + 4,096 + 67
	// = 69,699.
	bytes out(data.size() + data.size() / 16 + 64 + 3);
	std::vector<uint8> work(LZO1X_1_MEM_COMPRESS);
	lzo_uint outLength = out.size();
	lzo1x_1_compress(data.data(), data.size(), out.data(), &outLength,
		work.data());
	out.resize(outLength);
	return out;
}

// The fixed part is 40 bytes, with the name length at offset 36; the name follows without a
// terminator. An entry "one" takes 43 bytes.
bytes
listing_record(const listing_entry& entry)
{
	bytes record(40, 0);
	put_le64(record.data(), static_cast<uint64>(entry.inode));
	put_le32(record.data() + 8, entry.mode);
	put_le64(record.data() + 12, static_cast<uint64>(entry.size));
	for (int i = 0; i < 4; i++)
		put_le32(record.data() + 20 + 4 * i,
			static_cast<uint32>(entry.times[i]));
	put_le32(record.data() + 36, static_cast<uint32>(entry.name.size()));
	record.insert(record.end(), entry.name.begin(), entry.name.end());
	return record;
}

bytes
listing_payload(const std::vector<listing_entry>& entries)
{
	bytes payload;
	for (const listing_entry& entry : entries) {
		const bytes record = listing_record(entry);
		payload.insert(payload.end(), record.begin(), record.end());
	}
	return payload;
}

// ---------------------------------------------------------------------------

namespace {

void
serve_listing(TPeerConnection& connection, const fake_share& share,
	const std::string& path)
{
	const auto found = share.directories.find(path);
	if (found == share.directories.end()) {
		connection.Reply(2);
		return;
	}
	bytes block;
	for (const listing_entry& entry : found->second) {
		const bytes record = listing_record(entry);
		// Records are not split between replies. With records of 4,096 bytes, fifteen make 61,440;
		// a sixteenth would make 65,536, over the limit, so it starts the next block. An empty
		// folder gets one empty final reply.
		if (block.size() + record.size() > 0xFFFF) {
			connection.Reply(0, block, 1, share.packing);
			block.clear();
		}
		block.insert(block.end(), record.begin(), record.end());
	}
	connection.Reply(0, block, 0, share.packing);
}

void
serve_read(TPeerConnection& connection, const fake_share& share,
	const bytes* file, const bytes& request)
{
	if (file == nullptr || request.size() != 12) {
		connection.Reply(22);
		return;
	}
	const int64 position = static_cast<int64>(get_le64(request.data()));
	size_t wanted = get_le32(request.data() + 8);
	// A negative position, or one past the end, is moved to the end of the file and gives an empty
	// reply instead of an error.
	size_t offset = position < 0
		? file->size()
		: std::min<size_t>(static_cast<size_t>(position), file->size());
	if (wanted == 0) {
		connection.Reply(0);
		return;
	}
	for (;;) {
		const size_t piece = std::min<size_t>(wanted, kMaxPayload);
		const size_t available = std::min(piece, file->size() - offset);
		const bytes data(file->begin() + static_cast<long>(offset),
			file->begin() + static_cast<long>(offset + available));
		offset += available;
		wanted -= available;
		// A short piece marks the end of the file. 70,000 bytes of a larger file go out as 65,536
		// and 4,464; asking 131,072 of a file of exactly 65,536 gives one full piece and then an
		// empty final one.
		const bool last = available < piece || wanted == 0;
		connection.Reply(0, data, last ? 0 : 1, share.packing);
		if (last)
			return;
	}
}

}  // namespace

void
serve_share(TPeerConnection& connection, const fake_share& share)
{
	peer_request request;
	if (!connection.Greet() || !connection.ReadRequest(&request)
		|| request.command != 0)
		return;
	const std::string login(request.payload.begin(), request.payload.end());
	if (login != share.login) {
		connection.Reply(13);
		return;
	}
	connection.Reply(0);

	// Points into share.files, so the entry has to stay there while it is open.
	const bytes* openFile = nullptr;
	std::string openPath;
	while (connection.ReadRequest(&request, 30000)) {
		// A read carries only position and length, so its path is that of the file opened last on
		// this connection.
		const std::string target = request.command == 3
			? std::string(request.payload.begin(), request.payload.end())
			: openPath;
		if (share.answer && request.command != 4
			&& share.answer(connection, request, target))
			continue;
		switch (request.command) {
		case 3:
			serve_listing(connection, share,
				std::string(request.payload.begin(), request.payload.end()));
			break;
		case 4: {
			// The former file is let go first: after a failed open, a read gets an error and not
			// the old file's bytes. For "/run/f5" the payload is 15 bytes, with the length 7 at
			// offset 4 and the path from offset 8.
			openFile = nullptr;
			openPath.clear();
			if (request.payload.size() <= 8
				|| get_le32(request.payload.data() + 4)
					!= request.payload.size() - 8) {
				connection.Reply(22);
				break;
			}
			const std::string path(request.payload.begin() + 8,
				request.payload.end());
			const auto found = share.files.find(path);
			if (found == share.files.end()) {
				connection.Reply(2);
				break;
			}
			openFile = &found->second;
			openPath = path;
			connection.Reply(0);
			break;
		}
		case 5:
			serve_read(connection, share, openFile, request.payload);
			break;
		// Other commands get no reply, and the loop goes on to the next request.
		default:
			break;
		}
	}
}
