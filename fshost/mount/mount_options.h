// The command line of tamsel-mount.
#ifndef TAMSEL_FSHOST_MOUNT_OPTIONS_H
#define TAMSEL_FSHOST_MOUNT_OPTIONS_H

#include <SupportDefs.h>

#include <string>
#include <vector>

namespace fshost {

constexpr uint16 kDefaultPort = 4989;
constexpr double kDefaultTimeoutSeconds = 10;
constexpr double kDefaultWaitSeconds = 3;
constexpr double kDefaultRefreshSeconds = 5;

// What the program does: mount a share, or listen for servers' announcements.
enum class run_mode {
	mount,
	list,
	watch
};

struct mount_options {
	std::string server;
	std::string share;
	std::string mountPoint;
	std::string user;  // empty: a guest login
	bool userGiven = false;
	std::string passwordFile;  // empty: terminal or standard input
	std::string addonPath;  // empty: next to the program
	std::string logFile;  // debug lines of a background mount
	uint16 port = kDefaultPort;
	bool portGiven = false;
	// The connections begin with a TLS 1.3 handshake (port 4990 unless
	// given); the server is checked by a pinned fingerprint, a CA file, or
	// the known-servers file.
	bool tls = false;
	std::string fingerprint;
	std::string caFile;
	std::string knownServersFile;  // empty: the user's own
	bigtime_t timeout = bigtime_t(kDefaultTimeoutSeconds * 1000000);
	// How old a listing may grow before it is fetched again; negative:
	// never, every listing stays as first fetched.
	bigtime_t refresh = bigtime_t(kDefaultRefreshSeconds * 1000000);
	bool foreground = false;
	bool debug = false;
	bool help = false;
	bool version = false;
	// FUSE's own: other users may use the mount; the kernel checks the modes.
	bool allowOther = false;
	bool defaultPermissions = false;
	// mount(8)'s restricting flags (nosuid, nodev, noexec), passed on.
	std::vector<std::string> mountFlags;
	// The owner and group every node shows, instead of the add-on's.
	bool uidGiven = false;
	uint32 uid = 0;
	bool gidGiven = false;
	uint32 gid = 0;
	// mount(8)'s -f: everything is checked, nothing is mounted.
	bool fake = false;
	run_mode mode = run_mode::mount;
	double waitSeconds = kDefaultWaitSeconds;  // --list
	bool waitGiven = false;
};

// The port to connect to: the one given, or the default of the transport.
uint16 server_port(const mount_options& options);

// Parses the arguments after the program name. On failure returns
// B_BAD_VALUE with a one-line reason in *error.
status_t parse_mount_options(const std::vector<std::string>& arguments,
	mount_options* options, std::string* error);

// Applies a comma-separated list of mount options (-o, or an fstab line's
// fourth field). Options meant for mount(8) itself are accepted and
// ignored; with sloppy, so is every option that is not known.
status_t apply_option_list(const std::string& list, bool sloppy,
	mount_options* options, std::string* error);

std::string mount_usage(const char* program);

}  // namespace fshost

#endif
