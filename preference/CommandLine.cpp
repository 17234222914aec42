/*
 * Turns the arguments into a TCommandLine and supplies the help text. Parsing carries nothing out:
 * options only set fields, and the first argument that is not understood fills error, which ends
 * the loop. Several options may be combined, and a later --settings path replaces an earlier one.
 */
#include "CommandLine.h"

#include <cstring>

namespace {

const char kSettingsOption[] = "--settings";

}  // namespace

TCommandLine
parse_command_line(int argc, const char* const* argv)
{
	TCommandLine line;
	for (int i = 1; i < argc && line.error.empty(); i++) {
		const char* argument = argv[i];
		// kSettingsOption is an array, so sizeof counts the closing zero: 11 - 1 = 10. In
		// "--settings=/tmp/a.conf" the '=' stands at index 10 and the path starts at 11.
		const size_t optionLength = sizeof kSettingsOption - 1;
		if (std::strcmp(argument, "--help") == 0
			|| std::strcmp(argument, "-h") == 0) {
			line.help = true;
		} else if (std::strcmp(argument, "--version") == 0) {
			line.version = true;
		} else if (std::strcmp(argument, "--set-master-password") == 0) {
			line.setMasterPassword = true;
		} else if (std::strcmp(argument, kSettingsOption) == 0) {
			// The next argument is taken as the path whatever it looks like, so "--settings
			// --help" names a file called "--help".
			if (i + 1 >= argc)
				line.error = "--settings needs the path of a settings file";
			else
				line.settingsPath = argv[++i];
		} else if (std::strncmp(argument, kSettingsOption, optionLength) == 0
			&& argument[optionLength] == '=') {
			line.settingsPath = argument + optionLength + 1;
		} else {
			line.error = std::string("unknown argument \"") + argument + "\"";
		}
	}
	// A folder is not a settings file: saving would fail only at the end.
	if (line.error.empty()
		&& (line.settingsPath.empty() || line.settingsPath.back() == '/'))
		line.error = "--settings needs the path of a settings file";
	return line;
}

// TAMSEL_SETTINGS_PATH is joined to its neighbours at compile time, so a build that overrides it
// must define it as a string literal.
const char*
usage_text()
{
	return "Usage: tamsel-preference [--settings FILE] [--set-master-password]\n"
		   "       tamsel-preference --help | --version\n"
		   "Edits the settings file of the tamsel server.\n"
		   "\n"
		   "  --settings FILE         the server's settings file (default\n"
		   "                          " TAMSEL_SETTINGS_PATH ");\n"
		   "                          its folder also holds the editor's own\n"
		   "                          setting, tamsel-preference.conf\n"
		   "  --set-master-password   read a new master password from standard\n"
		   "                          input, store it and end (no window)\n"
		   "  --help                  show this text and end\n"
		   "  --version               show the version and end\n"
		   "\n"
		   "Without a display (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) it\n"
		   "ends with status 1.\n";
}
