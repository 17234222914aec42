// The program as a whole: command line, start-up failures and their exit
// codes, SIGINT, the log file, inetd mode, connection threads.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "StoredPassword.h"
#include "server_harness.h"
#include "test_client.h"

// Runs the tamseld binary as a separate process and judges it by exit code, output streams, log
// file and its answers to a client. Runs that end by themselves can go through a shell, which
// collects their output. The start-up tests mostly use TServer: Start takes the text of the
// settings, Spawn a full argument list, so the test writes its settings file first. The inetd
// tests spawn the process directly, with one end of a socket pair as its standard streams, and
// keep the other end as the client's connection. `environ` passes the test's environment on to
// that process.
extern char** environ;

namespace {

// Runs tamseld with the arguments, standard input from `input`.
run_result
run_tamseld(const std::vector<std::string>& args, const std::string& input = "")
{
	// Single quotes hand each argument through the shell unchanged, spaces and `$` included:
	// {"--port", "0"} becomes '--port' '0' behind the program's path. An argument must not contain
	// a single quote itself, which would end the quoting early.
	std::string command = "'" TAMSELD_PATH "'";
	for (const std::string& arg : args)
		command += " '" + arg + "'";
	return run_shell(command, input);
}

// The cases fix three exit codes: 0 for help and version, 2 for a wrong command line, 255 for
// settings that cannot be read. A null text leaves that stream unchecked, so such a case does not
// claim that the stream is empty.
TEST(CommandLineTest, OptionsAndTheirExitCodes)
{
	TTempDir share;
	write_file(share / "conf", guest_settings(share.Path(), "''"));
	const struct {
		std::vector<std::string> args;
		int code;
		const char* out;  // start of standard output, or null
		const char* err;  // start of standard error, or null
	} cases[] = {
		{{"--help"}, 0, "Usage: tamseld", nullptr},
		{{"-h"}, 0, "Usage: tamseld", nullptr},
		{{"-x"}, 2, nullptr, "tamseld: unknown option -x\nUsage:"},
		{{"-"}, 2, nullptr, "tamseld: unknown option -\nUsage:"},
		{{"inetd", "-p", "1"}, 2, nullptr,
			"tamseld: unknown option -p\nUsage:"},
		{{"--audit-log"}, 2, nullptr,
			"tamseld: option --audit-log needs a value"},
		{{"inetd", "--help"}, 0, "Usage: tamseld", nullptr},
		{{"--version"}, 0, "tamseld 1.00\n", nullptr},
		{{"--bogus"}, 2, nullptr, "tamseld: unknown option --bogus\nUsage:"},
		{{"--port"}, 2, nullptr, "tamseld: option --port needs a value"},
		{{"--port", "0"}, 2, nullptr, "tamseld: invalid port"},
		{{"--port", "65536"}, 2, nullptr, "tamseld: invalid port"},
		{{"--port", "12ab"}, 2, nullptr, "tamseld: invalid port"},
		{{"--address", "localhost"}, 2, nullptr,
			"tamseld: invalid IPv4 or IPv6 address"},
		{{"--help=yes"}, 2, nullptr, "tamseld: option --help takes no"},
		{{"--config", share / "none"}, 255, nullptr,
			"Unable to load config file.\n"},
		{{"--config=" + (share / "none")}, 255, nullptr,
			"Unable to load config file.\n"},
		{{"inetd", "--config", share / "none"}, 255, nullptr,
			"Unable to load config file.\n"},
		// Only options count; other words are passed over.
		{{"stray", "--config", share / "none", "words"}, 255, nullptr,
			"Unable to load config file.\n"},
	};
	for (const auto& c : cases) {
		std::string trace;
		for (const std::string& arg : c.args)
			trace += arg + " ";
		// The cases share the same checks, so a failure names its arguments through this trace,
		// such as "--port 0 ". The checks are EXPECTs, and a failed case does not hide the ones
		// after it.
		SCOPED_TRACE(trace);
		const run_result result = run_tamseld(c.args);
		EXPECT_EQ(result.code, c.code) << result.err;
		if (c.out != nullptr) {
			// With start position 0, rfind can match at offset 0 alone, so this asks whether the
			// output starts with the text; a match further on gives npos.
			EXPECT_EQ(result.out.rfind(c.out, 0), 0u) << result.out;
		}
		if (c.err != nullptr) {
			EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
		}
	}
}

// The hash is not compared with a fixed text. It is read back through is_stored_password and
// check_password. The cases also fix that one line end, "\n" or "\r\n", is no part of the
// password, and that it may be missing.
TEST(CommandLineTest, HashPasswordPrintsAQuotedStoredForm)
{
	const struct {
		std::string input;
		std::string password;
	} cases[] = {
		{"correct horse\n", "correct horse"},
		{"crlf\r\n", "crlf"},
		{"no line end", "no line end"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.password);
		const run_result result = run_tamseld({"--hash-password"}, c.input);
		ASSERT_EQ(result.code, 0) << result.err;
		// The shortest output with both quotes and a line end has three characters. The lengths
		// below are unsigned, so with less output the subtraction would wrap round instead of
		// going negative.
		ASSERT_GE(result.out.size(), 3u);
		EXPECT_EQ(result.out.front(), '"');
		EXPECT_EQ(result.out.substr(result.out.size() - 2), "\"\n");
		// Cuts off the opening quote, the closing quote and the line end: for "abc" and its line
		// end, six characters, this takes three from position 1.
		const std::string stored = result.out.substr(1, result.out.size() - 3);
		EXPECT_TRUE(is_stored_password(stored));
		EXPECT_TRUE(check_password(stored, c.password));
		// A check that compared just the beginning of the password would let this longer one pass.
		EXPECT_FALSE(check_password(stored, c.password + "x"));
		EXPECT_EQ(result.out.find(c.password), std::string::npos);
	}
	// Without input there is nothing to hash. Standard output stays empty, so a caller that
	// captures it cannot take the failure for a stored password.
	const run_result empty = run_tamseld({"--hash-password"}, "");
	EXPECT_EQ(empty.code, 1);
	EXPECT_EQ(empty.out, "");
}

// A named pipe as the settings file would hold the server in open() for
// ever; a device or a folder is no settings file either.
TEST(StartupTest, SettingsThatAreNoRegularFileAreRefused)
{
	TTempDir dir;
	ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
	make_dir(dir / "folder");
	// The pipe and the device share one message, while a folder has a message of its own.
	const struct {
		std::string path;
		const char* why;
	} cases[] = {
		{dir / "fifo", "not a regular file"},
		{"/dev/zero", "not a regular file"},
		{dir / "folder", "is a folder, not a file"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.path);
		TServer server;
		// Port and address are valid, which leaves the settings path as the one reason to fail.
		ASSERT_TRUE(server.Spawn({"--config", c.path, "--port",
			std::to_string(free_port()), "--address", "127.0.0.1"}));
		// No signal was sent: the process has to end by itself.
		EXPECT_EQ(server.Wait(), 255);
		EXPECT_EQ(server.Stderr(),
			"Unable to load config file.\n"
			"tamseld: "
				+ c.path + ": " + c.why + "\n");
	}
}

// Compares the whole of standard error, so an extra message fails the test as well. The text
// behind the path is the system's own for ENOENT.
TEST(StartupTest, MissingSettingsTouchNoLogFile)
{
	TTempDir dir;
	TServer server;
	ASSERT_TRUE(server.Spawn({"--config", dir / "missing.conf", "--port",
		std::to_string(free_port()), "--address", "127.0.0.1"}));
	EXPECT_EQ(server.Wait(), 255);
	EXPECT_EQ(server.Stderr(),
		"Unable to load config file.\ntamseld: " + (dir / "missing.conf")
			+ ": No such file or directory\n");
}

TEST(StartupTest, WithoutConfigAMissingDefaultFileIsNamed)
{
	// Where the default file exists the server would read it and might well start, and the
	// messages below would not come.
	if (access(TAMSEL_SETTINGS_PATH, F_OK) == 0)
		GTEST_SKIP() << TAMSEL_SETTINGS_PATH " exists on this machine";
	TServer server;
	// Without --config the built-in path is tried. The third line of the message, with the hint at
	// --config, belongs to this case; a missing file that was named on the command line gets the
	// first two lines alone.
	ASSERT_TRUE(server.Spawn(
		{"--port", std::to_string(free_port()), "--address", "127.0.0.1"}));
	EXPECT_EQ(server.Wait(), 255);
	EXPECT_EQ(server.Stderr(),
		"Unable to load config file.\n"
		"tamseld: " TAMSEL_SETTINGS_PATH ": No such file or directory\n"
		"tamseld: no settings file at " TAMSEL_SETTINGS_PATH
		" (give one with --config FILE)\n");
}

TEST(StartupTest, SettingsThatDoNotLoadLeaveTheLogAlone)
{
	// Too large to load (the limit is 32767 bytes), though it names a log.
	TTempDir dir;
	// A successful start replaces the contents of an existing log, as the SIGINT test shows, so
	// this line survives only if the log is not opened before the settings have loaded.
	write_file(dir / "log", "earlier run\n");
	// The log's name stands at the front, well inside the first 32767 bytes, and the 40000
	// characters behind it exceed the limit. A loader that used the part that fits would find the
	// name and touch the log.
	write_file(dir / "big.conf",
		"global {\n logfile " + (dir / "log") + "\n}\n#"
			+ std::string(40000, 'x') + "\n");
	TServer server;
	ASSERT_TRUE(server.Spawn({"--config", dir / "big.conf", "--port",
		std::to_string(free_port()), "--address", "127.0.0.1"}));
	EXPECT_EQ(server.Wait(), 255);
	EXPECT_EQ(server.Stderr(),
		"Unable to load config file.\ntamseld: " + (dir / "big.conf")
			+ ": longer than 32767 bytes\n");
	EXPECT_EQ(read_file(dir / "log"), "earlier run\n");
}

TEST(StartupTest, PortInUseGivesTheBindMessage)
{
	// The test holds the port itself for the whole life of the server process. The address is
	// zeroed and its port left at 0, so the kernel picks a free one.
	const int busy = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof(address);
	ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&address),
				  sizeof(address)),
		0);
	// Listening matters: on Linux a second bind to a listening port fails even if both sockets set
	// SO_REUSEADDR.
	ASSERT_EQ(listen(busy, 1), 0);
	// Reads back the port that the kernel chose. `length` goes in as the size of the buffer and
	// must be set before the call.
	ASSERT_EQ(getsockname(busy, reinterpret_cast<sockaddr*>(&address), &length),
		0);

	TTempDir share;
	TServer server;
	write_file(server.ConfigPath(), guest_settings(share.Path()));
	// With the audit log off, a machine without a syslog socket cannot add its warning to the text
	// compared below.
	ASSERT_TRUE(server.Spawn({"--config", server.ConfigPath(), "--port",
		std::to_string(ntohs(address.sin_port)), "--address", "127.0.0.1",
		"--audit-log", "none"}));
	// A failed bind has an exit code of its own, 254, apart from the 255 for settings.
	EXPECT_EQ(server.Wait(), 254);
	EXPECT_EQ(server.Stderr(),
		"Can't start server. bind() failed. Address already in use\n");
	close(busy);
}

