// The audit trail in a file (--audit-log): start, every login accepted or
// refused with the peer's address and port, every connection's end with
// what it was sent, stop. Never a password.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "server_harness.h"
#include "test_client.h"

namespace {

const std::regex kTime("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:"
					   "[0-9]{2}\\.[0-9]{3}Z");

// The client's own local port is what the server sees as its peer's port. The socket must still be
// open, so callers take this text before they close the client.
std::string
peer_of(const TTestClient& client)
{
	sockaddr_in local{};
	socklen_t length = sizeof(local);
	getsockname(client.Fd(), reinterpret_cast<sockaddr*>(&local), &length);
	return "from 127.0.0.1 port " + std::to_string(ntohs(local.sin_port));
}

// Matches the text literally inside a pattern.
std::string
literal(const std::string& text)
{
	static const std::regex special("[.^$|()\\[\\]{}*+?\\\\]");
	return std::regex_replace(text, special, "\\$&");
}

class AuditTest : public testing::Test {
protected:
	void SetUp() override
	{
		write_file(share / "f", "data");
		// Both shares serve the same folder and differ only in who may enter. Dave has a valid
		// password but is not listed for "members", which separates a user who is not allowed from
		// a wrong password.
		ASSERT_TRUE(server.Start("global {\n guest_ok yes\n}\n"
								 "password {\n alice secret\n dave hunter2\n}\n"
								 "guest {\n path "
			+ share.Path()
			+ "\n guest_ok yes\n}\n"
			  "members {\n path "
			+ share.Path() + "\n user alice\n}\n"));
	}

	// The events of the audit file, each checked for its time and taken
	// without it.
	std::vector<std::string> Events() const
	{
		std::vector<std::string> events;
		for (const std::string& line : server.AuditLines()) {
			// The time holds no space, so the first one ends it; later spaces belong to the event.
			const size_t space = line.find(' ');
			EXPECT_TRUE(space != std::string::npos
				&& std::regex_match(line.substr(0, space), kTime))
				<< line;
			if (space != std::string::npos)
				events.push_back(line.substr(space + 1));
		}
		return events;
	}

	// Whether an event matches, waiting for it (bounded).
	bool HasEvent(const std::regex& pattern) const
	{
		// The client may have its reply before the line is in the file, so every attempt reads the
		// file again.
		return wait_until([&] {
			for (const std::string& event : Events()) {
				if (std::regex_match(event, pattern))
					return true;
			}
			return false;
		});
	}

	bool HasEvent(const std::string& event) const
	{
		return HasEvent(std::regex(literal(event)));
	}

