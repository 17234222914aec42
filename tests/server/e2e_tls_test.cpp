// The TLS port of the real server: the unchanged protocol inside TLS 1.3,
// nothing older, the plain port for guests only, listeners handed over by
// name, IPv6 peers, --fingerprint and the check of the TLS files, and bytes
// at the TLS port that are no TLS.
#include <arpa/inet.h>
#include <errno.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "relay.h"
#include "server_harness.h"
#include "test_client.h"
#include "tls_context.h"
#include "tls_files.h"
#include "tls_fingerprint.h"

namespace {

// Starts the server with a certificate made for the test and checks what clients, the audit trail
// and the exit code show. TTestClient speaks the bare protocol; to reach the TLS port it connects
// to a TRelay, which wraps the bytes in TLS towards the server. Tests of broken handshakes connect
// to that port directly. TlsServerTest prepares the folder and certificate but starts no server,
// since the arguments differ from test to test. Audit lines are polled for, as the server writes
// them while the test runs on.
const char* const kSocketActivate = "/usr/bin/systemd-socket-activate";

// Both shares lead to the same folder, so a guest on `pub` and alice on `members` read the same
// file. LOGFILE is a placeholder: tests that write the settings file themselves replace it with a
// real path, while Start is given the text as it is.
std::string
settings(const std::string& share)
{
	return "global {\n  logfile LOGFILE\n  guest_ok yes\n}\n"
		   "password {\n  alice secret\n}\n"
		   "pub { path "
		+ share + "\n guest_ok yes\n}\nmembers { path " + share
		+ "\n user alice\n}\n";
}

// If the certificate cannot be read, the error text comes back instead, so a comparison fails with
// the reason in its message.
std::string
fingerprint_of(const std::string& certificate)
{
	std::string error;
	const x509_ptr parsed = read_certificate(certificate, &error);
	return parsed ? certificate_fingerprint(parsed.get()) : error;
}

// Looks for the text anywhere in a line and reads the trail again until it turns up or the wait
// runs out. Lines from earlier in the server's run count too, so the text must be specific enough
// to tell the event apart.
bool
audit_has(const TServer& server, const std::string& text)
{
	return wait_until([&] {
		for (const std::string& line : server.AuditLines()) {
			if (line.find(text) != std::string::npos)
				return true;
		}
		return false;
	});
}

// A connection to the port of ::1, or -1 where the machine has no IPv6.
int
connect_ipv6_loopback(int port)
{
	// Close-on-exec keeps the descriptor out of programs the test starts later; a copy there would
	// hold the connection open. On success the caller owns the descriptor.
	const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in6 address{};
	address.sin6_family = AF_INET6;
	address.sin6_port = htons(static_cast<uint16_t>(port));
	address.sin6_addr = in6addr_loopback;
	if (fd < 0
		|| connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address))
			!= 0) {
		if (fd >= 0)
			close(fd);
		return -1;
	}
	return fd;
}

// Binds to port 0 of ::1, which takes some free port and needs no server. It fails where the
// kernel has no IPv6 or the loopback lacks that address.
bool
has_ipv6_loopback()
{
	const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in6 address{};
	address.sin6_family = AF_INET6;
	address.sin6_addr = in6addr_loopback;
	const bool bound = fd >= 0
		&& bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address))
			== 0;
	if (fd >= 0)
		close(fd);
	return bound;
}

// The names of the process's threads.
std::vector<std::string>
thread_names(pid_t pid)
{
	std::vector<std::string> names;
	const std::string folder = "/proc/" + std::to_string(pid) + "/task";
	DIR* tasks = opendir(folder.c_str());
	// If the process is gone the folder does not open, the loop is passed over, and the result is
	// empty.
	while (tasks != nullptr) {
		const dirent* entry = readdir(tasks);
		if (entry == nullptr)
			break;
		std::ifstream comm(folder + "/" + entry->d_name + "/comm");
		std::string name;
		// A thread may end after its folder was listed. Its file can then not be read, and it adds
		// no name.
		if (std::getline(comm, name))
			names.push_back(name);
	}
	if (tasks != nullptr)
		closedir(tasks);
	return names;
}

// The server ends the stream within the time; what it sends before (a TLS
// alert) does not matter.
bool
ends_within(int fd, int timeoutMs)
{
	return wait_until(
		[&] {
			char buffer[4096];
			// The call does not block, so the time limit stays with wait_until. With nothing to
			// read it gives -1 and EAGAIN, which counts as not ended yet; data is thrown away and
			// the next round looks again.
			const ssize_t got = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
			// A reset counts as an end too: TCP sends one when a socket is closed while received
			// bytes are still unread, as may happen with input that is no handshake.
			return got == 0 || (got < 0 && errno == ECONNRESET);
		},
		timeoutMs);
}

