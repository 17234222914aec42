// tamsel-preference [--settings FILE] [--set-master-password] [--help] [--version]
#include <cstdio>

#include <Directory.h>

#include "CommandLine.h"
#include "Display.h"
#include "MasterPassword.h"
#include "TamselPrefApp.h"

// Runs either as a command-line tool that finishes in the terminal or as the windowed application.
// A parse error outranks help, help outranks version, and version outranks setting the master
// password. These four cases return before require_display, so none of them depends on its check.
int
main(int argc, char** argv)
{
	const TCommandLine line = parse_command_line(argc, argv);
	if (!line.error.empty()) {
		std::fprintf(stderr, "tamsel-preference: %s\n\n%s", line.error.c_str(),
			usage_text());
		return 2;
	}
	if (line.help) {
		std::fputs(usage_text(), stdout);
		return 0;
	}
	if (line.version) {
		std::printf("tamsel-preference %s\n", TAMSEL_VERSION);
		return 0;
	}
	if (line.setMasterPassword) {
		create_directory(folder_of(line.settingsPath).c_str(), 0755);
		return set_master_password_from(stdin, stdout, stderr,
			master_password_path(line.settingsPath));
	}

	require_display();
	TTamselPrefApp app(line.settingsPath);
	display_opened();
	app.Run();
	return 0;
}
