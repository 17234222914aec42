// One batch of a folder's entries for a listing: the names as the folder
// gives them, then their stat data. A statx of an entry costs a few
// microseconds in the kernel and a big folder has a hundred thousand of
// them, so a large batch is described on a few threads side by side; the
// records keep the folder's order whatever thread read them.
#ifndef TAMSEL_SERVER_LISTING_BATCH_H
#define TAMSEL_SERVER_LISTING_BATCH_H

#include <dirent.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "DirEntryRecord.h"

class TListingBatch {
public:
	// Takes up to kBatchEntries names from dir; false when the folder had
	// none left.
	bool Read(DIR* dir);

	// Makes the records of the names read. An entry whose stat data cannot
	// be read, and a symbolic link, have none. At the share root ".." is
	// described by the root itself.
	void Describe(int dirFd, dev_t shareDevice, bool atRoot);

	size_t Count() const { return fEntries.size(); }
	// Null for an entry that has no record.
	const dir_entry_record* Record(size_t index) const;

	static constexpr size_t kBatchEntries = 4096;

private:
	struct entry {
		size_t nameOffset = 0;
		size_t nameLength = 0;
		bool described = false;
		dir_entry_record record;
	};

	void DescribeRange(int dirFd, dev_t shareDevice, bool atRoot, size_t first,
		size_t end);
	const char* NameOf(const entry& item) const;

	std::string fNames;  // the names back to back, each with its NUL
	std::vector<entry> fEntries;
};

#endif
