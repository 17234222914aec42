/*
 * Looks HOME up anew on each call and caches nothing.
 */
#include "HomeFolder.h"

#include <cstdlib>

std::string
home_folder()
{
	const char* home = std::getenv("HOME");
	if (home == nullptr || home[0] == '\0')
		return "/";
	return home;
}