// The server pauses before it exits, and the lower bound of 900 ms allows some slack in a pause of
// about a second. This test sets no upper bound.
TEST(StartupTest, SigintEndsTheServerAfterAboutASecond)
{
	TTempDir share;
	TServer server;
	// Start has to replace this text rather than append to it; the check after Start relies on
	// that.
	write_file(server.LogPath(), "left over from an earlier run\n");
	ASSERT_TRUE(server.Start(guest_settings(share.Path())));
	EXPECT_EQ(server.Log().find("left over"), std::string::npos);

	// An open connection does not hold the server up.
	TTestClient client;
	ASSERT_TRUE(client.Connect(server.Port()));
	ASSERT_EQ(client.Login("@@pub"), 0);

	const auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(server.Stop(), 0);
	const auto elapsed = std::chrono::steady_clock::now() - start;
	EXPECT_GE(elapsed, std::chrono::milliseconds(900));
	// The wording has to match to the letter, "catched" included. The order shows the path of a
	// stop: the handler reports signal 2, the waiting accept is interrupted, and the server says
	// that it ends.
	EXPECT_EQ(server.Stderr(),
		"Signal 2 catched.\n"
		"Can't accept. Interrupted system call\n"
		"Terminating.\n");
}

// Started by hand in a terminal the server says where it listens; under a
// supervisor that keeps standard error (the tests) it says nothing.
TEST(StartupTest, InATerminalTheStartIsTold)
{
	TTempDir share;
	const std::string config = share / "tamsel.conf";
	write_file(config, guest_settings(share.Path(), ""));
	const int port = free_port();
	// `script` runs the command on a pseudo-terminal, which the server needs to see before it
	// speaks, and `timeout` sends SIGINT after two seconds, as the server would not end by itself.
	// The double quotes hold the command for `script`; the single quotes inside protect the paths.
	const run_result result = run_shell(
		"script -qefc \"timeout -s INT 2 '" TAMSELD_PATH "' --config '" + config
		+ "' --port " + std::to_string(port)
		+ " --address 127.0.0.1 --audit-log none\" /dev/null");
	// The terminal turns "\n" into "\r\n" on output, so the expected line ends that way.
	EXPECT_NE(result.out.find("tamseld: listening on 127.0.0.1 port "
				  + std::to_string(port) + ", shares pub\r\n"),
		std::string::npos)
		<< result.out;
}

