// Runs a real tamseld on loopback and a real tamsel-mount on a private
// mount point, and the programs that look at the mounted share. Every wait
// is bounded; teardown unmounts and ends only the processes started here.
#ifndef TAMSEL_TESTS_FSHOST_MOUNT_HARNESS_H
#define TAMSEL_TESTS_FSHOST_MOUNT_HARNESS_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "file_text.h"
#include "free_port.h"

namespace mount_test {

struct command_result {
	int status = -1;  // exit code, or -1 when it did not end normally
	std::string output;  // standard output and standard error
	double seconds = 0;
};

// Runs argv with a deadline; a command that outlives it is killed.
command_result run(const std::vector<std::string>& argv, double deadline = 60,
	const std::string& input = "");
// Runs a shell line (sh -c) the same way.
command_result shell(const std::string& line, double deadline = 60);

std::string make_temp_dir();
// A new private work folder with an empty mount point "mnt" in it; false
// when it cannot be made.
bool make_work_folder(std::string* work, std::string* mountPoint);
// Unmounts whatever is still mounted at the mount point and removes the
// work folder (either may be empty: nothing to do).
void remove_work_folder(const std::string& work, const std::string& mountPoint);
// Seconds of processor time (user and system) the process has used so far.
double processor_seconds(pid_t pid);
bool is_mounted(const std::string& mountPoint);
bool fuse_available();

class TServer {
public:
	// A server on a free port with two shares of folder: "docs" for user
	// anna (password "secret") and "pub" for guests.
	TServer(const std::string& workDir, const std::string& folder);
	~TServer();

	bool Start();  // on the same port as before
	// Words put before the server's command line, such as setpriv's.
	void RunUnder(const std::vector<std::string>& prefix) { fPrefix = prefix; }
	// Words put after it, such as the TLS options.
	void AddArguments(const std::vector<std::string>& words)
	{
		fExtra.insert(fExtra.end(), words.begin(), words.end());
	}
	// Every IPv4 and IPv6 address instead of 127.0.0.1 alone, on a port
	// free on all of them.
	void ListenEverywhere()
	{
		fAddress.clear();
		fPort = free_port_everywhere();
	}
	void Kill();  // SIGKILL, as a crash would
	uint16_t Port() const { return fPort; }
	pid_t Pid() const { return fPid; }

private:
	std::string fConfig;
	std::vector<std::string> fPrefix;
	std::vector<std::string> fExtra;
	std::string fAddress = "127.0.0.1";
	uint16_t fPort;
	pid_t fPid = -1;
};

class TMount {
public:
	explicit TMount(const std::string& mountPoint)
		: fMountPoint(mountPoint)
	{
	}
	~TMount();

	// Starts a foreground tamsel-mount and waits until the volume is there.
	// Extra arguments come before SERVER SHARE MOUNTPOINT. Logs in as anna,
	// or as a guest.
	bool Start(uint16_t port, const std::vector<std::string>& extra = {},
		const std::string& share = "docs", bool guest = false);
	// The server's name or address as the mount is given it.
	void SetServer(const std::string& server) { fServer = server; }
	// Unmounts with SIGTERM to the foreground program; its exit code.
	int Stop();
	// The program's standard error so far.
	std::string Errors() const;
	const std::string& Point() const { return fMountPoint; }
	pid_t Pid() const { return fPid; }

private:
	std::string fMountPoint;
	std::string fServer = "127.0.0.1";
	std::string fErrorsFile;
	pid_t fPid = -1;
};

}  // namespace mount_test

#endif
