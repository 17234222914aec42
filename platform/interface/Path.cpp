/*
 * Builds the path in a local string and stores it once every step has succeeded. SetTo resets the
 * object first, so after a failure Path() returns nullptr and not the earlier path. The current
 * folder goes in front of a relative dir, then the leaf is joined, and only the complete text is
 * normalized and loses its trailing slashes.
 */
#include <Path.h>

#include <climits>
#include <unistd.h>
#include <vector>

namespace {

// Resolves ".", ".." and repeated slashes without touching the disk.
std::string
normalized(const std::string& path)
{
	std::vector<std::string> parts;
	size_t start = 0;
	while (start <= path.size()) {
		size_t end = path.find('/', start);
		if (end == std::string::npos)
			end = path.size();
		const std::string part = path.substr(start, end - start);
		// "/a//b/../c" becomes "/a/c"; at the root, ".." has nothing to remove and is dropped.
		if (part == "..") {
			if (!parts.empty())
				parts.pop_back();
		} else if (!part.empty() && part != ".") {
			parts.push_back(part);
		}
		start = end + 1;
	}
	std::string result;
	for (const std::string& part : parts)
		result += "/" + part;
	return result.empty() ? "/" : result;
}

void
strip_trailing_slashes(std::string* path)
{
	// The size check keeps the root "/" from becoming empty.
	while (path->size() > 1 && path->back() == '/')
		path->pop_back();
}

}  // namespace

BPath::BPath(const char* dir, const char* leaf, bool normalize)
	: fInit(B_NO_INIT)
{
	SetTo(dir, leaf, normalize);
}

status_t
BPath::SetTo(const char* dir, const char* leaf, bool normalize)
{
	Unset();
	if (dir == nullptr || dir[0] == '\0')
		return fInit = B_BAD_VALUE;
	if (leaf != nullptr && leaf[0] == '/')
		return fInit = B_BAD_VALUE;
	std::string path = dir;
	if (path[0] != '/') {
		char cwd[PATH_MAX];
		if (getcwd(cwd, sizeof(cwd)) == nullptr)
			return fInit = B_ERROR;
		path = std::string(cwd) + "/" + path;
	}
	if (leaf != nullptr && leaf[0] != '\0') {
		if (path.back() != '/')
			path += '/';
		path += leaf;
	}
	if (normalize)
		path = normalized(path);
	strip_trailing_slashes(&path);
	fPath = path;
	return fInit = B_OK;
}

void
BPath::Unset()
{
	fPath.clear();
	fInit = B_NO_INIT;
}

const char*
BPath::Path() const
{
	return fInit == B_OK ? fPath.c_str() : nullptr;
}