TEST(StartupTest, AnUnreachableSyslogIsToldOnce)
{
	if (access("/dev/log", F_OK) == 0)
		GTEST_SKIP() << "this machine has a syslog socket";
	TTempDir share;
	TServer server;
	write_file(server.ConfigPath(), guest_settings(share.Path(), ""));
	// No --audit-log is given, so the trail goes to syslog, whose socket does not exist here.
	ASSERT_TRUE(server.Spawn({"--config", server.ConfigPath(), "--port",
		std::to_string(free_port()), "--address", "127.0.0.1"}));
	const std::string warning = "tamseld: warning: syslog cannot be reached "
								"(/dev/log: No such file or directory): the"
								" audit trail is lost; name a file with"
								" --audit-log FILE\n";
	// The server keeps running, so the text is polled until it is there. Equality also means that
	// nothing else was printed before it.
	EXPECT_TRUE(wait_until([&] { return server.Stderr() == warning; }));
	EXPECT_EQ(server.Stop(), 0);
	const std::string err = server.Stderr();
	EXPECT_TRUE(err.starts_with(warning)) << err;
	// Searching from position 1 steps over the copy at the start; a second one anywhere behind it
	// would be found.
	EXPECT_EQ(err.find(warning, 1), std::string::npos) << err;
	EXPECT_TRUE(err.ends_with("Terminating.\n")) << err;
}

