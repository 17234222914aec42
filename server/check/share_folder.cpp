/*
 * Resolves a share's folder on disk and returns the first reason it could not be served, or
 * nothing. Later tests use the resolved path, so realpath() must succeed before the type, access
 * and spelling tests run.
 */
#include "share_folder.h"

#include <errno.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string
user_name()
{
	const passwd* entry = getpwuid(geteuid());
	return entry != nullptr ? entry->pw_name
							: "uid " + std::to_string(geteuid());
}

}  // namespace

std::optional<std::string>
share_folder_fault(const std::string& folder)
{
	if (folder.empty() || folder[0] != '/')
		return "is relative; write it as an absolute path";

	char resolved[PATH_MAX];
	if (realpath(folder.c_str(), resolved) == nullptr) {
		if (errno == ENOENT)
			return std::string("does not exist");
		return std::string("cannot be resolved (") + strerror(errno) + ")";
	}
	struct stat st {};
	if (stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode))
		return std::string("is not a folder");
	if (access(resolved, R_OK | X_OK) != 0) {
		// Taken before the user's name is looked up, which may set errno.
		const int error = errno;
		return "cannot be read by the user " + user_name() + " ("
			+ strerror(error) + ")";
	}
	// "/srv/music/" resolves to "/srv/music", so it is refused here although the folder exists.
	if (folder != resolved) {
		return std::string(
				   "is not written in its resolved form (a symbolic"
				   " link, \".\", \"..\", \"//\" or a trailing \"/\"); write \"")
			+ resolved + "\"";
	}
	// "/" resolves to itself and passes the comparison above, but classify_real_path() finds "a"
	// rather than "/" after it in "/a" and answers kPathSibling.
	if (folder == "/")
		return std::string("is the root folder: nothing below it can be"
						   " reached");
	return std::nullopt;
}
