// One thing wrong with a settings file, as --check and the start report it.
#ifndef TAMSEL_SERVER_CHECK_SETTINGS_PROBLEM_H
#define TAMSEL_SERVER_CHECK_SETTINGS_PROBLEM_H

#include <stdio.h>

#include <string>
#include <vector>

struct settings_problem {
	int line = 0;  // 0: not tied to a line
	std::string text;
	bool unusable = false;  // a share that serves nothing, or no start
};

using settings_problems = std::vector<settings_problem>;

// "tamseld: FILE: line N: text", or "tamseld: FILE: text" without a line.
std::string problem_line(const std::string& path,
	const settings_problem& problem);
void print_problems(FILE* out, const std::string& path,
	const settings_problems& problems);

#endif
