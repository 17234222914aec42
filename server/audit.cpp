#include "audit.h"

#include <errno.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

namespace {

enum class audit_target { syslog, file, none };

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

int
open_audit_file(const std::string& path)
{
	return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
		0640);
}

int64_t
now_milliseconds()
{
	using namespace std::chrono;
	return duration_cast<milliseconds>(
		system_clock::now().time_since_epoch()).count();
}

void
write_whole(int fd, const std::string& text)
{
	const char* rest = text.data();
	size_t left = text.size();
	while (left > 0) {
		const ssize_t written = write(fd, rest, left);
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
			return;
		rest += written;
		left -= static_cast<size_t>(written);
	}
}

}	// namespace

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
	const int fd = open_audit_file(target);
	if (fd < 0)
		return false;
	if (audit.fd >= 0)
		close(audit.fd);
	audit.target = audit_target::file;
	audit.path = target;
	audit.fd = fd;
	return true;
}

bool
audit_reopen()
{
	audit_state& audit = state();
	std::lock_guard<std::mutex> guard(audit.lock);
	if (audit.target != audit_target::file)
		return true;
	const int fd = open_audit_file(audit.path);
	if (fd < 0)
		return false;
	close(audit.fd);
	audit.fd = fd;
	return true;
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
			write_whole(audit.fd, audit_time_text(now_milliseconds()) + " "
				+ line.text + "\n");
			return;
	}
}
