/*
 * Keeps server fingerprints in a plain text file that is read afresh on each lookup, with nothing
 * held in memory between calls. Recording only appends and lookup lets the last match win, so a
 * newer line replaces an older one without a rewrite. Neither function compares fingerprints; that
 * is left to the caller.
 */
#include "known_servers.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fshost {

namespace {

std::string
home_folder()
{
	const passwd* entry = getpwuid(getuid());
	return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// Makes every missing folder on the way to the file.
bool
make_folders(const std::string& path)
{
	// Starts past a leading slash and stops at the last one: "/etc/tamsel/known_servers" makes
	// "/etc", then "/etc/tamsel", never the file's own name.
	for (size_t slash = path.find('/', 1); slash != std::string::npos;
		 slash = path.find('/', slash + 1)) {
		const std::string folder = path.substr(0, slash);
		if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
			return false;
	}
	return true;
}

}  // namespace

std::string
default_known_servers_path()
{
	if (getuid() == 0)
		return TAMSEL_SYSTEM_KNOWN_SERVERS;
	return home_folder() + "/.config/tamsel/known_servers";
}

status_t
find_known_server(const std::string& path, const std::string& server,
	uint16 port, std::string* fingerprint, std::string* error)
{
	fingerprint->clear();
	std::ifstream file(path);
	if (!file) {
		// A missing file counts as success with an empty fingerprint.
		if (errno == ENOENT)
			return B_OK;
		*error = "cannot read " + path + ": " + strerror(errno);
		return B_ERROR;
	}
	std::string line;
	while (std::getline(file, line)) {
		std::istringstream words(line);
		std::string name;
		unsigned long number = 0;
		std::string recorded;
		// Blank lines, and those with too few words or a port that is no number, are skipped
		// without an error.
		if (!(words >> name) || name[0] == '#'
			|| !(words >> number >> recorded))
			continue;
		// No break here: the search must reach later lines for the same server and port.
		if (name == server && number == port)
			*fingerprint = recorded;
	}
	return B_OK;
}

status_t
record_known_server(const std::string& path, const std::string& server,
	uint16 port, const std::string& fingerprint, std::string* error)
{
	if (!make_folders(path)) {
		*error = "cannot make the folder of " + path + ": " + strerror(errno);
		return B_ERROR;
	}
	const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
		0644);
	if (fd < 0) {
		*error = "cannot write " + path + ": " + strerror(errno);
		return B_ERROR;
	}
	const std::string line = server + " " + std::to_string(port) + " "
		+ fingerprint + "\n";
	const bool written = write(fd, line.data(), line.size())
		== static_cast<ssize_t>(line.size());
	// Saved first, as close may overwrite errno.
	const int writeError = errno;
	close(fd);
	if (!written) {
		*error = "cannot write " + path + ": " + strerror(writeError);
		return B_ERROR;
	}
	return B_OK;
}

}  // namespace fshost
