// The editor's command line.
#ifndef TAMSEL_PREFERENCE_COMMANDLINE_H
#define TAMSEL_PREFERENCE_COMMANDLINE_H

#include <string>

inline constexpr const char* kDefaultSettingsPath
	= "/boot/home/config/settings/tamsel/tamsel.conf";

struct TCommandLine {
	std::string settingsPath = kDefaultSettingsPath;
	bool setMasterPassword = false;
	bool help = false;
	std::string error;	// empty when the arguments were understood
};

TCommandLine parse_command_line(int argc, const char* const* argv);

// The text for --help.
const char* usage_text();

#endif