// The log's folder does not exist, so the file cannot be created; the start and the whole session
// must succeed all the same.
TEST(StartupTest, ServesWithoutALogFile)
{
	TTempDir share;
	write_file(share / "f", "data");
	TServer server;
	ASSERT_TRUE(server.Start(
		guest_settings(share.Path(), share / "no/such/folder/log")));
	TTestClient client;
	ASSERT_TRUE(client.Connect(server.Port()));
	ASSERT_EQ(client.Login("@@pub"), 0);
	ASSERT_EQ(client.Fopen("/f"), 0);
	// Ten bytes are asked of a file of four, and the reply carries the four. at(0) throws if no
	// reply came, which fails the test instead of reading outside the vector.
	EXPECT_EQ(client.Fread(0, 10).at(0).payload, "data");
}

// The words differ from inetd by a suffix, by case and by a prefix. A login over TCP is the proof,
// since a server in inetd mode would talk on its standard streams and not listen.
TEST(StartupTest, OnlyTheExactFirstWordInetdSelectsInetdMode)
{
	TTempDir share;
	for (const char* word : {"inetdx", "INETD", "xinetd"}) {
		SCOPED_TRACE(word);
		TServer server;
		ASSERT_TRUE(server.Start(guest_settings(share.Path()), {word}));
		TTestClient client;
		ASSERT_TRUE(client.Connect(server.Port()));
		EXPECT_EQ(client.Login("@@pub"), 0);
		EXPECT_EQ(server.Stop(), 0);
	}
}

