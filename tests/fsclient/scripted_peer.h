// A server stand-in on 127.0.0.1 for the add-on's tests: it accepts
// connections on a free port and runs a script on each, one thread per
// connection. Scripts read requests and write replies byte for byte, so that
// tests can send exactly the frames (also broken ones) they need.
#ifndef TAMSEL_TESTS_FSCLIENT_SCRIPTED_PEER_H
#define TAMSEL_TESTS_FSCLIENT_SCRIPTED_PEER_H

#include <SupportDefs.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "free_port.h"

typedef std::vector<uint8> bytes;

struct peer_request {
	int connection;  // index of the connection, counted from 0
	uint8 command;
	bytes payload;
};

enum class reply_packing {
	raw,
	compressed
};

class TPeerConnection {
public:
	TPeerConnection(int fd, int index, std::vector<peer_request>* log,
		std::mutex* logLock);

	int Index() const { return fIndex; }

	// Reads one request frame; false on end of stream, a broken frame or
	// when nothing came within the time-out.
	bool ReadRequest(peer_request* request, int timeoutMs = 5000);
	bool Reply(uint8 status, const bytes& payload = {}, uint8 more = 0,
		reply_packing packing = reply_packing::raw);
	bool SendRaw(const bytes& data);
	// Each byte on its own, with a pause in between.
	bool SendSlowly(const bytes& data, int pauseMs);

	bool Greet(uint8 status = 0);
	// Greeting, the login request and its reply; false when the request was
	// not a login.
	bool AcceptLogin(uint8 status = 0);
	// Ends the connection in both directions.
	void Close();
	// Waits (bounded) until the client closes the connection.
	bool WaitForClose(int timeoutMs = 5000);

private:
	bool ReadExactly(uint8* buffer, size_t length, int timeoutMs);

	int fFd;
	int fIndex;
	std::vector<peer_request>* fLog;
	std::mutex* fLogLock;
};

typedef std::function<void(TPeerConnection& connection)> peer_script;

class TScriptedPeer {
public:
	explicit TScriptedPeer(peer_script script);
	~TScriptedPeer();

	TScriptedPeer(const TScriptedPeer&) = delete;
	TScriptedPeer& operator=(const TScriptedPeer&) = delete;

	uint16 Port() const { return fPort; }
	int CountConnections() const { return fAccepted.load(); }
	// Waits (bounded) until at least count scripts have returned.
	bool WaitForEnded(int count, int timeoutMs) const;
	std::vector<peer_request> Requests() const;
	// The requests with one command code, in the order they came.
	std::vector<peer_request> Requests(uint8 command) const;

private:
	void AcceptLoop();

	peer_script fScript;
	int fListener = -1;
	uint16 fPort = 0;
	std::atomic<bool> fStopping{false};
	std::atomic<int> fAccepted{0};
	std::atomic<int> fEnded{0};
	std::thread fAcceptThread;
	mutable std::mutex fLock;
	std::vector<std::thread> fThreads;
	std::vector<int> fConnections;
	mutable std::mutex fLogLock;
	std::vector<peer_request> fLog;
};

// ---------------------------------------------------------------------------
// Frames and records, built byte for byte.

bytes reply_frame(uint8 status, const bytes& payload, uint8 more = 0,
	uint8 compression = 0);
bytes lzo_compress(const bytes& data);

struct listing_entry {
	int64 inode;
	uint32 mode;
	int64 size;
	std::string name;
	int32 times[4] = {100, 200, 300, 400};  // access, modify, change, create
};

bytes listing_record(const listing_entry& entry);
bytes listing_payload(const std::vector<listing_entry>& entries);

// ---------------------------------------------------------------------------
// A share served the way the real server serves it: login, listings and
// file reads in pieces of 64 KiB. Directories and files are keyed by their
// path inside the share ("/", "/docs", "/docs/a.txt").
struct fake_share {
	std::string login = "user@secret@share";
	std::map<std::string, std::vector<listing_entry>> directories;
	std::map<std::string, bytes> files;
	reply_packing packing = reply_packing::raw;
	// Answers a request in its own way instead of the share: a listing
	// request with its path, a read request with the path of the open file.
	// Returns false to let the share answer.
	std::function<bool(TPeerConnection& connection, const peer_request& request,
		const std::string& path)>
		answer;
};

// Serves one connection from the share until the client closes it.
void serve_share(TPeerConnection& connection, const fake_share& share);

#endif
