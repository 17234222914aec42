// BEntry: one entry of the file system, named by a path. Only the tests the
// server needs: whether the entry exists, and whether it is a symbolic link.
#ifndef TAMSEL_PLATFORM_ENTRY_H
#define TAMSEL_PLATFORM_ENTRY_H

#include "SupportDefs.h"
#include "String.h"

#include <sys/stat.h>

class BEntry {
public:
	BEntry();
	// With traverse off a symbolic link is the entry itself; with it on, the
	// entry is what the link points to.
	explicit BEntry(const char* path, bool traverse = false);
	~BEntry();

	// B_OK for a path that names something, B_ENTRY_NOT_FOUND when nothing is
	// there, B_BAD_VALUE for a null or empty path, B_NO_INIT before SetTo.
	status_t SetTo(const char* path, bool traverse = false);
	status_t InitCheck() const { return fStatus; }
	void Unset();

	bool Exists() const { return fStatus == B_OK; }
	bool IsSymLink() const;
	bool IsFile() const;
	bool IsDirectory() const;
	status_t GetStat(struct stat* st) const;
	const char* Path() const { return fPath.String(); }
	// The last component of the path.
	const char* Name() const;

private:
	BString fPath;
	struct stat fStat {};
	status_t fStatus = B_NO_INIT;
};

#endif
