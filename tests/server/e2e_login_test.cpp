// Logins against the real server: every reason to refuse, the guest table,
// plain and hashed passwords.
#include <stdio.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "StoredPassword.h"
#include "server_harness.h"
#include "test_client.h"

namespace {

// The stored form as the administrator makes it: tamseld --hash-password
// with the password on standard input.
std::string
hashed_by_server(const std::string& password)
{
	// The shell's printf adds the line end that ends the password. The password stands between
	// single quotes, so it must hold no single quote itself; "hunter2" is passed as 'hunter2'.
	const std::string command = "printf '%s\\n' '" + password
		+ "' | " TAMSELD_PATH " --hash-password";
	FILE* pipe = popen(command.c_str(), "r");
	if (pipe == nullptr)
		return {};
	char line[512] = "";
	// The result of fgets is kept before pclose, since the stream is gone afterwards. A command
	// that prints nothing yields an empty string, as a failed popen does, and SetUpTestSuite
	// catches both with its prefix check.
	const bool read = fgets(line, sizeof(line), pipe) != nullptr;
	pclose(pipe);
	std::string out = read ? line : "";
	// The line end must go because settings() puts this text in the middle of a settings block and
	// adds its own line end.
	while (!out.empty() && out.back() == '\n')
		out.pop_back();
	return out;
}

// Both servers get this text and differ only in the global guest_ok. The stored form of bob is
// inserted as it is, so it must bring its own quotes. dave has a password but stands in no share's
// user list, and "nobody" has neither users nor guest_ok; the refusal cases rest on both.
std::string
settings(bool globalGuest, const std::string& share,
	const std::string& bobStored)
{
	return "global {\n"
		   "  logfile LOGFILE\n"
		   "  guest_ok "
		+ std::string(globalGuest ? "yes" : "no")
		+ "\n"
		  "}\n"
		  "password {\n"
		  "  alice secret\n"
		  "  bob "
		+ bobStored
		+ "\n"
		  "  dave pw\n"
		  "  carol \"\"\n"
		  "}\n"
		  "guest { path "
		+ share
		+ "\n guest_ok yes\n}\n"
		  "members { path "
		+ share
		+ "\n user \"alice, bob,carol\"\n}\n"
		  "Docs { path "
		+ share
		+ "\n user alice\n}\n"
		  "nobody { path "
		+ share + "\n}\n";
}

// The servers are started once for the whole suite, so the tests share their logs. A check on the
// log therefore has to look for text that only its own attempt writes, or for text that must be
// absent after every attempt.
class LoginTest : public testing::Test {
protected:
	static void SetUpTestSuite()
	{
		share = std::make_unique<TTempDir>();
		const std::string bob = hashed_by_server("hunter2");
		// rfind with position 0 matches only at the start, so this is a prefix test that includes
		// the opening quote. It ends the set-up here when hashing failed, before an empty stored
		// form can reach the settings.
		ASSERT_EQ(bob.rfind("\"$argon2id$", 0), 0u) << bob;
		guestOn = std::make_unique<TServer>();
		guestOff = std::make_unique<TServer>();
		ASSERT_TRUE(guestOn->Start(settings(true, share->Path(), bob)));
		ASSERT_TRUE(guestOff->Start(settings(false, share->Path(), bob)));
	}

	static void TearDownTestSuite()
	{
		// The servers go before the folder they serve. Resetting an empty pointer does nothing, so
		// this also works after a set-up that stopped halfway.
		guestOn.reset();
		guestOff.reset();
		share.reset();
	}

