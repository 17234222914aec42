/*
 * Runs the server and mount programs as child processes for tests and tells when each is ready, by
 * polling a loopback TCP port or the kernel's mount table. Every child goes through spawn(), which
 * wires its standard streams to descriptors the caller owns. One-shot commands use run(), which
 * collects exit code, output and elapsed time. TServer and TMount instead keep a pid between
 * Start() and Kill() or Stop(), and their destructors end whatever still runs. A server has to be
 * accepting connections before a mount is pointed at its port.
 */
#include "mount_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace mount_test {

namespace {

using clock_type = std::chrono::steady_clock;

double
since(clock_type::time_point start)
{
	return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The pointers borrow the buffers of words, so words must outlive the result and stay unchanged
// while it is used. The closing null is the end marker that posix_spawnp needs.
std::vector<char*>
argv_of(std::vector<std::string>& words)
{
	std::vector<char*> argv;
	for (std::string& word : words)
		argv.push_back(word.data());
	argv.push_back(nullptr);
	return argv;
}

// Waits for a child until the deadline; SIGKILL after it. The exit code.
int
wait_child(pid_t pid, double deadline)
{
	const auto start = clock_type::now();
	int status = 0;
	// With WNOHANG, 0 means the child is still running; its pid or an error ends the loop.
	while (waitpid(pid, &status, WNOHANG) == 0) {
		if (since(start) > deadline) {
			kill(pid, SIGKILL);
			// SIGKILL cannot be caught, so this blocking wait soon returns and leaves no zombie.
			waitpid(pid, &status, 0);
			return -1;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	// Death by a signal gives -1, the same as a timeout; a plain exit(3) gives 3.
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The words are taken by value because argv_of() needs mutable strings. The child gets duplicates
// of the descriptors; the caller still owns and closes its own. Returns -1 if the program could
// not be started.
pid_t
spawn(std::vector<std::string> words, int inputFd, int outputFd)
{
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
	posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
	posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
	std::vector<char*> argv = argv_of(words);
	pid_t pid = -1;
	if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
		!= 0)
		pid = -1;
	posix_spawn_file_actions_destroy(&actions);
	return pid;
}

bool
port_accepts(uint16_t port)
{
	const int fd = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_port = htons(port);
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address),
							   sizeof(address))
		== 0;
	close(fd);
	return connected;
}

}  // namespace

// Input and output go through temporary files rather than pipes, so a child that prints a lot
// cannot block on a full pipe while wait_child() only polls for its exit.
command_result
run(const std::vector<std::string>& argv, double deadline,
	const std::string& input)
{
	command_result result;
	char outputName[] = "/tmp/tamsel-mount-test-out.XXXXXX";
	const int output = mkstemp(outputName);
	char inputName[] = "/tmp/tamsel-mount-test-in.XXXXXX";
	const int inputFd = mkstemp(inputName);
	if (output < 0 || inputFd < 0)
		return result;
	if (!input.empty() && write(inputFd, input.data(), input.size()) < 0)
		return result;
	// The child shares this file offset, which the write left at the end; without the rewind it
	// would read end of file at once.
	lseek(inputFd, 0, SEEK_SET);
	const auto start = clock_type::now();
	const pid_t pid = spawn(argv, inputFd, output);
	if (pid > 0)
		result.status = wait_child(pid, deadline);
	result.seconds = since(start);
	close(output);
	close(inputFd);
	result.output = read_file(outputName);
	unlink(outputName);
	unlink(inputName);
	return result;
}

command_result
shell(const std::string& line, double deadline)
{
	return run({"sh", "-c", line}, deadline);
}

std::string
make_temp_dir()
{
	char name[] = "/tmp/tamsel-mount-test.XXXXXX";
	return mkdtemp(name) != nullptr ? name : "";
}

bool
is_mounted(const std::string& mountPoint)
{
	// The mount table lists resolved paths, so symbolic links must be followed before comparing. A
	// path that cannot be resolved is compared as given.
	char resolved[PATH_MAX];
	const std::string wanted = realpath(mountPoint.c_str(), resolved) != nullptr
		? resolved
		: mountPoint;
	std::ifstream table("/proc/self/mountinfo");
	std::string line;
	while (std::getline(table, line)) {
		std::istringstream fields(line);
		std::string id, parent, device, root, point;
		// The mount point is the fifth field: in "36 25 0:31 / /tmp/x/mnt rw" it is /tmp/x/mnt.
		fields >> id >> parent >> device >> root >> point;
		if (point == wanted)
			return true;
	}
	return false;
}

bool
fuse_available()
{
	return access("/dev/fuse", R_OK | W_OK) == 0
		&& shell("command -v fusermount3 >/dev/null", 10).status == 0;
}

TServer::TServer(const std::string& workDir, const std::string& folder)
	: fConfig(workDir + "/tamsel.conf"),
	  fPort(free_port())
{
	write_file(fConfig,
		"global {\n  logfile \"" + workDir
			+ "/server.log\"\n  guest_ok yes\n}\n"
			  "password {\n  anna secret\n}\n"
			  "docs {\n  path \""
			+ folder
			+ "\"\n  user anna\n}\n"
			  "pub {\n  path \""
			+ folder + "\"\n  guest_ok yes\n}\n");
}

TServer::~TServer()
{
	Kill();
}

bool
TServer::Start()
{
	const int null = open("/dev/null", O_RDWR);
	// The port may still be held by the previous server's connections for
	// a moment after a kill.
	const auto start = clock_type::now();
	// The 20 seconds are checked only between attempts. One attempt polls up to 200 times with 10
	// ms pauses, about 2 seconds, before the server is killed and started anew.
	while (since(start) < 20) {
		// The prefix comes first, so when it is set its first word is the program run, and fPid
		// belongs to that program.
		std::vector<std::string> words = fPrefix;
		words.insert(words.end(),
			{TAMSELD_PROGRAM, "--config", fConfig, "--port",
				std::to_string(fPort)});
		if (!fAddress.empty())
			words.insert(words.end(), {"--address", fAddress});
		words.insert(words.end(), fExtra.begin(), fExtra.end());
		fPid = spawn(words, null, null);
		for (int i = 0; i < 200 && fPid > 0; i++) {
			if (port_accepts(fPort)) {
				close(null);
				return true;
			}
			int status;
			if (waitpid(fPid, &status, WNOHANG) == fPid) {
				// The child is already reaped and its pid may be reused, so Kill() must not signal
				// it.
				fPid = -1;
				break;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		Kill();
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
	}
	close(null);
	return false;
}

void
TServer::Kill()
{
	if (fPid <= 0)
		return;
	kill(fPid, SIGKILL);
	waitpid(fPid, nullptr, 0);
	fPid = -1;
}

TMount::~TMount()
{
	// The mount process gets the chance to unmount by itself; fusermount3 and then a lazy umount
	// are used only while the mount point is still in the table.
	Stop();
	if (is_mounted(fMountPoint))
		run({"fusermount3", "-u", fMountPoint}, 10);
	if (is_mounted(fMountPoint))
		run({"umount", "-l", fMountPoint}, 10);
	if (!fErrorsFile.empty())
		unlink(fErrorsFile.c_str());
}

bool
TMount::Start(uint16_t port, const std::vector<std::string>& extra,
	const std::string& share, bool guest)
{
	fErrorsFile = fMountPoint + ".stderr";
	const int errors = open(fErrorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
		0600);
	std::vector<std::string> words = {TAMSEL_MOUNT_PROGRAM, "-f", "-p",
		std::to_string(port), "--addon", TAMSEL_ADDON};
	if (!guest) {
		// The password and error files sit beside the mount point, not in it, where the mount
		// would hide them.
		const std::string passwordFile = fMountPoint + ".password";
		write_file(passwordFile, "secret\n");
		words.insert(words.end(),
			{"-u", "anna", "--password-file", passwordFile});
	}
	words.insert(words.end(), extra.begin(), extra.end());
	words.insert(words.end(), {fServer, share, fMountPoint});
	const int null = open("/dev/null", O_RDONLY);
	fPid = spawn(words, null, errors);
	close(null);
	close(errors);
	const auto start = clock_type::now();
	// Running out of time returns false but keeps fPid, so Stop() or the destructor still ends the
	// process.
	while (fPid > 0 && since(start) < 30) {
		if (is_mounted(fMountPoint))
			return true;
		int status;
		if (waitpid(fPid, &status, WNOHANG) == fPid) {
			fPid = -1;
			return false;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return false;
}

int
TMount::Stop()
{
	if (fPid <= 0)
		return -1;
	kill(fPid, SIGTERM);
	// A result of -1 covers a process that was not running, one ended by a signal and one killed
	// after 20 seconds.
	const int code = wait_child(fPid, 20);
	fPid = -1;
	return code;
}

std::string
TMount::Errors() const
{
	return read_file(fErrorsFile);
}

double
processor_seconds(pid_t pid)
{
	std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
	std::string line;
	std::getline(stat, line);
	// The fields after the program's name, which may hold spaces: state is
	// the third field, utime and stime the 14th and 15th.
	const size_t nameEnd = line.rfind(')');
	if (nameEnd == std::string::npos)
		return -1;
	// Skipping the parenthesis and the space makes the state the first word read, hence the count
	// from 3; fields 14 and 15 land in ticks[0] and ticks[1].
	std::istringstream fields(line.substr(nameEnd + 2));
	std::string field;
	long long ticks[2] = {0, 0};
	for (int i = 3; i <= 15 && fields >> field; i++) {
		if (i >= 14)
			ticks[i - 14] = std::stoll(field);
	}
	// At 100 ticks per second, 150 user and 50 system ticks give 2.0 seconds.
	return static_cast<double>(ticks[0] + ticks[1]) / sysconf(_SC_CLK_TCK);
}

bool
make_work_folder(std::string* work, std::string* mountPoint)
{
	*work = make_temp_dir();
	if (work->empty())
		return false;
	*mountPoint = *work + "/mnt";
	return mkdir(mountPoint->c_str(), 0755) == 0;
}

void
remove_work_folder(const std::string& work, const std::string& mountPoint)
{
	// Unmounting comes first, since rm -rf would otherwise descend into the mounted share and
	// delete the files served there.
	if (!mountPoint.empty() && is_mounted(mountPoint))
		run({"fusermount3", "-u", mountPoint}, 10);
	if (!work.empty())
		run({"rm", "-rf", work}, 120);
}

}  // namespace mount_test
