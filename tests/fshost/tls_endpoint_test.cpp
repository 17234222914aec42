// The TLS layer's waits: decrypted bytes count without the socket, a
// handshake waits for its server, and every wait ends at the unmount.
#include "tcp_endpoint.h"
#include "tls_client.h"
#include "tls_endpoint.h"
#include "tls_files.h"

#include <OS.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

using namespace fshost;

namespace {

// A loopback connection: the client's socket, and the server's accepted one.
struct loopback_pair {
	int client = -1;
	int server = -1;

	loopback_pair()
	{
		const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t length = sizeof(address);
		bind(listener, reinterpret_cast<sockaddr*>(&address), length);
		listen(listener, 1);
		getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
		client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		// Completed from the backlog, so one thread can connect first and accept afterwards.
		connect(client, reinterpret_cast<sockaddr*>(&address), length);
		server = accept(listener, nullptr, nullptr);
		close(listener);
	}

	~loopback_pair()
	{
		// The tests declare the pair before the endpoint that uses its client socket, so the
		// endpoint is destroyed first.
		close(client);
		close(server);
	}
};

class TlsEndpointTest : public testing::Test {
protected:
	void SetUp() override
	{
		char folder[] = "/tmp/tls-endpoint-XXXXXX";
		ASSERT_NE(mkdtemp(folder), nullptr);
		fFolder = folder;
		const test_certificate files = make_test_certificate(
			fFolder + "/server");
		fServerContext = make_tls13_context(true);
		ASSERT_NE(fServerContext, nullptr);
		ASSERT_EQ(SSL_CTX_use_certificate_file(fServerContext.get(),
					  files.certificate.c_str(), SSL_FILETYPE_PEM),
			1);
		ASSERT_EQ(SSL_CTX_use_PrivateKey_file(fServerContext.get(),
					  files.key.c_str(), SSL_FILETYPE_PEM),
			1);
		std::string error;
		fClient = TTlsClient::Make({"127.0.0.1", "", ""}, &error);
		ASSERT_NE(fClient, nullptr) << error;
	}

	void TearDown() override
	{
		// A failed assertion can leave a test before its own resume. Without this the cancellation
		// would carry over into the tests after it.
		resume_endpoint_waits();
		std::filesystem::remove_all(fFolder);
	}

	// The server's side of a handshake over fd; blocking.
	ssl_ptr Accept(int fd)
	{
		ssl_ptr connection(SSL_new(fServerContext.get()));
		// The connection does not take over the descriptor, so the pair still closes it.
		SSL_set_fd(connection.get(), fd);
		EXPECT_EQ(SSL_accept(connection.get()), 1);
		return connection;
	}

	std::string fFolder;
	ssl_context_ptr fServerContext;
	std::unique_ptr<TTlsClient> fClient;
};

}  // namespace

TEST_F(TlsEndpointTest, BytesDecryptedAlreadyAreReadableWithoutTheSocket)
{
	loopback_pair pair;
	TTlsEndpoint endpoint(pair.client, fClient.get());
	std::thread server([&] {
		ssl_ptr connection = Accept(pair.server);
		EXPECT_EQ(SSL_write(connection.get(), "abcdef", 6), 6);
		char end;
		SSL_read(connection.get(), &end, 1);  // until the client goes
	});
	// The server starts only after the endpoint was built, so the handshake takes place within
	// this wait.
	ASSERT_GT(endpoint.WaitReadable(5000000), 0);
	char got[2];
	// Taking two bytes decrypts the whole record of six, which leaves four.
	ASSERT_EQ(endpoint.Receive(got, sizeof(got)), 2);
	// The rest of the record is in OpenSSL's buffer, none on the socket.
	EXPECT_EQ(endpoint.Readable(), 4);
	const bigtime_t start = system_time();
	// A wait that asked only the socket would find nothing there and use up its five seconds. The
	// limit of one second rules that out.
	EXPECT_EQ(endpoint.WaitReadable(5000000), 4);
	EXPECT_LT(system_time() - start, 1000000);
	char rest[4];
	EXPECT_EQ(endpoint.Receive(rest, sizeof(rest)), 4);
	EXPECT_EQ(std::string(rest, 4), "cdef");
	// Ends the server's last SSL_read; without it the join would not return.
	shutdown(pair.client, SHUT_RDWR);
	server.join();
}

TEST_F(TlsEndpointTest, AWaitEndsAtTheTimeOutOrAtTheUnmount)
{
	struct stage {
		const char* name;
		bool handshakeDone;  // else the server never answers the hello
		bool cancel;
	};
	const stage stages[] = {
		{"handshake, time-out", false, false},
		{"handshake, unmount", false, true},
		{"silent server, time-out", true, false},
		{"silent server, unmount", true, true},
	};
	for (const stage& each : stages) {
		SCOPED_TRACE(each.name);
		loopback_pair pair;
		TTlsEndpoint endpoint(pair.client, fClient.get());
		// Declared outside the thread, so the server's connection stays open but silent during the
		// wait.
		ssl_ptr serverSide;
		if (each.handshakeDone) {
			std::thread server([&] { serverSide = Accept(pair.server); });
			// Sending drives the client's half of the handshake while the thread does the
			// server's.
			ASSERT_EQ(endpoint.Send("x", 1), 1);
			server.join();
		}
		std::thread canceller([&] {
			if (each.cancel) {
				usleep(50000);
				cancel_endpoint_waits();
			}
		});
		// With a cancel the limit is 20 seconds, far beyond the 5 allowed below, so the two
		// endings cannot be confused. Without one, the full 200 ms must pass.
		const bigtime_t timeout = each.cancel ? 20000000 : 200000;
		const bigtime_t start = system_time();
		EXPECT_EQ(endpoint.WaitReadable(timeout), 0);
		const bigtime_t waited = system_time() - start;
		canceller.join();
		if (each.cancel)
			EXPECT_LT(waited, 5000000);
		else
			EXPECT_GE(waited, timeout);
		// The cancellation stays in force until it is lifted and would end the next stage's wait
		// at once.
		resume_endpoint_waits();
	}
}
