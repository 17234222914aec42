/*
 * Asks the system about a path once, in SetTo, and answers later questions from the stored stat
 * record and status, so changes on disk show only after another SetTo.
 */
#include "Entry.h"

#include <cerrno>
#include <cstring>

BEntry::BEntry() = default;

BEntry::BEntry(const char* path, bool traverse)
{
	SetTo(path, traverse);
}

BEntry::~BEntry() = default;

status_t BEntry::SetTo(const char* path, bool traverse)
{
	Unset();
	if (path == nullptr || path[0] == '\0') {
		fStatus = B_BAD_VALUE;
		return fStatus;
	}
	fPath.SetTo(path);
	// A link whose target is gone gives B_OK through lstat but B_ENTRY_NOT_FOUND through stat.
	const int result = traverse ? stat(path, &fStat) : lstat(path, &fStat);
	if (result == 0)
		fStatus = B_OK;
	else if (errno == EACCES)
		fStatus = B_PERMISSION_DENIED;
	else if (errno == ENOMEM)
		fStatus = B_NO_MEMORY;
	else
		fStatus = B_ENTRY_NOT_FOUND;
	return fStatus;
}

void BEntry::Unset()
{
	fPath.SetTo("");
	fStat = {};
	fStatus = B_NO_INIT;
}

bool BEntry::IsSymLink() const
{
	return fStatus == B_OK && S_ISLNK(fStat.st_mode);
}

bool BEntry::IsFile() const
{
	return fStatus == B_OK && S_ISREG(fStat.st_mode);
}

bool BEntry::IsDirectory() const
{
	return fStatus == B_OK && S_ISDIR(fStat.st_mode);
}

status_t BEntry::GetStat(struct stat* st) const
{
	if (st == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	*st = fStat;
	return B_OK;
}

const char* BEntry::Name() const
{
	// The result points into fPath, so SetTo or Unset can invalidate it; a path without a slash is
	// returned whole.
	const char* const path = fPath.String();
	const char* const slash = strrchr(path, '/');
	return slash != nullptr ? slash + 1 : path;
}