class TlsServerTest : public testing::Test {
protected:
	void SetUp() override
	{
		make_dir(fFolder / "share");
		write_file(fFolder / "share/f", "inside TLS");
		fFiles = make_test_certificate(fFolder / "server");
	}

	// Picks a new port at each call and notes it in fTlsPort. Call it before the port is used for
	// a relay or client, and once per server, or the noted port no longer belongs to the running
	// one.
	std::vector<std::string> TlsArguments()
	{
		fTlsPort = free_port();
		return {"--tls-certificate", fFiles.certificate, "--tls-key",
			fFiles.key, "--tls-port", std::to_string(fTlsPort)};
	}

	std::string Share() { return fFolder / "share"; }

	// A test's server is a local variable and is gone before this folder, which holds the share
	// and the certificate's files.
	TTempDir fFolder;
	test_certificate fFiles;
	// Stays 0 until TlsArguments or the test itself sets it.
	int fTlsPort = 0;
};

TEST_F(TlsServerTest, TlsPortSpeaksTheSameProtocolInsideTls13)
{
	TServer server;
	ASSERT_TRUE(server.Start(settings(Share()), TlsArguments()));
	// The path is client, relay.Port(), TLS, fTlsPort. The server therefore sees the relay as its
	// peer, also at 127.0.0.1.
	TRelay relay(static_cast<uint16_t>(fTlsPort), TRelay::mode::tls_client);
	for (const char* login : {"@@pub", "alice@secret@members"}) {
		TTestClient client;
		ASSERT_TRUE(client.Connect(relay.Port()));
		ASSERT_EQ(client.Login(login), 0) << login;
		ASSERT_EQ(client.Fopen("/f"), 0);
		EXPECT_EQ(client.Fread(0, 100).at(0).payload, "inside TLS");
	}
	EXPECT_TRUE(audit_has(server,
		"login accepted: user \"alice\" share \"members\" from 127.0.0.1 "
		"port "));
	EXPECT_TRUE(audit_has(server, " over TLS"));
	EXPECT_TRUE(audit_has(server,
		"listening on 127.0.0.1 port " + std::to_string(server.Port())
			+ ", 127.0.0.1 port " + std::to_string(fTlsPort) + " (TLS)"));

	// Nothing older than TLS 1.3 gets a handshake.
	const run_result old = run_shell("openssl s_client -tls1_2 -connect "
									 "127.0.0.1:"
		+ std::to_string(fTlsPort) + " </dev/null");
	// The exit code alone would not tell who gave up; the audit line below shows that the attempt
	// reached the server and failed in the handshake there.
	EXPECT_NE(old.code, 0);
	EXPECT_TRUE(audit_has(server, "TLS handshake failed: from 127.0.0.1"));
	EXPECT_EQ(server.Stop(), 0);
}

TEST_F(TlsServerTest, BytesThatAreNoTlsEndTheConnectionAndNothingElse)
{
	TServer server;
	std::vector<std::string> arguments = TlsArguments();
	// Two seconds for a login, which also limit the handshake. The stalled client further down
	// relies on this.
	arguments.insert(arguments.end(), {"--login-grace", "2"});
	ASSERT_TRUE(server.Start(settings(Share()), arguments));
	// A plain client waits for a greeting that does not come; what it sends
	// is no handshake, and the server closes.
	TTestClient plain;
	ASSERT_TRUE(plain.Connect(fTlsPort));
	// In TLS the client speaks first, so the server stays silent here, whereas on the plain port a
	// greeting would come.
	EXPECT_TRUE(plain.NothingArrives(300));
	ASSERT_TRUE(plain.SendRequest(0, login_text("", "", "pub")));
	EXPECT_TRUE(ends_within(plain.Fd(), 5000));

	// Random bytes, some behind the header of a TLS handshake record, then
	// the end of the stream.
	for (unsigned seed = 1; seed <= 40; seed++) {
		// The lengths run between 1 and 3000: seed 1 gives 98 bytes, seed 30 gives 2911, and seed
		// 31 starts again at 8, as 3007 % 3000 is 7. The seed also fixes the contents, so a
		// failure can be repeated.
		std::string bytes = random_bytes(1 + seed * 97 % 3000, seed);
		// Even seeds get the three leading bytes, so the random bytes behind them are taken as the
		// record's length and contents and the input gets further into the TLS code.
		if (seed % 2 == 0)
			bytes = std::string("\x16\x03\x01", 3) + bytes;
		TTestClient noise;
		ASSERT_TRUE(noise.Connect(fTlsPort));
		noise.SendRaw(bytes);
		// Closes the sending side alone: the server sees the end of the input, and the test can
		// still receive how the server ends the stream.
		shutdown(noise.Fd(), SHUT_WR);
		EXPECT_TRUE(ends_within(noise.Fd(), 5000)) << "seed " << seed;
	}
	// A handshake that stops half-way is cut off with the login's time.
	TTestClient stalled;
	ASSERT_TRUE(stalled.Connect(fTlsPort));
	// The header announces 0x0200, that is 512 bytes, and none follow. The sending side stays
	// open, so the server has no end of input to react to. The explicit length 5 is needed because
	// the last byte is zero, where a plain C string would stop.
	stalled.SendRaw(std::string("\x16\x03\x01\x02\x00", 5));
	EXPECT_TRUE(ends_within(stalled.Fd(), 10000));
	// After the failed handshakes a normal login has to work on the same server.
	TRelay relay(static_cast<uint16_t>(fTlsPort), TRelay::mode::tls_client);
	TTestClient client;
	ASSERT_TRUE(client.Connect(relay.Port()));
	EXPECT_EQ(client.Login("@@pub"), 0);
	EXPECT_EQ(server.Stop(), 0);
}