	// Members are destroyed in reverse order, so the server goes before the folder it shares.
	TTempDir share;
	TServer server;
};

TEST_F(AuditTest, LoginsCarryThePeerTheUserAndTheReason)
{
	// Every refusal looks the same to the client, status 13; the reason appears only in the audit
	// line. In the last case a quote, a line feed and a backslash sent by the peer come out as \",
	// \x0a and \\, so the event stays on one line with its quoting intact.
	const struct {
		const char* what;
		std::string login;
		int status;
		std::string event;  // PEER: where the peer's address goes
	} cases[] = {
		{"user", "alice@secret@members", 0,
			"login accepted: user \"alice\" share \"members\" PEER"},
		{"guest", "whoever@anything@guest", 0,
			"login accepted: guest share \"guest\" PEER"},
		{"wrong password", "alice@wrong-one@members", 13,
			"login refused: user \"alice\" share \"members\" PEER: unknown "
			"user or wrong password"},
		{"unknown user", "zed@secret@members", 13,
			"login refused: user \"zed\" share \"members\" PEER: unknown user "
			"or wrong password"},
		{"not allowed", "dave@hunter2@members", 13,
			"login refused: user \"dave\" share \"members\" PEER: user not "
			"allowed on the share"},
		{"unknown share", "alice@secret@nosuch", 13,
			"login refused: user \"alice\" share \"nosuch\" PEER: unknown "
			"share"},
		{"malformed", "alice-secret-members", 13,
			"login refused: PEER: malformed login"},
		{"peer text escaped", "a\"b\nc\\@pw@x\ny", 13,
			"login refused: user \"a\\\"b\\x0ac\\\\\" share \"x\\x0ay\" PEER: "
			"unknown share"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		TTestClient client;
		ASSERT_TRUE(client.Connect(server.Port()));
		const std::string peer = peer_of(client);
		ASSERT_EQ(client.Login(c.login), c.status);
		// The port is known only once the client is connected, so the four letters of PEER are
		// replaced here.
		const size_t at = c.event.find("PEER");
		const std::string event = c.event.substr(0, at) + peer
			+ c.event.substr(at + 4);
		EXPECT_TRUE(HasEvent(event)) << event;
	}
	// Read after every expected event has arrived, so the search covers all the logins. That
	// includes the malformed one, whose text contains a password and is therefore not quoted in
	// its event.
	const std::string all = read_file(server.AuditPath());
	for (const char* secret : {"secret", "wrong-one", "hunter2", "anything"})
		EXPECT_EQ(all.find(secret), std::string::npos) << secret;
}

TEST_F(AuditTest, ARequestThatIsNoLoginIsMalformed)
{
	TTestClient client;
	ASSERT_TRUE(client.Connect(server.Port()));
	const std::string peer = peer_of(client);
	ASSERT_TRUE(client.ReadGreeting());
	// The text alone would be accepted as a guest login, so it is the kind of request that gets it
	// refused.
	ASSERT_TRUE(client.SendRaw(frame_bytes(0xF5, 0, "a@b@guest")));
	test_reply refusal;
	ASSERT_TRUE(client.ReadReply(&refusal));
	EXPECT_EQ(refusal.status, 13);
	EXPECT_TRUE(HasEvent("login refused: " + peer + ": malformed login"));

	// A peer that leaves after the greeting without asking for anything gets a reason of its own.
	TTestClient silent;
	ASSERT_TRUE(silent.Connect(server.Port()));
	const std::string silentPeer = peer_of(silent);
	ASSERT_TRUE(silent.ReadGreeting());
	silent.Close();
	EXPECT_TRUE(
		HasEvent("login refused: " + silentPeer + ": no login request"));
}

TEST_F(AuditTest, StartConnectionEndsAndStop)
{
	EXPECT_TRUE(HasEvent("server started: listening on 127.0.0.1 port "
		+ std::to_string(server.Port()) + ", shares \"guest,members\""));

	TTestClient client;
	ASSERT_TRUE(client.Connect(server.Port()));
	const std::string peer = peer_of(client);
	ASSERT_EQ(client.Login("@@guest"), 0);
	ASSERT_EQ(client.Fopen("/f"), 0);
	ASSERT_EQ(client.Fread(0, 100).at(0).payload, "data");
	client.Close();
	// Greeting 12 + 11, login and open replies 12 each, the data 12 + 4.
	EXPECT_TRUE(HasEvent(std::regex(literal("connection closed: " + peer)
		+ " after [0-9]+\\.[0-9]{3} s, 63 bytes sent")));

	TTestClient refused;
	ASSERT_TRUE(refused.Connect(server.Port()));
	const std::string refusedPeer = peer_of(refused);
	ASSERT_EQ(refused.Login("a@b@nosuch"), 13);
	// Greeting 12 + 11 and the refusing reply 12 make 35 bytes: a refused connection also gets its
	// closing line.
	EXPECT_TRUE(HasEvent(std::regex(literal("connection closed: " + refusedPeer)
		+ " after [0-9.]+ s, 35 bytes sent")));

	// Once the server has ended, nothing more is written, so the events can be read once without
	// waiting and the last one must be the stop.
	EXPECT_EQ(server.Stop(), 0);
	const std::vector<std::string> events = Events();
	ASSERT_FALSE(events.empty());
	EXPECT_EQ(events.back(), "server stopped");
}

TEST(AuditTargetTest, NoneWritesNothingAndAFileThatCannotBeOpenedStopsTheStart)
{
	TTempDir share;
	TServer quiet;
	ASSERT_TRUE(
		quiet.Start(guest_settings(share.Path()), {"--audit-log", "none"}));
	// A full login gives the server something it would otherwise record before the file is found
	// empty.
	TTestClient client;
	ASSERT_TRUE(client.Connect(quiet.Port()));
	ASSERT_EQ(client.Login("@@pub"), 0);
	EXPECT_EQ(quiet.Stop(), 0);
	EXPECT_EQ(read_file(quiet.AuditPath()), "");

	TServer server;
	write_file(server.ConfigPath(), guest_settings(share.Path(), ""));
	// The parent folders do not exist, so opening the file fails with the system error that ends
	// the expected message.
	const std::string audit = share / "no/such/folder/audit.log";
	ASSERT_TRUE(server.Spawn(
		{"--config", server.ConfigPath(), "--port", std::to_string(free_port()),
			"--address", "127.0.0.1", "--audit-log", audit}));
	// Waiting first makes the error output complete; it is then compared as a whole, so any
	// further line would fail the test.
	EXPECT_EQ(server.Wait(), 255);
	EXPECT_EQ(server.Stderr(),
		"tamseld: " + audit
			+ ": cannot open the audit log. No such file or directory\n");
}

}  // namespace
