#include "client.h"

#include <errno.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <new>

#include "WireConstants.h"
#include "audit.h"
#include "dead_peers.h"
#include "log.h"
#include "status_text.h"

namespace {

// A reply series ends with small frames; without this they would wait for
// the peer's delayed acknowledgement.
void
disable_nagle(int fd)
{
	const int on = 1;
	setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

// A super-server hands over a socket as standard input; anything else has
// no address to tell.
std::string
standard_input_peer()
{
	sockaddr_storage address{};
	socklen_t length = sizeof(address);
	if (getpeername(STDIN_FILENO, reinterpret_cast<sockaddr*>(&address),
			&length)
		!= 0)
		return audit_peer_text(nullptr, 0);
	return audit_peer_text(reinterpret_cast<sockaddr*>(&address), length);
}

}  // namespace

TClient::TClient(int fd, const sockaddr* address, const TConfig* settings,
	const connection_transport& transport)
	: fSocket(fd),
	  fConfig(settings),
	  fInput(nullptr),
	  fOutput(-1),
	  fPeer{},
	  fTransport(transport),
	  fStarted(std::chrono::steady_clock::now()),
	  fBytesSent(0),
	  fReceiveArea(new uint8[kMaxPayload]),
	  fDecompressArea(new uint8[kMaxPayload]),
	  fSendArea(new uint8[kFrameHeaderSize + kPayloadAreaSize]),
	  fOpenFile(nullptr),
	  fBroken(false),
	  fEndError(0),
	  fIdleTimeout(0)
{
	if (fd < 0) {
		fInput = stdin;
		fOutput = STDOUT_FILENO;
		fPeerText = standard_input_peer();
		// A super-server usually hands over a socket.
		disable_nagle(STDOUT_FILENO);
		return;
	}

	if (address != nullptr)
		memcpy(&fPeer, address,
			address->sa_family == AF_INET6 ? sizeof(sockaddr_in6)
										   : sizeof(sockaddr_in));
	fPeerText = audit_peer_text(reinterpret_cast<const sockaddr*>(&fPeer),
		sizeof(fPeer));
	disable_nagle(fd);
	if (transport.tls != nullptr) {
		// Every line of the audit trail tells which port the peer used.
		fPeerText += " over TLS";
		fTls = std::make_unique<TTlsStream>(transport.tls, fd);
		fInput = fTls->OpenInput();
		if (fInput != nullptr)
			fOutput = fd;
		return;
	}
	// Requests are read through a buffered stream of their own; replies are
	// written straight to the descriptor, so unread input never stands in
	// the way of a reply.
	fInput = fdopen(fd, "rb");
	if (fInput != nullptr)
		fOutput = fd;
}

TClient::~TClient()
{
	// Before the descriptor closes: the login watch must never cut off a
	// descriptor that has been handed out again.
	fLoginTicket.Release();
	// Whatever is still queued is written before the descriptor closes.
	fSender.reset();
	close_open_file();
	if (fSocket < 0)
		return;
	if (fTls != nullptr) {
		// The TLS layer's stream leaves the socket to us.
		if (fInput != nullptr)
			fclose(fInput);
		fTls.reset();
		close(fSocket);
		return;
	}
	if (fInput != nullptr)
		fclose(fInput);
	else
		close(fSocket);
}

bool
TClient::InitCheck() const
{
	return fInput != nullptr && fOutput >= 0;
}

void
TClient::SetLoginTicket(uint64_t ticket)
{
	fLoginTicket = TLoginTicket(ticket);
}

void
TClient::SetIdleTimeout(int32_t seconds)
{
	fIdleTimeout = seconds;
}

void
TClient::close_open_file()
{
	if (fOpenFile != nullptr)
		fclose(fOpenFile);
	fOpenFile = nullptr;
}

void
TClient::start_sender()
{
	if (fSender != nullptr)
		return;
	fSender.reset(new (std::nothrow)
			TReplySender(fSendArea.get(), kFrameHeaderSize + kPayloadAreaSize,
				[this](const uint8* frame, size_t length) {
					write_all(frame, length);
				}));
	// Without a thread the replies are written directly, as before.
	if (fSender != nullptr && fSender->InitCheck() != B_OK)
		fSender.reset();
}

void
TClient::run()
{
	if (!InitCheck())
		return;
	std::string refusal;
	if (fTls != nullptr && !fTls->Accept(&refusal)) {
		fLoginTicket.Release();
		audit(audit_tls_failed_line(fPeerText, refusal));
		return;
	}
	const bool accepted = login_auth();
	fLoginTicket.Release();
	if (accepted) {
		// The login watch bounds the time before the login.
		set_idle_timeout(fSocket >= 0 ? fSocket : STDIN_FILENO, fIdleTimeout);
		send_status(kReplyOk);
		while (mainloop()) {
		}
	} else {
		send_status(kReplyLoginRefused);
	}
	// What was queued counts as sent once the sender has written it.
	fSender.reset();
	const std::chrono::duration<double> lasted =
		std::chrono::steady_clock::now() - fStarted;
	audit(audit_end_line(fPeerText, lasted.count(), fBytesSent.load(),
		connection_end_reason(fEndError.load(), fIdleTimeout)));
}

bool
TClient::mainloop()
{
	unsigned char command = 0;
	unsigned long length = 0;
	void* data = nullptr;
	const status_t result = get_command(&command, &length, &data);
	if (result != B_OK) {
		LOG.Line("get_command() error in mainloop(). (", status_text(result),
			")");
		return false;
	}

	char* const payload = static_cast<char*>(data);
	switch (command) {
	case kCommandStartNodeMonitor:
		cmd_start_nodemon(length, payload);
		break;
	case kCommandStartLiveQuery:
		cmd_start_livequery(length, payload);
		break;
	case kCommandReaddir:
		cmd_readdir(length, payload);
		break;
	case kCommandFopen:
		cmd_fopen(length, payload);
		break;
	case kCommandFread:
		cmd_fread(length, payload);
		break;
	default:
		LOG.Line("Unknown command. command = ", static_cast<unsigned>(command),
			"  data_length = ", length);
		break;
	}
	return true;
}

void
TClient::cmd_start_nodemon(unsigned long, char*)
{
}

void
TClient::cmd_start_livequery(unsigned long, char*)
{
}
