// File references and open modes of the storage layer.
#ifndef TAMSEL_INTERFACE_STORAGEDEFS_H
#define TAMSEL_INTERFACE_STORAGEDEFS_H

#include <fcntl.h>
#include <string>

#include <SupportDefs.h>

#define B_FILE_NAME_LENGTH 256
#define B_PATH_NAME_LENGTH 1024
#define B_MIME_TYPE_LENGTH 256

// Open modes of BFile.
enum {
	B_READ_ONLY = O_RDONLY,
	B_WRITE_ONLY = O_WRONLY,
	B_READ_WRITE = O_RDWR,
	B_CREATE_FILE = O_CREAT,
	B_ERASE_FILE = O_TRUNC,
	B_FAIL_IF_EXISTS = O_EXCL,
	B_OPEN_AT_END = O_APPEND
};

// A reference to a file by its path.
struct entry_ref {
	entry_ref() = default;
	explicit entry_ref(const char* path_)
		: path(path_ != nullptr ? path_ : "")
	{
	}

	const char* Path() const { return path.c_str(); }

	std::string path;
};

#endif
