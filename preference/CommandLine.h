// The editor's command line.
#ifndef TAMSEL_PREFERENCE_COMMANDLINE_H
#define TAMSEL_PREFERENCE_COMMANDLINE_H

#include <string>

// The build chooses the settings file; packages put it under /etc.
#ifndef TAMSEL_SETTINGS_PATH
#define TAMSEL_SETTINGS_PATH "/boot/home/config/settings/tamsel/tamsel.conf"
#endif

inline constexpr const char* kDefaultSettingsPath = TAMSEL_SETTINGS_PATH;

struct TCommandLine {
	std::string settingsPath = kDefaultSettingsPath;
	bool setMasterPassword = false;
	bool help = false;
	bool version = false;
	std::string error;  // empty when the arguments were understood
};

TCommandLine parse_command_line(int argc, const char* const* argv);

// The text for --help.
const char* usage_text();

#endif
