// Runs the real tamseld for a test: a private folder, a settings file, a
// free loopback port, and a bounded stop.
#ifndef TAMSEL_TESTS_SERVER_HARNESS_H
#define TAMSEL_TESTS_SERVER_HARNESS_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "file_text.h"
#include "free_port.h"

// A folder under /tmp that is removed with everything in it (links are
// removed, never followed).
class TTempDir {
public:
	TTempDir();
	~TTempDir();
	TTempDir(const TTempDir&) = delete;
	TTempDir& operator=(const TTempDir&) = delete;

	const std::string& Path() const { return fPath; }
	std::string operator/(const std::string& name) const
	{
		return fPath + "/" + name;
	}

private:
	std::string fPath;
};

void make_dir(const std::string& path);
std::string replace_all(std::string text, const std::string& what,
	const std::string& with);

// A shell command's exit status and what it wrote, with `input` on its
// standard input.
struct run_result {
	int code = -1;
	std::string out;
	std::string err;
};
run_result run_shell(const std::string& command, const std::string& input = "");

// Asks `done` every 20 ms until it says yes or the time is up.
bool wait_until(const std::function<bool()>& done, int timeoutMs = 5000);
std::vector<std::string> lines_of(const std::string& text);

// True when `expected` occurs in `lines` in this order, other lines between
// them allowed (connections of other threads may log in between).
bool has_in_order(const std::vector<std::string>& lines,
	const std::vector<std::string>& expected);

// Exit status of a child, 255 and friends as the shell sees them, or
// -signal when it was killed by a signal, or -1000 on a wait that timed out.
int wait_exit(pid_t pid, int timeoutMs);

// Settings with guest logins on and one share "pub" open to guests. The log
// file's line is left out when `log` is empty.
std::string guest_settings(const std::string& share,
	const std::string& log = "LOGFILE");

class TServer {
public:
	TServer() = default;
	~TServer();
	TServer(const TServer&) = delete;
	TServer& operator=(const TServer&) = delete;

	// Writes the settings file into the folder and starts tamseld on a free
	// port of 127.0.0.1 (unless extraArgs give an --address that holds it);
	// waits until it greets a connection. The settings
	// text may say LOGFILE where the log file's path belongs. The audit
	// trail goes to AuditPath() unless extraArgs name another place.
	bool Start(const std::string& settings,
		const std::vector<std::string>& extraArgs = {});
	// The same, with tamseld started by systemd-socket-activate, which
	// listens on the port and hands the socket over.
	bool StartActivated(const std::string& settings,
		const std::vector<std::string>& extraArgs = {});
	// Starts tamseld with exactly these arguments (after the program name),
	// without waiting for anything.
	bool Spawn(const std::vector<std::string>& args);
	bool SpawnProgram(const std::string& program,
		const std::vector<std::string>& args);

	// SIGINT, then the exit status (see wait_exit).
	int Stop(int timeoutMs = 10000);
	// Exit status of a process that ends by itself.
	int Wait(int timeoutMs = 10000);

	int Port() const { return fPort; }
	pid_t Pid() const { return fPid; }
	const TTempDir& Dir() const { return fDir; }
	std::string ConfigPath() const { return fDir / "tamsel.conf"; }
	std::string LogPath() const { return fDir / "server.log"; }
	std::string Log() const { return read_file(LogPath()); }
	std::vector<std::string> LogLines() const { return lines_of(Log()); }
	std::string Stderr() const { return read_file(fDir / "stderr"); }
	// Start() sends the audit trail here unless told otherwise.
	std::string AuditPath() const { return fDir / "audit.log"; }
	std::vector<std::string> AuditLines() const
	{
		return lines_of(read_file(AuditPath()));
	}
	// Waits until the log holds the line (bounded).
	bool WaitForLogLine(const std::string& line, int timeoutMs = 5000) const;

private:
	bool StartWith(const std::string& settings,
		const std::vector<std::string>& extraArgs, bool activated);
	bool WaitUntilServing(int timeoutMs);

	TTempDir fDir;
	pid_t fPid = -1;
	int fPort = 0;
	int fEndedWith = -1;
};

#endif
