// BFile: an open file of the local file system.
#ifndef TAMSEL_INTERFACE_FILE_H
#define TAMSEL_INTERFACE_FILE_H

#include <sys/types.h>

#include <KitErrors.h>
#include <StorageDefs.h>
#include <SupportDefs.h>

class BFile {
public:
	BFile();
	BFile(const entry_ref* ref, uint32 openMode);
	BFile(const BFile&) = delete;
	BFile& operator=(const BFile&) = delete;
	~BFile();

	// openMode: B_READ_ONLY, B_WRITE_ONLY or B_READ_WRITE, with B_CREATE_FILE,
	// B_ERASE_FILE, B_FAIL_IF_EXISTS, B_OPEN_AT_END. New files get mode 0644
	// less the umask.
	status_t SetTo(const char* path, uint32 openMode);
	status_t SetTo(const entry_ref* ref, uint32 openMode);
	void Unset();
	status_t InitCheck() const;

	ssize_t ReadAt(off_t position, void* buffer, size_t size) const;

private:
	int fFd;
	status_t fInit;
};

// The status code for a C library error number.
status_t status_from_errno(int error);

#endif