TEST_F(TlsServerTest, PlainPortForGuestsOnlyRefusesPasswords)
{
	TServer server;
	std::vector<std::string> arguments = TlsArguments();
	arguments.insert(arguments.end(), {"--plain-logins", "guests"});
	ASSERT_TRUE(server.Start(settings(Share()), arguments));

	TTestClient withPassword;
	ASSERT_TRUE(withPassword.Connect(server.Port()));
	// The password is the right one, so the refusal is owed to the plain port. The same login
	// succeeds over TLS at the end of the test.
	EXPECT_EQ(withPassword.Login("alice@secret@members"), 13);
	EXPECT_TRUE(audit_has(server,
		"login refused: user \"alice\" share \"members\" from 127.0.0.1 port"));
	EXPECT_TRUE(audit_has(server, "a password on the plain port"));

	TTestClient guest;
	ASSERT_TRUE(guest.Connect(server.Port()));
	EXPECT_EQ(guest.Login("@@pub"), 0);

	TRelay relay(static_cast<uint16_t>(fTlsPort), TRelay::mode::tls_client);
	TTestClient overTls;
	ASSERT_TRUE(overTls.Connect(relay.Port()));
	EXPECT_EQ(overTls.Login("alice@secret@members"), 0);
}

TEST_F(TlsServerTest, IdleTimeoutEndsATlsConnectionToo)
{
	TServer server;
	std::vector<std::string> arguments = TlsArguments();
	arguments.insert(arguments.end(), {"--idle-timeout", "1"});
	ASSERT_TRUE(server.Start(settings(Share()), arguments));
	TRelay relay(static_cast<uint16_t>(fTlsPort), TRelay::mode::tls_client);
	TTestClient client;
	ASSERT_TRUE(client.Connect(relay.Port()));
	ASSERT_EQ(client.Login("@@pub"), 0);
	// The client's socket ends at the relay, so the end of the server's TLS connection reaches it
	// by way of the relay.
	EXPECT_TRUE(ends_within(client.Fd(), 10000));
	// The trail gives the length of the connection between these two texts; it varies, so they are
	// looked for separately.
	EXPECT_TRUE(audit_has(server, "over TLS after"));
	EXPECT_TRUE(audit_has(server, ": no request for 1 s"));
}

TEST_F(TlsServerTest, PlainPortNoneLeavesTheTlsPortOnly)
{
	TServer server;
	std::vector<std::string> arguments = TlsArguments();
	const int plainPort = free_port();
	// --port is given although the plain port is off: it names a port that the test can then find
	// closed.
	arguments.insert(arguments.end(),
		{"--plain-port", "none", "--port", std::to_string(plainPort),
			"--config", server.ConfigPath(), "--address", "127.0.0.1",
			"--audit-log", server.AuditPath()});
	write_file(server.ConfigPath(),
		replace_all(settings(Share()), "LOGFILE", server.LogPath()));
	ASSERT_TRUE(server.Spawn(arguments));
	TRelay relay(static_cast<uint16_t>(fTlsPort), TRelay::mode::tls_client);
	TTestClient client;
	// Spawn is used without a wait for readiness, so connecting and logging in are repeated until
	// the server answers.
	ASSERT_TRUE(wait_until([&] {
		return client.Connect(relay.Port()) && client.Login("@@pub") == 0;
	}));
	TTestClient plain;
	// The login over TLS has shown that the server is up, so a failed connect means a closed port
	// and not a server still starting.
	EXPECT_FALSE(plain.Connect(plainPort));
	EXPECT_EQ(server.Stop(), 0);

	// Without TLS nothing would be left to listen on.
	TServer refused;
	ASSERT_TRUE(refused.Spawn(
		{"--plain-port", "none", "--config", server.ConfigPath()}));
	// The same exit code as for other wrong command lines. No TLS files are named, and with the
	// plain port off there is no port left.
	EXPECT_EQ(refused.Wait(), 2);
}

