/*
 * Sends each audit line to the one target chosen by audit_open, which is syslog until then. One
 * state guarded by a mutex holds the target, path and descriptor, so a line is never written while
 * another thread swaps or closes the file. Reopening uses the same routine as the first opening,
 * and after audit_close lines are dropped until a target is chosen again.
 */
#include "audit.h"

#include "log.h"

#include <errno.h>
#include <fcntl.h>
#include <paths.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

namespace {

enum class audit_target {
	syslog,
	file,
	none
};

struct audit_state {
	std::mutex lock;
	audit_target target = audit_target::syslog;
	std::string path;
	int fd = -1;
	bool syslogOpen = false;
};

audit_state&
state()
{
	// Never destroyed: connection threads may still audit while the process
	// ends.
	static audit_state* const shared = new audit_state;
	return *shared;
}

// Opens (or opens again) the file of audit.path, appending; the old file
// is kept when the new one cannot be opened.
bool
open_file(audit_state& audit)
{
	// The caller holds the lock. Opening before closing lets a failed open leave descriptor and
	// target as they were. The path is looked up anew, so after a rename of a.log to a.log.1 this
	// creates a fresh a.log.
	const int fd = open(audit.path.c_str(),
		O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
	if (fd < 0)
		return false;
	if (audit.fd >= 0)
		close(audit.fd);
	audit.fd = fd;
	audit.target = audit_target::file;
	return true;
}

int64_t
now_milliseconds()
{
	using namespace std::chrono;
	return duration_cast<milliseconds>(system_clock::now().time_since_epoch())
		.count();
}

}  // namespace

bool
audit_open(const std::string& target)
{
	audit_state& audit = state();
	std::lock_guard<std::mutex> guard(audit.lock);
	if (target.empty()) {
		audit.target = audit_target::syslog;
		if (!audit.syslogOpen)
			openlog("tamseld", LOG_PID, LOG_DAEMON);
		audit.syslogOpen = true;
		return true;
	}
	if (target == "none") {
		audit.target = audit_target::none;
		return true;
	}
	audit.path = target;
	return open_file(audit);
}

bool
syslog_reachable(std::string* why)
{
	// What syslog(3) does with each message: a datagram to the log socket.
	const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (fd < 0) {
		*why = strerror(errno);
		return false;
	}
	sockaddr_un address{};
	address.sun_family = AF_UNIX;
	strncpy(address.sun_path, _PATH_LOG, sizeof(address.sun_path) - 1);
	// Connecting a datagram socket sends nothing; it only fails when no reachable socket is bound
	// at that path. The reason is taken before close(), which may change errno.
	const bool reached = connect(fd, reinterpret_cast<sockaddr*>(&address),
							 sizeof(address))
		== 0;
	if (!reached)
		*why = std::string(_PATH_LOG) + ": " + strerror(errno);
	close(fd);
	return reached;
}

bool
audit_reopen()
{
	audit_state& audit = state();
	std::lock_guard<std::mutex> guard(audit.lock);
	return audit.target != audit_target::file || open_file(audit);
}

void
audit_close()
{
	audit_state& audit = state();
	std::lock_guard<std::mutex> guard(audit.lock);
	if (audit.fd >= 0)
		close(audit.fd);
	audit.fd = -1;
	if (audit.syslogOpen)
		closelog();
	audit.syslogOpen = false;
	// With no target, a late audit() or audit_reopen() returns without touching the closed
	// descriptor.
	audit.target = audit_target::none;
}

void
audit(const audit_line& line)
{
	audit_state& audit = state();
	std::lock_guard<std::mutex> guard(audit.lock);
	switch (audit.target) {
	case audit_target::none:
		return;
	case audit_target::syslog:
		// Syslog stamps its messages itself.
		syslog(line.priority, "%s", line.text.c_str());
		return;
	case audit_target::file:
		write_whole(audit.fd,
			audit_time_text(now_milliseconds()) + " " + line.text + "\n");
		return;
	}
}