// Starts `tamseld inetd` with the options, its standard input and output
// (and standard error with `socketAsStderr`) one end of a socket pair;
// `clientEnd` is the other end.
void
spawn_inetd(const std::vector<std::string>& options, int& clientEnd, pid_t& pid,
	bool socketAsStderr = false)
{
	// pair[0] stays with the test, pair[1] goes to the server. A failed ASSERT returns from this
	// function alone, which has to be void for that; results therefore leave through references,
	// and callers wrap the call in ASSERT_NO_FATAL_FAILURE.
	int pair[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
	posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
	if (socketAsStderr)
		posix_spawn_file_actions_adddup2(&actions, pair[1], STDERR_FILENO);
	// The child must not keep the client's end. Otherwise a copy would stay open after the test
	// closes its own, and the server would wait for an end of stream that never comes.
	posix_spawn_file_actions_addclose(&actions, pair[0]);
	std::vector<std::string> args = {TAMSELD_PATH, "inetd"};
	args.insert(args.end(), options.begin(), options.end());
	// The pointers refer to the strings in `args`, which must not change or go away before the
	// spawn. The list has to end with a null pointer.
	std::vector<char*> argv;
	for (std::string& arg : args)
		argv.push_back(arg.data());
	argv.push_back(nullptr);
	const int spawned = posix_spawn(&pid, TAMSELD_PATH, &actions, nullptr,
		argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	// With the test's copy closed, the client sees the end of the stream once the server exits.
	// The clean-up and the hand-over of `clientEnd` come before the check of `spawned`, so they
	// happen after a failed spawn too.
	close(pair[1]);
	clientEnd = pair[0];
	ASSERT_EQ(spawned, 0);
}

TEST(InetdTest, ServesOneConnectionOnItsStandardStreams)
{
	TTempDir share;
	write_file(share / "f", "over a socket pair");
	// Settings and log lie outside the share, so its listing has one entry, the file f.
	TTempDir dir;
	write_file(dir / "conf", guest_settings(share.Path(), dir / "log"));

	int clientEnd = -1;
	pid_t pid = -1;
	ASSERT_NO_FATAL_FAILURE(
		spawn_inetd({"--config", dir / "conf"}, clientEnd, pid));

	TTestClient client(clientEnd);
	ASSERT_EQ(client.Login("@@pub"), 0);
	ASSERT_EQ(client.Readdir("/").size(), 1u);
	ASSERT_EQ(client.Fopen("/f"), 0);
	// Offset 3 skips "ove"; 15 of the file's 18 bytes are left, fewer than the 100 asked for.
	EXPECT_EQ(client.Fread(3, 100).at(0).payload, "r a socket pair");
	// Closing the connection is what ends this server. It logs a failed read of the next command,
	// yet exits with 0.
	client.Close();
	EXPECT_EQ(wait_exit(pid, 10000), 0);
	EXPECT_TRUE(has_in_order(lines_of(read_file(dir / "log")),
		{"login", "Guest logged in.", "Welcome!",
			"get_command() error in mainloop(). (Input/output error)"}));
}

TEST(InetdTest, RefusedLoginEndsTheProcess)
{
	TTempDir share;
	TTempDir dir;
	write_file(dir / "conf", guest_settings(share.Path(), "''"));
	int clientEnd = -1;
	pid_t pid = -1;
	ASSERT_NO_FATAL_FAILURE(
		spawn_inetd({"--config=" + (dir / "conf")}, clientEnd, pid));

	TTestClient client(clientEnd);
	EXPECT_EQ(client.Login("a@b@nosuch"), 13);
	// The client's end is still open here, so it is the refusal that ends the process, not a
	// closed connection.
	EXPECT_EQ(wait_exit(pid, 10000), 0);
}

TEST(InetdTest, SettingsWarningsNeverReachAConnectionOnStandardError)
{
	TTempDir share;
	TTempDir dir;
	// A plain password and an unknown key: warnings at start.
	write_file(dir / "conf",
		guest_settings(share.Path(), "''")
			+ "password {\n bob plain\n}\nglobal {\n colour red\n}\n");
	int clientEnd = -1;
	pid_t pid = -1;
	// The last argument puts standard error on the socket as well. A warning written there would
	// arrive in front of the protocol's bytes, and the login below would not understand the
	// answer.
	ASSERT_NO_FATAL_FAILURE(
		spawn_inetd({"--config", dir / "conf", "--audit-log", "none"},
			clientEnd, pid, true));

	TTestClient client(clientEnd);
	EXPECT_EQ(client.Login("@@pub"), 0);
	client.Close();
	EXPECT_EQ(wait_exit(pid, 10000), 0);
}

// Linux keeps one folder per thread under /proc/PID/task, with the thread's name in `comm`. If the
// process is gone the result is empty.
std::vector<std::string>
thread_names(pid_t pid)
{
	std::vector<std::string> names;
	const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
	DIR* dir = opendir(tasks.c_str());
	if (dir == nullptr)
		return names;
	while (const dirent* entry = readdir(dir)) {
		if (entry->d_name[0] == '.')
			continue;
		std::string name = read_file(tasks + "/" + entry->d_name + "/comm");
		// The kernel ends the name with a line end, which would spoil a comparison with a plain
		// address.
		while (!name.empty() && name.back() == '\n')
			name.pop_back();
		names.push_back(name);
	}
	closedir(dir);
	return names;
}

class ConnectionsTest : public testing::Test {
protected:
	void SetUp() override
	{
		write_file(share / "f", "shared");
		// All connections come from one address here.
		ASSERT_TRUE(server.Start(guest_settings(share.Path()),
			{"--max-pending-per-address", "1000"}));
	}

	// Members are destroyed in reverse order, so the server goes before the folder it serves.
	TTempDir share;
	TServer server;
};

TEST_F(ConnectionsTest, ThreadIsNamedAfterThePeer)
{
	TTestClient client;
	ASSERT_TRUE(client.Connect(server.Port()));
	ASSERT_EQ(client.Login("@@pub"), 0);
	int named = 0;
	for (const std::string& name : thread_names(server.Pid()))
		named += name == "127.0.0.1" ? 1 : 0;
	// At least one, not exactly one: a connection the harness made while starting the server may
	// still have its thread, under the same address.
	EXPECT_GE(named, 1);
}

TEST_F(ConnectionsTest, TwoHundredConnectionsAtOnceAreAllServed)
{
	// Each connection is greeted before the next one is made: the listen
	// queue holds only a few connections that wait to be accepted.
	constexpr int kConnections = 200;
	std::vector<std::unique_ptr<TTestClient>> clients;
	for (int i = 0; i < kConnections; i++) {
		clients.push_back(std::make_unique<TTestClient>());
		ASSERT_TRUE(clients.back()->Connect(server.Port())) << i;
		ASSERT_TRUE(clients.back()->ReadGreeting()) << i;
	}
	// The greeting has been read above, so this step sends the login without waiting for one.
	// Login, open and read go in separate rounds over the clients, which keeps 200 sessions open
	// side by side, each with its own open file between the rounds.
	for (auto& client : clients)
		ASSERT_EQ(client->SendLogin("@@pub"), 0);
	for (auto& client : clients)
		ASSERT_EQ(client->Fopen("/f"), 0);
	for (auto& client : clients) {
		const std::vector<test_reply> data = client->Fread(0, 10);
		ASSERT_EQ(data.size(), 1u);
		EXPECT_EQ(data[0].payload, "shared");
	}
}

}  // namespace