TEST_F(TlsServerTest, SystemdHandsOverBothSocketsByName)
{
	TServer server;
	write_file(server.ConfigPath(),
		replace_all(settings(Share()), "LOGFILE", server.LogPath()));
	const int plainPort = free_port();
	fTlsPort = free_port();
	// systemd-socket-activate opens both ports itself and starts the server at the first
	// connection, handing over the open sockets. The names in --fdname go with the -l options in
	// order, so "plain" is the first port and "tls" the second; swapping one pair without the
	// other would expect TLS on the wrong port.
	ASSERT_TRUE(server.SpawnProgram(kSocketActivate,
		{"-l", "127.0.0.1:" + std::to_string(plainPort), "-l",
			"127.0.0.1:" + std::to_string(fTlsPort), "--fdname=plain:tls",
			TAMSELD_PATH, "--config", server.ConfigPath(), "--tls-certificate",
			fFiles.certificate, "--tls-key", fFiles.key, "--audit-log",
			server.AuditPath()}));
	TTestClient plain;
	ASSERT_TRUE(wait_until(
		[&] { return plain.Connect(plainPort) && plain.Login("@@pub") == 0; }));
	TRelay relay(static_cast<uint16_t>(fTlsPort), TRelay::mode::tls_client);
	TTestClient overTls;
	ASSERT_TRUE(overTls.Connect(relay.Port()));
	EXPECT_EQ(overTls.Login("@@pub"), 0);
	EXPECT_TRUE(audit_has(server, std::to_string(fTlsPort) + " (TLS)"));
	EXPECT_EQ(server.Stop(), 0);
}

TEST_F(TlsServerTest, IPv6PeersAreServedNamedAndAudited)
{
	if (!has_ipv6_loopback())
		GTEST_SKIP() << "no IPv6 loopback here";
	// The first round listens on ::1 alone, the second gives no --address and tests the default.
	for (const char* address : {"::1", ""}) {
		TServer server;
		write_file(server.ConfigPath(),
			replace_all(settings(Share()), "LOGFILE", server.LogPath()));
		// The default covers more than the loopback address, so its port has to be free on the
		// other addresses as well.
		const int port = address[0] == '\0' ? free_port_everywhere()
											: free_port();
		std::vector<std::string> arguments = {"--config", server.ConfigPath(),
			"--port", std::to_string(port), "--audit-log", server.AuditPath()};
		if (address[0] != '\0')
			arguments.insert(arguments.end(), {"--address", address});
		ASSERT_TRUE(server.Spawn(arguments));
		int fd = -1;
		// The connection that succeeds is kept: `fd` leaves the lambda by reference and becomes
		// the client's connection. Failed attempts have closed their socket already.
		ASSERT_TRUE(wait_until([&] {
			fd = connect_ipv6_loopback(port);
			return fd >= 0;
		}));
		TTestClient client(fd);
		ASSERT_EQ(client.Login("@@pub"), 0) << address;
		EXPECT_TRUE(audit_has(server,
			"login accepted: guest share \"pub\" "
			"from ::1 port"));
		const std::vector<std::string> names = thread_names(server.Pid());
		EXPECT_NE(std::find(names.begin(), names.end(), "::1"), names.end());
		// The default listens on IPv4 addresses as well, and tells such a
		// peer by its IPv4 address.
		TTestClient four;
		if (address[0] == '\0') {
			ASSERT_TRUE(four.Connect(port));
			EXPECT_EQ(four.Login("@@pub"), 0);
			EXPECT_TRUE(audit_has(server, "from 127.0.0.1 port"));
		} else {
			// A server bound to ::1 alone must not answer on 127.0.0.1.
			EXPECT_FALSE(four.Connect(port));
		}
		EXPECT_EQ(server.Stop(), 0);
	}
}

