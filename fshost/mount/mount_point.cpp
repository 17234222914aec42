/*
 * Decides whether a folder is already the root of a mount by looking its resolved path up in the
 * kernel's mount table. is_mount_point reads the table and mount_type_at searches its text, so the
 * search depends on nothing but its two arguments.
 */
#include "mount_point.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace fshost {

namespace {

bool
is_octal(char c)
{
	return c >= '0' && c <= '7';
}

// The table writes blanks, tabs, newlines and backslashes as \ooo.
std::string
unescape(const std::string& field)
{
	std::string text;
	for (size_t i = 0; i < field.size(); i++) {
		if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1])
			&& is_octal(field[i + 2]) && is_octal(field[i + 3])) {
			// For example, \040 gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
			text.push_back(static_cast<char>((field[i + 1] - '0') * 64
				+ (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
			i += 3;
		} else
			text.push_back(field[i]);
	}
	return text;
}

}  // namespace

std::string
mount_type_at(const std::string& mountinfo, const std::string& path)
{
	std::istringstream lines(mountinfo);
	std::string line;
	std::string type;
	while (std::getline(lines, line)) {
		// ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [TAGS...] - TYPE ...
		std::istringstream fields(line);
		std::string field;
		std::string mountPoint;
		// The fifth field read is the mount point; a shorter line leaves an earlier field here.
		for (int i = 0; i < 5 && fields >> field; i++)
			mountPoint = field;
		if (unescape(mountPoint) != path)
			continue;
		// The number of tags varies, so the type is found by the "-" before it.
		while (fields >> field && field != "-") {
		}
		// No early return: with mounts stacked on one folder, the later line replaces the type.
		if (fields >> field)
			type = field;
	}
	return type;
}

bool
is_mount_point(const std::string& path)
{
	struct stat folder;
	if (lstat(path.c_str(), &folder) != 0)
		return errno == ENOTCONN;
	char resolved[PATH_MAX];
	// The table lists absolute paths without symbolic links, so the path must be resolved before
	// comparing.
	if (realpath(path.c_str(), resolved) == nullptr)
		return errno == ENOTCONN;
	std::ifstream table("/proc/self/mountinfo");
	std::stringstream text;
	text << table.rdbuf();
	const std::string type = mount_type_at(text.str(), resolved);
	return !type.empty() && type != "autofs";
}

}  // namespace fshost