	static std::unique_ptr<TTempDir> share;
	static std::unique_ptr<TServer> guestOn;
	static std::unique_ptr<TServer> guestOff;
};

std::unique_ptr<TTempDir> LoginTest::share;
std::unique_ptr<TServer> LoginTest::guestOn;
std::unique_ptr<TServer> LoginTest::guestOff;

// One login attempt: which server it goes to, the raw text in the form user@password@share, and
// the status expected back.
struct login_case {
	const char* what;
	bool globalGuest;
	// A std::string with an explicit length, because one case holds a NUL byte:
	// "alice@secret@members" is 20 bytes, the NUL makes 21 and "junk" 25. A plain C string would
	// lose the tail before it was sent.
	std::string text;
	int status;
	const char* logLine;  // a line the attempt must write, or null
};

TEST_F(LoginTest, AcceptsAndRefusesByTheRules)
{
	// The log lines for malformed names show how the password is cut out: text between the first
	// two @ is dropped, so "a@b@c@d" is logged as "a@@c@d", and with a single @ all that follows
	// it is dropped. Where a password is meant to decide, several cases use the server without
	// global guests, so that a status of 0 cannot come from a guest login.
	const login_case cases[] = {
		{"guest share, any name", true, "x@y@guest", 0, "Guest logged in."},
		{"guest share, empty parts", true, "@@guest", 0, "Guest logged in."},
		{"guest share, global guest off, stranger", false, "x@y@guest", 13,
			"Checking username and password."},
		{"guest share, global guest off, user not listed", false,
			"alice@secret@guest", 13, nullptr},
		{"plain password", true, "alice@secret@members", 0, "Welcome!"},
		{"plain password, no guests anywhere", false, "alice@secret@members", 0,
			nullptr},
		{"stranger, no guests anywhere", false, "x@y@members", 13, nullptr},
		{"plain password, other case", true, "alice@SECRET@members", 13,
			nullptr},
		{"plain password, wrong", true, "alice@nope@members", 13, nullptr},
		{"empty password", true, "alice@@members", 13, nullptr},
		{"empty password that matches", false, "carol@@members", 0, nullptr},
		{"password offered for an empty one", false, "carol@x@members", 13,
			nullptr},
		{"hashed password", true, "bob@hunter2@members", 0, nullptr},
		{"hashed password again", true, "bob@hunter2@members", 0, nullptr},
		{"hashed password, wrong", true, "bob@hunter3@members", 13, nullptr},
		{"hashed form offered as password", true, "bob@$argon2id$@members", 13,
			nullptr},
		{"right password, not in the share's list", true, "dave@pw@members", 13,
			nullptr},
		{"unknown user", true, "eve@secret@members", 13, nullptr},
		{"user name in other case", true, "Alice@secret@members", 13, nullptr},
		{"share without users", true, "alice@secret@nobody", 13, nullptr},
		{"share name case", true, "alice@secret@docs", 13,
			"Share name not found. (docs)"},
		{"share name exact", true, "alice@secret@Docs", 0, nullptr},
		{"unknown share", true, "alice@secret@music", 13,
			"Share name not found. (music)"},
		{"no @ at all", true, "alicesecretmembers", 13,
			"Invalid username. (alicesecretmembers)"},
		{"one @", true, "alice@secret", 13, "Invalid username. (alice@)"},
		{"three @", true, "a@b@c@d", 13, "Invalid username. (a@@c@d)"},
		{"text cut at a NUL byte", true,
			std::string("alice@secret@members\0junk", 25), 0, nullptr},
	};
	for (const login_case& c : cases) {
		SCOPED_TRACE(c.what);
		TServer& server = c.globalGuest ? *guestOn : *guestOff;
		TTestClient client;
		// Each case needs a connection of its own, since a refused login ends the one it used.
		ASSERT_TRUE(client.Connect(server.Port()));
		EXPECT_EQ(client.Login(c.text), c.status);
		// The table holds only the statuses 0 and 13. A refusal must also close the connection,
		// while an accepted login must leave it usable, which the folder request shows.
		if (c.status == 13) {
			EXPECT_TRUE(client.ClosedByPeer());
		} else {
			EXPECT_EQ(client.Readdir("/").size(), 1u);
		}
		if (c.logLine != nullptr) {
			EXPECT_TRUE(server.WaitForLogLine(c.logLine));
		}
	}
}

TEST_F(LoginTest, LogsTheRequestWithoutThePassword)
{
	TTestClient client;
	ASSERT_TRUE(client.Connect(guestOn->Port()));
	// The text sent is 20 bytes; without the 6 of "secret" it is "alice@@members", hence the
	// data_length of 14 expected below.
	ASSERT_EQ(client.Login("alice@secret@members"), 0);
	EXPECT_TRUE(guestOn->WaitForLogLine("Welcome!"));
	EXPECT_TRUE(has_in_order(guestOn->LogLines(),
		{
			"login",
			"Command received. command = 0 data_length = 14 "
			"login_id = alice@@members",
			"Checking username and password.",
			"Welcome!",
		}));

	TTestClient wrong;
	ASSERT_TRUE(wrong.Connect(guestOn->Port()));
	ASSERT_EQ(wrong.Login("bob@hunter3@members"), 13);
	ASSERT_TRUE(wrong.ClosedByPeer());
	// The length shown is that of the text without the password.
	EXPECT_TRUE(
		guestOn->WaitForLogLine("Command received. command = 0 "
								"data_length = 12 login_id = bob@@members"));
	// The log is read only after the line of the refused attempt has arrived, so the search covers
	// that attempt too. "hunter" stands for both bob's right password and the wrong one.
	const std::string log = guestOn->Log();
	EXPECT_EQ(log.find("secret"), std::string::npos);
	EXPECT_EQ(log.find("hunter"), std::string::npos);
}

TEST_F(LoginTest, PeerTextCannotForgeLogLines)
{
	TTestClient client;
	ASSERT_TRUE(client.Connect(guestOn->Port()));
	// The line feed would start a new log line reading "Welcome!" if it were written raw. It must
	// appear as the four characters \x0a, yet data_length counts it as one byte: 10 for the name,
	// 2 for the @ signs and 6 for "nosuch" give 18. The unknown share makes sure of the refusal.
	ASSERT_EQ(client.Login("x\nWelcome!@pw@nosuch"), 13);
	ASSERT_TRUE(client.ClosedByPeer());
	EXPECT_TRUE(guestOn->WaitForLogLine(
		"Command received. command = 0 data_length = 18 "
		"login_id = x\\x0aWelcome!@@nosuch"));
}

struct first_request_case {
	const char* what;
	std::string bytes;
	const char* logLine;
};

TEST_F(LoginTest, FirstRequestThatIsNoLoginIsRefused)
{
	// Two kinds of failure are told apart in the log: a frame whose content is unacceptable gives
	// "Invalid argument", and a stream that ends inside the header gives "Input/output error". The
	// case over the limit only announces 0x10001 (65537) bytes and sends none, so the refusal must
	// come from the header alone.
	const first_request_case cases[] = {
		{"command 1", frame_bytes(0xBE, 1, "a@b@guest"),
			"Invalid command. command = 1"},
		{"command 3", frame_bytes(0xBE, 3, "/"),
			"Invalid command. command = 3"},
		{"bad magic", frame_bytes(0xF5, 0, "a@b@guest"),
			"get_command error in login_auth(). (Invalid argument)"},
		{"length over the limit", frame_bytes(0xBE, 0, "", 0, 0x10001),
			"get_command error in login_auth(). (Invalid argument)"},
		{"unknown compression", frame_bytes(0xBE, 0, "a@b@guest", 7),
			"get_command error in login_auth(). (Invalid argument)"},
		{"damaged compressed data", frame_bytes(0xBE, 0, "\xff\xff\xff", 1),
			"get_command error in login_auth(). (Invalid argument)"},
		{"header cut short", std::string("\xBE\x00\x00", 3),
			"get_command error in login_auth(). (Input/output error)"},
	};
	for (const first_request_case& c : cases) {
		SCOPED_TRACE(c.what);
		TTestClient client;
		ASSERT_TRUE(client.Connect(guestOn->Port()));
		test_reply greeting;
		// The server speaks first. Its greeting has to be taken off the stream here, or it would
		// be mistaken for the reply to the bytes sent next.
		ASSERT_TRUE(client.ReadReply(&greeting));
		ASSERT_TRUE(client.SendRaw(c.bytes));
		// The 3-byte case needs an end of stream, or the server would go on waiting for the rest
		// of the header. Only the sending half is shut down, so the refusal can still be read.
		if (c.bytes.size() < 12)
			shutdown(client.Fd(), SHUT_WR);
		test_reply reply;
		ASSERT_TRUE(client.ReadReply(&reply));
		EXPECT_EQ(reply.status, 13);
		EXPECT_EQ(reply.payload, "");
		EXPECT_EQ(reply.more, 0);
		EXPECT_TRUE(client.ClosedByPeer());
		// The client sees the same reply in every case; only the log line shows that the refusal
		// had the expected cause.
		EXPECT_TRUE(guestOn->WaitForLogLine(c.logLine));
	}
}

TEST_F(LoginTest, CompressedLoginIsAccepted)
{
	TTestClient client;
	ASSERT_TRUE(client.Connect(guestOn->Port()));
	test_reply greeting;
	ASSERT_TRUE(client.ReadReply(&greeting));
	// Command 0 is the login, with the same text that is accepted uncompressed elsewhere, so a
	// refusal here would point to the compression.
	ASSERT_TRUE(client.SendCompressedRequest(0, "alice@secret@members"));
	test_reply reply;
	ASSERT_TRUE(client.ReadReply(&reply));
	EXPECT_EQ(reply.status, 0);
}

}  // namespace
