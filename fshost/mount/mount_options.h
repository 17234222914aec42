// The command line of tamsel-mount.
#ifndef TAMSEL_FSHOST_MOUNT_OPTIONS_H
#define TAMSEL_FSHOST_MOUNT_OPTIONS_H

#include <SupportDefs.h>

#include <string>
#include <vector>

namespace fshost {

constexpr uint16 kDefaultPort = 4989;
constexpr double kDefaultTimeoutSeconds = 10;

struct mount_options {
	std::string server;
	std::string share;
	std::string mountPoint;
	std::string user;				// empty: a guest login
	bool userGiven = false;
	std::string passwordFile;		// empty: terminal or standard input
	std::string addonPath;			// empty: next to the program
	std::string logFile;			// debug lines of a background mount
	uint16 port = kDefaultPort;
	bigtime_t timeout = bigtime_t(kDefaultTimeoutSeconds * 1000000);
	bool foreground = false;
	bool debug = false;
	bool help = false;
	bool version = false;
};

// Parses the arguments after the program name. On failure returns
// B_BAD_VALUE with a one-line reason in *error.
status_t parse_mount_options(const std::vector<std::string>& arguments,
	mount_options* options, std::string* error);

std::string mount_usage(const char* program);

}	// namespace fshost

#endif
