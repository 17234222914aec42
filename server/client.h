// TClient: the server side of one connection, from the greeting to the
// close. It owns the connection's descriptor, its input stream, its frame
// buffers and its open file.
#ifndef TAMSEL_SERVER_CLIENT_H
#define TAMSEL_SERVER_CLIENT_H

#include <netinet/in.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "PayloadCompression.h"
#include "String.h"
#include "SupportDefs.h"
#include "audit_lines.h"
#include "connection_transport.h"
#include "global.h"
#include "login_watch.h"
#include "reply_sender.h"
#include "tls_stream.h"

// Results of netpath_to_realpath.
enum {
	kPathInside = 0,  // the share folder itself or below it
	kPathOutside = -1,  // does not resolve, or lies outside the share
	kPathSibling = 1,  // a sibling whose name starts with the folder's name
};

class TClient {
public:
	// fd -1: the connection is the process's standard input and output, and
	// address is ignored. An IPv4 or IPv6 address.
	TClient(int fd, const sockaddr* address, const TConfig* settings,
		const connection_transport& transport = {});
	~TClient();

	TClient(const TClient&) = delete;
	TClient& operator=(const TClient&) = delete;

	// False when the connection cannot be served (its stream could not be
	// made); such a client is destroyed without being run.
	bool InitCheck() const;

	// The connection's place among those still in their login; given up
	// when the login is decided.
	void SetLoginTicket(uint64_t ticket);
	// A logged-in connection without a request for this many seconds is
	// ended; 0: never.
	void SetIdleTimeout(int32_t seconds);

	void run();
	bool mainloop();

	// Framing. Results: B_OK, B_IO_ERROR (stream ended or failed),
	// B_BAD_VALUE (malformed frame or argument).
	status_t get_command(unsigned char* command, unsigned long* length,
		void** data);
	status_t send_reply(unsigned char status, unsigned char compress,
		unsigned long length, unsigned char flag, const void* data);
	// A reply that carries nothing but its status.
	status_t send_status(unsigned char status);

	bool login_auth();
	int netpath_to_realpath(const char* netpath, BString* realpath) const;

	void cmd_start_nodemon(unsigned long length, char* data);
	void cmd_start_livequery(unsigned long length, char* data);
	void cmd_readdir(unsigned long length, char* data);
	void cmd_fopen(unsigned long length, char* data);
	void cmd_fread(unsigned long length, char* data);

private:
	bool read_exactly(void* buffer, size_t length);
	// Notes why the input stream ended, for the connection's last line.
	void note_read_failure();
	bool write_all(const void* buffer, size_t length);
	// The opened descriptor of a checked path is still inside the share:
	// the path may have changed between the check and the open.
	bool descriptor_inside_share(int fd) const;
	// Why the user may not log in to the share; nothing when they may.
	std::optional<login_refusal> check_user(const char* user,
		const char* password, const share_entry* share) const;
	// Writes the audit line of a refused login; returns false.
	bool refuse_login(const char* user, const char* share,
		login_refusal reason) const;
	void close_open_file();
	// From here on compressed replies are written by a sender thread; the
	// others wait until it has written what it holds.
	void start_sender();

	int fSocket;
	// The connection reads the settings through this alone, never through
	// the global it usually points to.
	const TConfig* fConfig;
	FILE* fInput;
	int fOutput;
	sockaddr_storage fPeer;
	const connection_transport fTransport;
	// The TLS layer of a connection on the TLS port; null on the plain one.
	std::unique_ptr<TTlsStream> fTls;
	// Who the peer is, for the audit trail.
	std::string fPeerText;
	const std::chrono::steady_clock::time_point fStarted;
	// Written by whichever thread writes replies, read at the end.
	std::atomic<uint64_t> fBytesSent;
	BString fShareFolder;
	std::unique_ptr<uint8[]> fReceiveArea;
	std::unique_ptr<uint8[]> fDecompressArea;
	std::unique_ptr<uint8[]> fSendArea;
	std::unique_ptr<TCompressWork> fCompressWork;
	FILE* fOpenFile;
	// Set by the first write that fails, from whichever thread wrote: the
	// reply series in progress and the connection end there.
	std::atomic<bool> fBroken;
	// The error of the read or write that ended the connection; 0 for an
	// orderly end.
	std::atomic<int> fEndError;
	int32_t fIdleTimeout;
	TLoginTicket fLoginTicket;
	// Made at the first fread that sends data; an idle connection has none.
	std::unique_ptr<TReplySender> fSender;
};

#endif
