// Mounts over TLS: the real server's TLS port, the real mount and ordinary
// programs. The share reads as over the plain port, a capture of the wire
// holds neither the password nor the files, another server's certificate
// is refused, the wrong kind of port ends with a clear error, and pooled
// connections resume their TLS session.
#include "mount_harness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "module_registry.h"
#include "relay.h"
#include "tcp_endpoint.h"
#include "tls_client.h"
#include "tls_context.h"
#include "tls_files.h"
#include "tls_fingerprint.h"

using namespace mount_test;

namespace {

// One of the 3000 lines SetUp writes to notes.txt, so finding it shows that the file was really
// read through the mount.
constexpr char kLine[] = "line 1234 of a plain text file";

std::string
fingerprint_of(const test_certificate& files)
{
	std::string error;
	const x509_ptr parsed = read_certificate(files.certificate, &error);
	// If the certificate cannot be read, the error text is returned in place of a fingerprint. The
	// comparison in the test then fails and shows the reason.
	return parsed ? certificate_fingerprint(parsed.get()) : error;
}

// A free port that is not `taken`.
uint16_t
other_free_port(uint16_t taken)
{
	// The taken port may not be bound yet, so free_port could hand out the same one again. After
	// ten more tries the last port is returned whatever it is.
	int port = free_port();
	for (int attempt = 0; attempt < 10 && port == taken; attempt++)
		port = free_port();
	return static_cast<uint16_t>(port);
}

bool
has_ipv6_loopback()
{
	return shell("ip -6 addr show dev lo | grep -q '::1'", 10).status == 0;
}

class TlsMountTest : public testing::Test {
protected:
	void SetUp() override
	{
		// A skip here also keeps the test body from running, but TearDown still runs. That is why
		// it checks for an empty fWork before removing anything.
		if (!fuse_available())
			GTEST_SKIP() << "FUSE is not available here";
		fWork = make_temp_dir();
		ASSERT_FALSE(fWork.empty());
		fShare = fWork + "/share";
		ASSERT_EQ(mkdir(fShare.c_str(), 0755), 0);
		std::string text;
		for (int i = 0; i < 3000; i++)
			text += "line " + std::to_string(i) + " of a plain text file\n";
		write_file(fShare + "/notes.txt", text);
		// The odd 17 bytes past 1 MiB make the last read a short one.
		write_file(fShare + "/data.bin", random_bytes(1024 * 1024 + 17, 3));
		ASSERT_EQ(mkdir((fShare + "/sub").c_str(), 0755), 0);
		write_file(fShare + "/sub/deep.txt", "below\n");
		write_file(fWork + "/password", "secret\n");
		fKnown = fWork + "/known_servers";
		fFiles = make_test_certificate(fWork + "/server");
	}

	void TearDown() override
	{
		// The servers go first, since their folders lie inside the one removed below.
		fServers.clear();
		if (!fWork.empty())
			run({"rm", "-rf", fWork}, 60);
	}

	// A server with its TLS port; returns the TLS port.
	uint16_t StartServer(const test_certificate& files,
		const std::vector<std::string>& extra = {})
	{
		// Numbered by the servers started so far: server0, then server1. Each has its own folder,
		// but all of them serve the same share.
		const std::string folder = fWork + "/server"
			+ std::to_string(fServers.size());
		mkdir(folder.c_str(), 0755);
		auto server = std::make_unique<TServer>(folder, fShare);
		const uint16_t tlsPort = other_free_port(server->Port());
		server->AddArguments({"--tls-certificate", files.certificate,
			"--tls-key", files.key, "--tls-port", std::to_string(tlsPort)});
		server->AddArguments(extra);
		// 0 stands for a server that did not start, so callers check the port before using it.
		// Such a server is not kept in fServers.
		if (!server->Start())
			return 0;
		fServers.push_back(std::move(server));
		return tlsPort;
	}

	// The port of the first server. StartServer must have succeeded before, as front() needs an
	// element.
	uint16_t PlainPort() const { return fServers.front()->Port(); }

	std::string Point(const std::string& name)
	{
		const std::string point = fWork + "/" + name;
		// The result is ignored because the folder may exist already: MountFails uses the point
		// "failed" on each call.
		mkdir(point.c_str(), 0755);
		return point;
	}