TEST_F(TlsServerTest, FingerprintIsPrintedAsClientsShowIt)
{
	const run_result printed = run_shell(std::string(TAMSELD_PATH)
		+ " --fingerprint --tls-certificate " + fFiles.certificate);
	EXPECT_EQ(printed.code, 0);
	// The expected value is computed from the same file through certificate_fingerprint, so the
	// test holds for a newly made certificate.
	EXPECT_EQ(printed.out, fingerprint_of(fFiles.certificate) + "\n");

	const run_result missing = run_shell(std::string(TAMSELD_PATH)
		+ " --fingerprint --tls-certificate " + (fFolder / "none.crt"));
	EXPECT_EQ(missing.code, 1);
	EXPECT_NE(missing.err.find("none.crt"), std::string::npos);
}

TEST_F(TlsServerTest, CheckReportsTheTlsFiles)
{
	write_file(fFolder / "tamsel.conf",
		replace_all(settings(Share()), "LOGFILE", fFolder / "log"));
	// The times are offsets from now in seconds: valid from two hours ago until one hour ago. The
	// certificate has expired whenever the test runs.
	certificate_request expired;
	expired.valid_from_seconds = -7200;
	expired.valid_to_seconds = -3600;
	const test_certificate old = make_test_certificate(fFolder / "old",
		expired);
	const test_certificate other = make_test_certificate(fFolder / "other");
	write_file(fFolder / "garbage.key", "not a key\n");
	// A key that is foreign, malformed or missing fails the check with 1. An expired certificate
	// is reported on standard error, but the check still gives 0.
	struct {
		std::string certificate;
		std::string key;
		int code;
		std::string said;
	} const cases[] = {
		{fFiles.certificate, fFiles.key, 0, ""},
		{fFiles.certificate, other.key, 1,
			"does not belong to the certificate"},
		{fFiles.certificate, fFolder / "garbage.key", 1, "no PEM private key"},
		{fFiles.certificate, fFolder / "missing.key", 1,
			"cannot read the private key"},
		{old.certificate, old.key, 0, "the certificate expired on"},
	};
	for (const auto& c : cases) {
		const run_result checked = run_shell(std::string(TAMSELD_PATH)
			+ " --check --config " + (fFolder / "tamsel.conf")
			+ " --address ::1 --plain-logins guests --tls-certificate "
			+ c.certificate + " --tls-key " + c.key);
		EXPECT_EQ(checked.code, c.code) << c.key << checked.err;
		EXPECT_NE(checked.err.find(c.said), std::string::npos) << checked.err;
		if (c.code == 0) {
			EXPECT_NE(checked.out.find(fingerprint_of(c.certificate)),
				std::string::npos);
			// No port is named in the command, so these are the defaults: 4989 for plain, marked
			// for guests only by --plain-logins, and 4990 for TLS.
			EXPECT_NE(checked.out.find("listening: ::1 port 4989 (guests "
									   "only)\nlistening: ::1 port 4990 "
									   "(TLS)\n"),
				std::string::npos)
				<< checked.out;
		}
	}

	// A key that does not match stops the server before it listens.
	TServer server;
	// A real start must refuse the same mismatch that --check reports, with the reason on standard
	// error.
	EXPECT_FALSE(server.Start(settings(Share()),
		{"--tls-certificate", fFiles.certificate, "--tls-key", other.key}));
	EXPECT_NE(server.Stderr().find("does not belong"), std::string::npos);
}

}  // namespace

namespace {

TEST(TlsOptions, ImpossibleCombinationsAreUsageErrors)
{
	struct {
		const char* arguments;
		const char* said;
	} const cases[] = {
		{"--tls-certificate c.pem",
			"--tls-certificate and --tls-key go together"},
		{"--tls-key k.pem", "--tls-certificate and --tls-key go together"},
		{"--plain-logins maybe", "guests or all"},
		{"--address 1.2.3", "invalid IPv4 or IPv6 address"},
		{"--address fe80::1::2", "invalid IPv4 or IPv6 address"},
		{"--tls-port 0", "invalid port"},
		{"--plain-port nowhere", "invalid port"},
		{"--tls-certificate c --tls-key k --tls-port 5000 --port 5000",
			"must differ"},
		{"inetd --tls-certificate c --tls-key k", "does not go with inetd"},
	};
	for (const auto& c : cases) {
		// The settings file does not exist, which by itself would give 255. Exit code 2 thus shows
		// that the options are judged before the file is opened. The arguments are left unquoted
		// so that the shell splits them into words.
		const run_result result = run_shell(std::string(TAMSELD_PATH) + " "
			+ c.arguments + " --config /nonexistent");
		EXPECT_EQ(result.code, 2) << c.arguments;
		EXPECT_NE(result.err.find(c.said), std::string::npos)
			<< c.arguments << ": " << result.err;
	}
}

}  // namespace
