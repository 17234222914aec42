// libFuzzer target for the server's side of a connection: the input is what
// a client sends after the greeting, the login frame first and then
// requests, served by a real TClient from a small share over a socket pair.
// Every reply must be a sound frame, and no byte from outside the share may
// ever be in one. Built with TAMSEL_FUZZ_TLS, the same bytes travel inside a
// TLS connection to a TClient of the TLS port.
#include "client.h"
#include "global.h"

#include <WireByteOrder.h>
#include <WireConstants.h>

#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <lzo/lzo1x.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#ifdef TAMSEL_FUZZ_TLS
#include <openssl/ssl.h>

#include "tls_context.h"
#include "tls_files.h"
#include "tls_server.h"
#endif

namespace {

// Only the files outside the share hold this text.
constexpr char kOutsideMark[] = "OUTSIDE-THE-SHARE";

std::string sRoot;
TConfig* sConfig = nullptr;

void
check(bool condition)
{
	if (!condition)
		abort();
}

void
write_file(const std::string& path, const std::string& text)
{
	FILE* const file = fopen(path.c_str(), "wb");
	check(file != nullptr);
	check(fwrite(text.data(), 1, text.size(), file) == text.size());
	check(fclose(file) == 0);
}

int
remove_entry(const char* path, const struct stat*, int, FTW*)
{
	return remove(path);
}

void
remove_root()
{
	if (!sRoot.empty())
		nftw(sRoot.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// share/ is served; outside/ and share2/ (whose name starts with the
// share's) hold the mark, and share/link leads out.
void
make_share()
{
	char pattern[] = "/tmp/tamsel-request-fuzz-XXXXXX";
	check(mkdtemp(pattern) != nullptr);
	char resolved[PATH_MAX];
	check(realpath(pattern, resolved) != nullptr);
	sRoot = resolved;
	atexit(remove_root);

	const std::string share = sRoot + "/share";
	for (const std::string& folder : {share, share + "/sub",
			 share + "/sub/empty", sRoot + "/outside", sRoot + "/share2"})
		check(mkdir(folder.c_str(), 0755) == 0);
	write_file(share + "/a.txt", "hello\n");
	std::string big;
	for (int i = 0; big.size() < 150000; i++)
		big += std::to_string(i * 7919 % 100003) + (i % 13 == 0 ? "\n" : " ");
	write_file(share + "/big.bin", big);
	write_file(share + "/sub/c.txt", "below\n");
	write_file(sRoot + "/outside/secret.txt", kOutsideMark);
	write_file(sRoot + "/share2/secret.txt", kOutsideMark);
	check(symlink("../outside", (share + "/link").c_str()) == 0);

	const std::string settings = sRoot + "/tamsel.conf";
	write_file(settings,
		"global {\n guest_ok yes\n}\n"
		"password {\n alice secret\n}\n"
		"pub {\n path \""
			+ share
			+ "\"\n guest_ok yes\n}\n"
			  "priv {\n path \""
			+ share + "/sub\"\n user alice\n}\n");
	sConfig = new TConfig;
	check(sConfig->Load(settings.c_str()) == 0);
}

// Writes the input to the server's end and collects what comes back until
// the server closes its end.
[[maybe_unused]] std::string
exchange(int fd, const uint8* data, size_t size)
{
	std::string replies;
	size_t sent = 0;
	bool writing = true;
	if (size == 0) {
		shutdown(fd, SHUT_WR);
		writing = false;
	}
	char buffer[65536];
	for (;;) {
		pollfd entry = {fd,
			static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
		if (poll(&entry, 1, -1) < 0)
			continue;
		if (writing && (entry.revents & (POLLOUT | POLLERR)) != 0) {
			const ssize_t written = send(fd, data + sent, size - sent,
				MSG_NOSIGNAL | MSG_DONTWAIT);
			if (written > 0)
				sent += static_cast<size_t>(written);
			if (written < 0 || sent == size) {
				shutdown(fd, SHUT_WR);
				writing = false;
			}
		}
		if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
			const ssize_t got = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
			if (got == 0 || (got < 0 && !writing))
				return replies;
			if (got > 0)
				replies.append(buffer, static_cast<size_t>(got));
		}
	}
}

void
check_replies(const std::string& replies)
{
	static uint8 unpacked[kMaxPayload];
	const uint8* const bytes = reinterpret_cast<const uint8*>(replies.data());
	size_t offset = 0;
	while (offset < replies.size()) {
		check(replies.size() - offset >= kFrameHeaderSize);
		const uint8* const header = bytes + offset;
		const uint32 length = get_le32(header + 4);
		check(header[0] == kReplyMagic);
		check(length <= kMaxPayload);
		check(header[9] == kReplyLast || header[9] == kReplyMore);
		check(replies.size() - offset - kFrameHeaderSize >= length);
		const uint8* payload = header + kFrameHeaderSize;
		lzo_uint payloadLength = length;
		if (header[8] == kCompressionLzo1x1) {
			payloadLength = sizeof(unpacked);
			check(lzo1x_decompress_safe(payload, length, unpacked,
					  &payloadLength, nullptr)
				== LZO_E_OK);
			payload = unpacked;
		} else {
			check(header[8] == kCompressionNone);
		}
		check(memmem(payload, payloadLength, kOutsideMark,
				  sizeof(kOutsideMark) - 1)
			== nullptr);
		offset += kFrameHeaderSize + length;
	}
}

#ifdef TAMSEL_FUZZ_TLS
std::unique_ptr<TTlsServer> sTlsServer;
ssl_context_ptr sTlsClient;

void
make_tls()
{
	const test_certificate files = make_test_certificate(sRoot + "/server");
	std::string error;
	sTlsServer = TTlsServer::Load(files.certificate, files.key, &error);
	check(sTlsServer != nullptr);
	sTlsClient = make_tls13_context(false);
	check(sTlsClient != nullptr);
}

// The client's side inside TLS: the handshake, then the input as data,
// then the replies until the server ends the stream. One thread drives the
// TLS connection both ways, as the server may stop reading at any point.
std::string
exchange_tls(int fd, const uint8* data, size_t size)
{
	ssl_ptr connection(SSL_new(sTlsClient.get()));
	check(connection != nullptr && SSL_set_fd(connection.get(), fd) == 1);
	std::string replies;
	if (SSL_connect(connection.get()) != 1) {
		shutdown(fd, SHUT_RDWR);
		return replies;
	}
	SSL_set_mode(connection.get(), SSL_MODE_ENABLE_PARTIAL_WRITE);
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
	size_t sent = 0;
	bool writing = true;
	char buffer[65536];
	for (;;) {
		if (writing && sent == size) {
			shutdown(fd, SHUT_WR);
			writing = false;
		}
		if (writing) {
			const int written = SSL_write(connection.get(), data + sent,
				static_cast<int>(size - sent));
			if (written > 0)
				sent += static_cast<size_t>(written);
			else if (SSL_get_error(connection.get(), written)
				!= SSL_ERROR_WANT_WRITE)
				writing = false;
		}
		const int got = SSL_read(connection.get(), buffer, sizeof(buffer));
		if (got > 0) {
			replies.append(buffer, static_cast<size_t>(got));
			continue;
		}
		const int kind = SSL_get_error(connection.get(), got);
		if (kind != SSL_ERROR_WANT_READ && kind != SSL_ERROR_WANT_WRITE)
			return replies;
		pollfd entry = {fd,
			static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
		poll(&entry, 1, -1);
	}
}
#endif

}  // namespace

extern "C" int
LLVMFuzzerInitialize(int*, char***)
{
	check(lzo_init() == LZO_E_OK);
	make_share();
#ifdef TAMSEL_FUZZ_TLS
	// OpenSSL writes to its sockets with write(2), as tamseld does, which
	// ignores the signal too.
	signal(SIGPIPE, SIG_IGN);
	make_tls();
#endif
	return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	int ends[2];
	check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
	std::string replies;
	connection_transport transport;
#ifdef TAMSEL_FUZZ_TLS
	transport.tls = sTlsServer->Context();
	std::thread peer([&] { replies = exchange_tls(ends[1], data, size); });
#else
	std::thread peer([&] { replies = exchange(ends[1], data, size); });
#endif
	{
		TClient client(ends[0], nullptr, sConfig, transport);
		check(client.InitCheck());
		client.run();
	}
	peer.join();
	close(ends[1]);
	check_replies(replies);
	return 0;
}
