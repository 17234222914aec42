/*
 * Runs tamseld as a child process for a test. StartWith writes the settings, spawns the server on
 * a free port and probes it until a greeting arrives; Stop, Wait and the destructor then end or
 * reap it. fPid ties these together: it is reset once wait_exit has reaped the child, so a
 * positive value means there is still one to deal with. The free functions help with shell
 * commands, text, temporary folders and waiting.
 */
#include "server_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "test_client.h"

extern char** environ;

namespace {

const char* const kSocketActivate = "/usr/bin/systemd-socket-activate";

int
remove_entry(const char* path, const struct stat*, int, FTW*)
{
	// The result is dropped because a value other than 0 would stop the walk at the first entry
	// that cannot be removed.
	remove(path);
	return 0;
}

}  // namespace

std::string
replace_all(std::string text, const std::string& what, const std::string& with)
{
	// The search resumes behind the inserted text, so a replacement that holds the searched word
	// still ends: "a" to "aa" turns "a" into "aa", then looks from index 2 and finds nothing.
	for (size_t at = text.find(what); at != std::string::npos;
		 at = text.find(what, at + with.size())) {
		text.replace(at, what.size(), with);
	}
	return text;
}

run_result
run_shell(const std::string& command, const std::string& input)
{
	TTempDir dir;
	write_file(dir / "in", input);
	const std::string redirected = command + " <'" + (dir / "in") + "' >'"
		+ (dir / "out") + "' 2>'" + (dir / "err") + "'";
	const int status = system(redirected.c_str());
	run_result result;
	result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	result.out = read_file(dir / "out");
	result.err = read_file(dir / "err");
	return result;
}

bool
wait_until(const std::function<bool()>& done, int timeoutMs)
{
	const auto deadline = std::chrono::steady_clock::now()
		+ std::chrono::milliseconds(timeoutMs);
	do {
		// Asked before the clock is looked at, so even a timeout of 0 gives one try.
		if (done())
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	} while (std::chrono::steady_clock::now() < deadline);
	return false;
}

TTempDir::TTempDir()
{
	char pattern[] = "/tmp/tamsel-server-test-XXXXXX";
	if (mkdtemp(pattern) != nullptr)
		fPath = pattern;
}

TTempDir::~TTempDir()
{
	// Children come before their directory, which must be empty to be removed, and links are
	// removed rather than followed.
	if (!fPath.empty())
		nftw(fPath.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void
make_dir(const std::string& path)
{
	mkdir(path.c_str(), 0755);
}

std::string
guest_settings(const std::string& share, const std::string& log)
{
	const std::string logLine = log.empty() ? "" : " logfile " + log + "\n";
	return "global {\n" + logLine
		+ " guest_ok yes\n}\n"
		  "pub {\n path "
		+ share + "\n guest_ok yes\n}\n";
}

std::vector<std::string>
lines_of(const std::string& text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	std::string line;
	while (std::getline(in, line))
		lines.push_back(line);
	return lines;
}

// Gives the exit status, a signal as its negative (SIGKILL is -9), -1000 while the process still
// runs, and -1 on failure. After -1000 it may be called again; an ended process is reaped here, so
// its pid must not be used afterwards.
int
wait_exit(pid_t pid, int timeoutMs)
{
	// The process's descriptor becomes readable when it ends.
	const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
	if (process < 0)
		return -1;
	pollfd ended{process, POLLIN, 0};
	const int ready = poll(&ended, 1, timeoutMs);
	close(process);
	if (ready == 0)
		return -1000;
	int status = 0;
	if (ready < 0 || waitpid(pid, &status, 0) != pid)
		return -1;
	if (WIFEXITED(status))
		return WEXITSTATUS(status);
	if (WIFSIGNALED(status))
		return -WTERMSIG(status);
	return -1;
}

TServer::~TServer()
{
	if (fPid > 0) {
		kill(fPid, SIGKILL);
		wait_exit(fPid, 10000);
	}
}

bool
TServer::Spawn(const std::vector<std::string>& args)
{
	return SpawnProgram(TAMSELD_PATH, args);
}

bool
TServer::SpawnProgram(const std::string& program,
	const std::vector<std::string>& args)
{
	// argv points into these strings, so the list is complete before the first pointer is taken;
	// adding a word later could move them.
	std::vector<std::string> words{program};
	words.insert(words.end(), args.begin(), args.end());
	std::vector<char*> argv;
	for (std::string& word : words)
		argv.push_back(word.data());
	argv.push_back(nullptr);

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
		O_RDONLY, 0);
	const std::string out = fDir / "stdout";
	const std::string err = fDir / "stderr";
	posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
		O_WRONLY | O_CREAT | O_TRUNC, 0644);
	posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
		O_WRONLY | O_CREAT | O_TRUNC, 0644);
	// The test runner's own signal mask must not reach the server.
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	sigset_t none;
	sigemptyset(&none);
	posix_spawnattr_setsigmask(&attributes, &none);
	// Without this flag the mask set above would be ignored.
	posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

	pid_t pid = -1;
	const int result = posix_spawn(&pid, program.c_str(), &actions, &attributes,
		argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	posix_spawnattr_destroy(&attributes);
	if (result != 0)
		return false;
	fPid = pid;
	return true;
}

