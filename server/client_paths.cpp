// Mapping net paths into the share folder, and keeping every request inside
// it.
#include "client.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// Where `real` lies with respect to the share folder, compared byte by
// byte with the folder as the settings give it.
int
classify_real_path(const BString& folder, const char* real)
{
	const size_t n = static_cast<size_t>(folder.Length());
	if (strlen(real) < n || memcmp(real, folder.String(), n) != 0)
		return kPathOutside;
	if (real[n] != '\0' && real[n] != '/')
		return kPathSibling;
	return kPathInside;
}

}  // namespace

int
TClient::netpath_to_realpath(const char* netpath, BString* realpath) const
{
	BString joined(fShareFolder);
	joined << "/" << netpath;

	char resolved[PATH_MAX];
	if (::realpath(joined.String(), resolved) == nullptr)
		return kPathOutside;
	realpath->SetTo(resolved);
	return classify_real_path(fShareFolder, resolved);
}

bool
TClient::descriptor_inside_share(int fd) const
{
	char link[64];
	snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
	char location[PATH_MAX + 1];
	const ssize_t length = readlink(link, location, PATH_MAX);
	if (length <= 0)
		return false;
	location[length] = '\0';
	return classify_real_path(fShareFolder, location) == kPathInside;
}
