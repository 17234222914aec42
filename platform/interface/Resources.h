// BResources: the named resources stored in a program file.
//
// Resources are typed (a four-character code), numbered and named. They live
// in the ELF section ".tamsel_rsrc" of the program, written at build time by
// the tool tamsel-rsrc (see ARCHIVE-FORMAT.md).
#ifndef TAMSEL_INTERFACE_RESOURCES_H
#define TAMSEL_INTERFACE_RESOURCES_H

#include <memory>

#include <KitErrors.h>
#include <SupportDefs.h>
#include <TypeConstants.h>

class BFile;

class BResources {
public:
	BResources();
	// Reads the file's resources.
	explicit BResources(const BFile* file, bool clobber = false);
	BResources(const BResources&) = delete;
	BResources& operator=(const BResources&) = delete;
	~BResources();

	// A file without a resource section has none (B_OK); an unreadable file
	// or a damaged section gives B_IO_ERROR or B_BAD_DATA.
	status_t SetTo(const BFile* file, bool clobber = false);

	// The data stays owned by this object; nullptr when there is none.
	const void* LoadResource(type_code type, const char* name, size_t* outSize);

	struct ResourceData;

private:
	std::unique_ptr<ResourceData> fResourceData;
};

#endif