bool
TServer::Start(const std::string& settings,
	const std::vector<std::string>& extraArgs)
{
	return StartWith(settings, extraArgs, false);
}

bool
TServer::StartActivated(const std::string& settings,
	const std::vector<std::string>& extraArgs)
{
	return StartWith(settings, extraArgs, true);
}

bool
TServer::StartWith(const std::string& settings,
	const std::vector<std::string>& extraArgs, bool activated)
{
	write_file(ConfigPath(), replace_all(settings, "LOGFILE", LogPath()));
	// Another test may take the free port first; then bind fails and the
	// next port is tried.
	for (int attempt = 0; attempt < 5; attempt++) {
		fPort = free_port();
		std::vector<std::string> args = extraArgs;
		args.insert(args.end(),
			{"--config", ConfigPath(), "--port", std::to_string(fPort)});
		// The caller's own option wins; the default joins only when that exact word is absent.
		if (std::find(args.begin(), args.end(), "--address") == args.end())
			args.insert(args.end(), {"--address", "127.0.0.1"});
		if (std::find(args.begin(), args.end(), "--audit-log") == args.end())
			args.insert(args.end(), {"--audit-log", AuditPath()});
		const bool spawned = activated
			? SpawnProgram(kSocketActivate,
				[&] {
					// The activator listens itself and, on the first connection, becomes tamseld
					// by exec, so fPid goes on naming the server.
					std::vector<std::string> all{"-l",
						"127.0.0.1:" + std::to_string(fPort), TAMSELD_PATH};
					all.insert(all.end(), args.begin(), args.end());
					return all;
				}())
			: Spawn(args);
		if (!spawned)
			return false;
		if (WaitUntilServing(20000))
			return true;
		// A positive fPid here means a child that still runs but never greeted; it is killed and
		// no other port is tried. One that ended by itself was already reaped, with its status in
		// fEndedWith.
		if (fPid > 0) {
			kill(fPid, SIGKILL);
			wait_exit(fPid, 10000);
			fPid = -1;
			return false;
		}
		// systemd-socket-activate has an exit status of its own for a port
		// that is taken.
		if (fEndedWith != 254 && !activated)
			return false;
	}
	return false;
}

bool
TServer::WaitUntilServing(int timeoutMs)
{
	// A greeting proves that the accept loop runs, and with it the SIGINT
	// handler.
	const auto deadline = std::chrono::steady_clock::now()
		+ std::chrono::milliseconds(timeoutMs);
	while (std::chrono::steady_clock::now() < deadline) {
		const int code = wait_exit(fPid, 0);
		if (code != -1000) {
			fEndedWith = code;
			// The pid may now be given to another process, which a later kill would hit.
			fPid = -1;
			return false;
		}
		TTestClient probe;
		test_reply greeting;
		// Connecting alone proves little: with socket activation the port accepts before the
		// server runs.
		if (probe.Connect(fPort) && probe.ReadReply(&greeting, 2000))
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	return false;
}

int
TServer::Stop(int timeoutMs)
{
	if (fPid <= 0)
		return -1;
	kill(fPid, SIGINT);
	return Wait(timeoutMs);
}

int
TServer::Wait(int timeoutMs)
{
	if (fPid <= 0)
		return -1;
	const int code = wait_exit(fPid, timeoutMs);
	// After -1000 fPid stays set, so a server that outlasts the timeout can be waited for again or
	// is killed by the destructor.
	if (code != -1000)
		fPid = -1;
	return code;
}

bool
TServer::WaitForLogLine(const std::string& line, int timeoutMs) const
{
	return wait_until(
		[&] {
			const std::vector<std::string> lines = LogLines();
			return std::find(lines.begin(), lines.end(), line) != lines.end();
		},
		timeoutMs);
}

bool
has_in_order(const std::vector<std::string>& lines,
	const std::vector<std::string>& expected)
{
	// Counts the expected lines met so far; others may lie between them. With lines a, x, b and
	// expected a, b it goes 0, 1, 1, 2 and the result is true; for expected b, a it ends at 1, so
	// false. An empty expected list gives true.
	size_t next = 0;
	for (const std::string& line : lines) {
		if (next < expected.size() && line == expected[next])
			next++;
	}
	return next == expected.size();
}
