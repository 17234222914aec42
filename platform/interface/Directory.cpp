/*
 * Creates a folder path one level at a time, then checks that the result really is a folder.
 */
#include <Directory.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>

#include <File.h>

status_t
create_directory(const char* path, mode_t mode)
{
	if (path == nullptr || path[0] == '\0')
		return B_BAD_VALUE;
	const std::string full = path;
	// Every prefix that ends before a slash, then the whole path.
	for (size_t end = full.find('/', 1);; end = full.find('/', end + 1)) {
		// For "/a/b" this yields "/a" and then "/a/b". In the last round end is npos, and substr()
		// returns the whole path.
		const std::string prefix = full.substr(0, end);
		if (!prefix.empty() && mkdir(prefix.c_str(), mode) != 0
			&& errno != EEXIST)
			return status_from_errno(errno);
		if (end == std::string::npos)
			break;
	}
	struct stat info;
	// EEXIST is accepted above even for a regular file, so this check decides: a file at the path
	// gives B_BAD_VALUE.
	if (stat(path, &info) != 0)
		return status_from_errno(errno);
	return S_ISDIR(info.st_mode) ? B_OK : B_BAD_VALUE;
}
