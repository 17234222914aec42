// BPath: an absolute path name, built from a folder and a leaf.
#ifndef TAMSEL_INTERFACE_PATH_H
#define TAMSEL_INTERFACE_PATH_H

#include <string>

#include <KitErrors.h>
#include <StorageDefs.h>
#include <SupportDefs.h>

class BPath {
public:
	// A relative dir is taken from the current folder; the leaf may not be
	// absolute. normalize resolves ".", ".." and repeated slashes in the text.
	BPath(const char* dir, const char* leaf = nullptr, bool normalize = false);
	BPath(const BPath& other) = default;
	BPath& operator=(const BPath& other) = default;

	status_t SetTo(const char* dir, const char* leaf = nullptr,
		bool normalize = false);
	void Unset();

	// nullptr while not set.
	const char* Path() const;

private:
	std::string fPath;
	status_t fInit;
};

#endif
