/*
 * Turns problems into single lines of text and prints them in the order given, so any sorting is
 * up to the caller.
 */
#include "settings_problem.h"

std::string
problem_line(const std::string& path, const settings_problem& problem)
{
	std::string line = "tamseld: " + path + ": ";
	if (problem.line > 0)
		line += "line " + std::to_string(problem.line) + ": ";
	return line + problem.text;
}

void
print_problems(FILE* out, const std::string& path,
	const settings_problems& problems)
{
	for (const settings_problem& problem : problems)
		fprintf(out, "%s\n", problem_line(path, problem).c_str());
}
