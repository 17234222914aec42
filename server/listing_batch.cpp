#include "listing_batch.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "inode_fold.h"
#include "record_times.h"

namespace {

// Below this many entries a thread costs more than it saves.
constexpr size_t kEntriesPerThread = 512;
constexpr size_t kMostThreads = 4;

// The stat data of `statName` in the directory without following a link,
// as a record; false when it cannot be read or the entry is a symbolic
// link, which listings leave out.
bool
describe_entry(int dirFd, const char* statName, dev_t shareDevice,
	dir_entry_record* record)
{
	struct statx data {};
	const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
	if (statx(dirFd, statName, AT_SYMLINK_NOFOLLOW, mask, &data) != 0)
		return false;
	if (S_ISLNK(data.stx_mode))
		return false;

	// The number of the node that the stat data describes: for a mount
	// point the walk gives the covered folder's, stat the mounted one's.
	record->inode = listed_inode(shareDevice,
		makedev(data.stx_dev_major, data.stx_dev_minor), data.stx_ino);
	record->mode = data.stx_mode;
	record->size = static_cast<int64>(data.stx_size);
	record->access_time = clamp_time(data.stx_atime.tv_sec);
	record->modification_time = clamp_time(data.stx_mtime.tv_sec);
	record->change_time = clamp_time(data.stx_ctime.tv_sec);
	// File systems that keep no birth time get the modification time.
	record->creation_time = (data.stx_mask & STATX_BTIME) != 0
		? clamp_time(data.stx_btime.tv_sec)
		: record->modification_time;
	return true;
}

size_t
threads_for(size_t entries)
{
	const size_t cores = std::max(1u, std::thread::hardware_concurrency());
	return std::min({entries / kEntriesPerThread, kMostThreads, cores});
}

}  // namespace

bool
TListingBatch::Read(DIR* dir)
{
	fNames.clear();
	fEntries.clear();
	while (fEntries.size() < kBatchEntries) {
		const dirent* found = readdir(dir);
		if (found == nullptr)
			break;
		entry item;
		item.nameOffset = fNames.size();
		item.nameLength = strlen(found->d_name);
		fNames.append(found->d_name, item.nameLength + 1);
		fEntries.push_back(item);
	}
	return !fEntries.empty();
}

const char*
TListingBatch::NameOf(const entry& item) const
{
	return fNames.data() + item.nameOffset;
}

void
TListingBatch::DescribeRange(int dirFd, dev_t shareDevice, bool atRoot,
	size_t first, size_t end)
{
	for (size_t i = first; i < end; i++) {
		entry& item = fEntries[i];
		const char* const name = NameOf(item);
		const char* const statName = atRoot && strcmp(name, "..") == 0 ? "."
																	   : name;
		item.described = describe_entry(dirFd, statName, shareDevice,
			&item.record);
		item.record.name = std::string_view(name, item.nameLength);
	}
}

void
TListingBatch::Describe(int dirFd, dev_t shareDevice, bool atRoot)
{
	const size_t count = fEntries.size();
	const size_t threads = threads_for(count);
	if (threads < 2) {
		DescribeRange(dirFd, shareDevice, atRoot, 0, count);
		return;
	}
	const size_t slice = (count + threads - 1) / threads;
	std::vector<std::thread> helpers;
	size_t handedOut = slice;
	for (size_t t = 1; t < threads; t++) {
		const size_t first = t * slice;
		const size_t end = std::min(count, first + slice);
		if (first >= end)
			break;
		try {
			helpers.emplace_back([=, this] {
				DescribeRange(dirFd, shareDevice, atRoot, first, end);
			});
		} catch (const std::system_error&) {
			// Without another thread the rest is read here.
			break;
		}
		handedOut = end;
	}
	DescribeRange(dirFd, shareDevice, atRoot, 0, slice);
	if (handedOut < count)
		DescribeRange(dirFd, shareDevice, atRoot, handedOut, count);
	for (std::thread& helper : helpers)
		helper.join();
}

const dir_entry_record*
TListingBatch::Record(size_t index) const
{
	const entry& item = fEntries[index];
	return item.described ? &item.record : nullptr;
}
