// tamseld --check, and the same report when the server starts.
#ifndef TAMSEL_SERVER_CHECK_CHECK_COMMAND_H
#define TAMSEL_SERVER_CHECK_CHECK_COMMAND_H

#include <string>

class TConfig;

// Loads the file into `settings`, prints what the server would serve to
// standard output, followed by `listeners` (lines that say where it would
// listen), and every problem to standard error. The exit status: 0 when the
// server would start and every share is usable, else 1.
int check_command(const std::string& path, TConfig* settings,
	const std::string& listeners = "");

// After a load at start: the problems on standard error. When the load
// failed, why it failed.
void report_settings_problems(const std::string& path, bool loaded);

#endif