	// A foreground mount as anna that is expected to fail.
	command_result MountFails(uint16_t port, const std::string& options,
		const std::string& server = "127.0.0.1", double timeout = 10)
	{
		// In the foreground the program's own exit status and messages come back in the result.
		std::vector<std::string> words = {TAMSEL_MOUNT_PROGRAM, "-f", "-p",
			std::to_string(port), "-t", std::to_string(timeout), "--addon",
			TAMSEL_ADDON, "-u", "anna", "--password-file", fWork + "/password"};
		if (!options.empty())
			words.insert(words.end(), {"-o", options});
		words.insert(words.end(), {server, "docs", Point("failed")});
		// A mount that unexpectedly succeeds would stay in the foreground; the limit of 60 seconds
		// ends the call.
		return run(words, 60);
	}

	std::string fWork;
	std::string fShare;
	std::string fKnown;
	test_certificate fFiles;
	std::vector<std::unique_ptr<TServer>> fServers;
};

TEST_F(TlsMountTest, ReadsTheShareAsThePlainPortDoesAndRecordsTheServer)
{
	const uint16_t tlsPort = StartServer(fFiles);
	ASSERT_NE(tlsPort, 0);
	TMount plain(Point("plain"));
	ASSERT_TRUE(plain.Start(PlainPort()));
	TMount tls(Point("tls"));
	ASSERT_TRUE(tls.Start(tlsPort, {"-o", "tls,known_servers=" + fKnown}))
		<< tls.Errors();
	// Both mounts show the same share of one server, so any difference in names or contents comes
	// from the way it was carried.
	const command_result same = run({"diff", "-r", plain.Point(), tls.Point()},
		120);
	EXPECT_EQ(same.status, 0) << same.output;
	// Several files read at once: the pool's connections over TLS.
	const command_result parallel = shell("cd " + tls.Point()
		+ " && for i in 1 2 3 4; do cat data.bin notes.txt >/dev/null & done;"
		  " wait");
	EXPECT_EQ(parallel.status, 0);

	const std::string fingerprint = fingerprint_of(fFiles);
	EXPECT_NE(tls.Errors().find("recorded in " + fKnown), std::string::npos)
		<< tls.Errors();
	// The whole file is compared, so there must be exactly one entry, made of host, port and
	// fingerprint.
	EXPECT_EQ(read_file(fKnown),
		"127.0.0.1 " + std::to_string(tlsPort) + " " + fingerprint + "\n");
	// Ended, not judged by its exit status: a file closed a moment before
	// may still have its release queued, which the ending session drops.
	tls.Stop();
	EXPECT_FALSE(is_mounted(tls.Point()));

	// Known now: the next mount says nothing of it.
	TMount again(Point("again"));
	ASSERT_TRUE(again.Start(tlsPort, {"-o", "tls,known_servers=" + fKnown}));
	EXPECT_EQ(again.Errors().find("recorded"), std::string::npos);
}

TEST_F(TlsMountTest, CaptureOfTheWireHoldsNeitherPasswordNorFile)
{
	const uint16_t tlsPort = StartServer(fFiles);
	ASSERT_NE(tlsPort, 0);
	// The relays sit between mount and server and keep what passes. The plain one is the
	// counter-check for the searches below.
	TRelay overTls(tlsPort, TRelay::mode::record);
	TRelay overPlain(PlainPort(), TRelay::mode::record);
	{
		TMount tls(Point("tls"));
		ASSERT_TRUE(tls.Start(overTls.Port(),
			{"-o", "tls,fingerprint=" + fingerprint_of(fFiles)}))
			<< tls.Errors();
		const std::string text = read_file(tls.Point() + "/notes.txt");
		EXPECT_NE(text.find(kLine), std::string::npos);
		EXPECT_EQ(read_file(tls.Point() + "/data.bin"),
			read_file(fShare + "/data.bin"));
		tls.Stop();  // the relay's capture is complete once it ended
	}
	{
		TMount plain(Point("plain"));
		ASSERT_TRUE(plain.Start(overPlain.Port()));
		EXPECT_FALSE(read_file(plain.Point() + "/notes.txt").empty());
		plain.Stop();
	}
	const std::string tlsBytes = overTls.Captured();
	// More than 1 MiB passed, so data.bin did cross the relay. With an empty capture every search
	// below would succeed and prove nothing.
	EXPECT_GT(tlsBytes.size(), 1024u * 1024);
	EXPECT_EQ(tlsBytes.find("secret"), std::string::npos);
	EXPECT_EQ(tlsBytes.find("anna"), std::string::npos);
	EXPECT_EQ(tlsBytes.find("line 1"), std::string::npos);
	EXPECT_EQ(tlsBytes.find("tamseld1.00"), std::string::npos);
	const std::string data = read_file(fShare + "/data.bin");
	// Three samples of 32 bytes, from the start, from 4096 and from the middle at 524296. Random
	// contents make a chance match practically impossible.
	for (size_t at : {size_t(0), size_t(4096), data.size() / 2})
		EXPECT_EQ(tlsBytes.find(data.substr(at, 32)), std::string::npos);
	// The capture works: on the plain port the login is there to read.
	EXPECT_NE(overPlain.Captured().find("anna@secret@docs"), std::string::npos);
}

TEST_F(TlsMountTest, AnotherCertificateIsRefused)
{
	// Two servers with different certificates: the mounts below expect the first one's fingerprint
	// but connect to the second.
	ASSERT_NE(StartServer(fFiles), 0u);
	const test_certificate other = make_test_certificate(fWork + "/other");
	const uint16_t otherPort = StartServer(other);
	ASSERT_NE(otherPort, 0);
	const std::string expected = fingerprint_of(fFiles);
	const std::string offered = fingerprint_of(other);

	const command_result pinned = MountFails(otherPort,
		"tls,fingerprint=" + expected);
	EXPECT_EQ(pinned.status, 1);
	// The message must name both fingerprints and the server, so that the user can compare them.
	for (const std::string& said :
		{expected, offered, "127.0.0.1 port " + std::to_string(otherPort)})
		EXPECT_NE(pinned.output.find(said), std::string::npos) << pinned.output;

	// The entry pairs the second server's port with the first one's fingerprint, as if the
	// certificate had changed since it was recorded. The first line also shows that comments in
	// the file are passed over.
	write_file(fKnown,
		"# the first server, once\n127.0.0.1 " + std::to_string(otherPort) + " "
			+ expected + "\n");
	const command_result known = MountFails(otherPort,
		"tls,known_servers=" + fKnown);
	EXPECT_EQ(known.status, 1);
	// Here the message must also name the file to edit, since the refusal comes from a stored
	// entry and not from an option.
	for (const std::string& said : {expected, offered, "edit " + fKnown})
		EXPECT_NE(known.output.find(said), std::string::npos) << known.output;
	EXPECT_FALSE(is_mounted(fWork + "/failed"));
}

TEST_F(TlsMountTest, TheWrongKindOfPortEndsWithAClearError)
{
	const uint16_t tlsPort = StartServer(fFiles);
	ASSERT_NE(tlsPort, 0);
	// No options at all, so the client speaks the plain protocol to a TLS port. The time-out is
	// cut to 2 seconds.
	const command_result plainOnTls = MountFails(tlsPort, "", "127.0.0.1", 2);
	EXPECT_NE(plainOnTls.status, 0);
	EXPECT_NE(plainOnTls.output.find("mount with -o tls"), std::string::npos)
		<< plainOnTls.output;
	// The time-out of 2 seconds plus 15 for starting and ending, well below the 60 at which run
	// gives up. The mount must end by itself.
	EXPECT_LT(plainOnTls.seconds, 2 + 15);

	const command_result tlsOnPlain = MountFails(PlainPort(),
		"tls,known_servers=" + fKnown, "127.0.0.1", 2);
	EXPECT_EQ(tlsOnPlain.status, 1);
	EXPECT_NE(tlsOnPlain.output.find("speaks the plain protocol"),
		std::string::npos)
		<< tlsOnPlain.output;
	EXPECT_LT(tlsOnPlain.seconds, 2 + 15);
	// The file must not exist: a server that never completed a handshake is not recorded.
	EXPECT_NE(access(fKnown.c_str(), F_OK), 0);
}

TEST_F(TlsMountTest, CaFileChecksTheServersName)
{
	certificate_request authority;
	authority.name = "tamsel test CA";
	authority.is_ca = true;
	const test_certificate ca = make_test_certificate(fWork + "/ca", authority);
	certificate_request signedByCa;
	// Only a pointer is stored, so ca has to live until the certificate below is made.
	signedByCa.issuer = &ca;
	const test_certificate server = make_test_certificate(fWork + "/signed",
		signedByCa);
	const uint16_t tlsPort = StartServer(server);
	ASSERT_NE(tlsPort, 0);

	// localhost may resolve to ::1 first, where nothing listens: the next
	// address is tried.
	for (const char* name : {"127.0.0.1", "localhost"}) {
		TMount mount(Point(std::string("ca-") + name));
		mount.SetServer(name);
		// The cafile option is given without the word tls and must be enough to mount over TLS.
		ASSERT_TRUE(mount.Start(tlsPort, {"-o", "cafile=" + ca.certificate}))
			<< name << mount.Errors();
		EXPECT_EQ(read_file(mount.Point() + "/sub/deep.txt"), "below\n");
	}

	// Made from the same request as the real authority, so it bears the same name but did not sign
	// the server's certificate. A matching name alone must not be accepted.
	const test_certificate stranger = make_test_certificate(fWork + "/stranger",
		authority);
	const command_result refused = MountFails(tlsPort,
		"cafile=" + stranger.certificate);
	EXPECT_EQ(refused.status, 1);
	EXPECT_NE(refused.output.find("TLS handshake with 127.0.0.1 port"),
		std::string::npos)
		<< refused.output;
}

TEST_F(TlsMountTest, IPv6MountsOverTheLoopback)
{
	if (!has_ipv6_loopback())
		GTEST_SKIP() << "no IPv6 loopback here";
	// Built here rather than by StartServer, because ListenEverywhere has to come before Start.
	auto server = std::make_unique<TServer>(fWork, fShare);
	server->ListenEverywhere();
	const uint16_t tlsPort = other_free_port(server->Port());
	server->AddArguments({"--tls-certificate", fFiles.certificate, "--tls-key",
		fFiles.key, "--tls-port", std::to_string(tlsPort)});
	ASSERT_TRUE(server->Start());
	struct {
		const char* server;
		uint16_t port;
		std::vector<std::string> extra;
	} const cases[] = {
		{"::1", server->Port(), {}},
		{"[::1]", tlsPort, {"-o", "tls,known_servers=" + fKnown}},
	};
	for (const auto& c : cases) {
		TMount mount(Point(c.port == tlsPort ? "six-tls" : "six"));
		mount.SetServer(c.server);
		ASSERT_TRUE(mount.Start(c.port, c.extra)) << c.server << mount.Errors();
		EXPECT_EQ(read_file(mount.Point() + "/sub/deep.txt"), "below\n");
	}
	// The host is recorded without the brackets it was given with.
	EXPECT_NE(read_file(fKnown).find("::1 " + std::to_string(tlsPort)),
		std::string::npos);
}

// The endpoint module of the host, as the add-on uses it: a second
// connection resumes the session of the first instead of a full handshake.
TEST_F(TlsMountTest, NewConnectionsResumeTheSession)
{
	const uint16_t tlsPort = StartServer(fFiles);
	ASSERT_NE(tlsPort, 0);
	fshost::tls_client_settings settings;
	settings.server_name = "127.0.0.1";
	settings.pinned_fingerprint = fingerprint_of(fFiles);
	std::string error;
	const auto client = fshost::TTlsClient::Make(settings, &error);
	ASSERT_NE(client, nullptr) << error;
	// The setting holds for every endpoint the module opens in this process. It is given a plain
	// pointer, so it is cleared below before the client is destroyed.
	fshost::set_endpoint_tls(client.get());
	bone_endpoint_module_info* module = fshost::tcp_endpoint_module();
	uint8 address[fshost::kSocketAddressSize];
	fshost::encode_socket_address(htonl(INADDR_LOOPBACK), htons(tlsPort),
		address);
	for (int round = 0; round < 3; round++) {
		bone_endpoint* endpoint = nullptr;
		ASSERT_EQ(module->open(&endpoint, BONE_AF_INET, BONE_SOCK_STREAM, 0),
			B_OK);
		ASSERT_EQ(module->connect(endpoint,
					  reinterpret_cast<const bone_sockaddr_in*>(address),
					  fshost::kSocketAddressSize),
			B_OK);
		// The greeting: a 12-byte header and "tamseld1.00".
		std::string greeting;
		// At most 100 waits of 100 ms, so about ten seconds for the 12 + 11 = 23 bytes, which may
		// come in pieces. Reading also matters for the resumption: in TLS 1.3 the server sends its
		// session tickets after the handshake, and the client takes them in as it reads.
		for (int wait = 0; wait < 100 && greeting.size() < 23; wait++) {
			if (module->wait_readable(endpoint, 100000) <= 0)
				continue;
			char buffer[64];
			// Asks only for what is missing: after 12 bytes, for the other 11.
			const ssize_t got = module->recv(endpoint, buffer,
				23 - greeting.size(), 0);
			ASSERT_GT(got, 0);
			greeting.append(buffer, static_cast<size_t>(got));
		}
		EXPECT_EQ(greeting.substr(12), "tamseld1.00");
		module->close(endpoint);
		module->free(endpoint);
	}
	fshost::set_endpoint_tls(nullptr);
	// Resumed handshakes are counted here as well: three rounds give three, of which all but the
	// first resumed a session.
	EXPECT_EQ(client->Handshakes(), 3);
	EXPECT_EQ(client->Resumed(), 2);
}

}  // namespace
