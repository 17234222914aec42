/*
 * Loads the records of a program file's resource section into memory and finds them by type and
 * name. SetTo empties the record list first, then locates the section, reads it in one piece and
 * decodes it, so a failure before decoding leaves no resources. LoadResource searches that list
 * and returns a pointer into it, which the next SetTo invalidates.
 */
#include <Resources.h>

#include <cstring>
#include <vector>

#include <File.h>

#include "ResourceFormat.h"

struct BResources::ResourceData {
	std::vector<resource_record> records;

	const resource_record* Find(type_code type, const char* name) const
	{
		// The first match wins if the same type and name occur twice.
		for (const resource_record& record : records) {
			if (record.type == type && record.name == name)
				return &record;
		}
		return nullptr;
	}
};

BResources::BResources()
	: fResourceData(new ResourceData)
{
}

BResources::BResources(const BFile* file, bool clobber)
	: BResources()
{
	SetTo(file, clobber);
}

BResources::~BResources()
{
}

status_t
BResources::SetTo(const BFile* file, bool)
{
	ResourceData& data = *fResourceData;
	data.records.clear();
	if (file == nullptr || file->InitCheck() != B_OK)
		return B_BAD_VALUE;
	const file_reader read = [file](uint64 offset, void* buffer, size_t size) {
		// A short read counts as a failure.
		return file->ReadAt(off_t(offset), buffer, size) == ssize_t(size);
	};
	uint64 offset = 0, size = 0;
	switch (find_elf_section(read, kResourceSectionName, &offset, &size)) {
	case ELF_SECTION_MISSING:
		return B_OK;
	case ELF_NOT_ELF:
		return B_BAD_VALUE;
	case ELF_DAMAGED:
		return B_BAD_DATA;
	case ELF_SECTION_FOUND:
		break;
	}
	std::string blob(size, '\0');
	if (size > 0 && !read(offset, blob.data(), blob.size()))
		return B_IO_ERROR;
	if (!decode_resource_blob(blob, &data.records))
		return B_BAD_DATA;
	return B_OK;
}

const void*
BResources::LoadResource(type_code type, const char* name, size_t* outSize)
{
	if (name == nullptr)
		return nullptr;
	const resource_record* record = fResourceData->Find(type, name);
	if (record == nullptr)
		return nullptr;
	if (outSize != nullptr)
		*outSize = record->data.size();
	return record->data.data();
}
