// The resource section of a program file: its blob layout and where the
// section lies in an ELF file. Shared by BResources and the tool tamsel-rsrc.
#ifndef TAMSEL_INTERFACE_RESOURCEFORMAT_H
#define TAMSEL_INTERFACE_RESOURCEFORMAT_H

#include <functional>
#include <string>
#include <vector>

#include <SupportDefs.h>

extern const char* const kResourceSectionName;  // ".tamsel_rsrc"

struct resource_record {
	uint32 type;
	int32 id;
	std::string name;
	std::string data;
};

std::string encode_resource_blob(const std::vector<resource_record>& records);
// False when the blob does not add up exactly.
bool decode_resource_blob(const std::string& blob,
	std::vector<resource_record>* records);

// Reads size bytes at offset; false when they cannot all be read.
typedef std::function<bool(uint64 offset, void* buffer, size_t size)>
	file_reader;

enum elf_section_status {
	ELF_SECTION_FOUND,
	ELF_SECTION_MISSING,
	ELF_NOT_ELF,
	ELF_DAMAGED
};

elf_section_status find_elf_section(const file_reader& read, const char* name,
	uint64* offset, uint64* size);

// "ARCV" <-> 0x41524356; false unless exactly four characters.
bool parse_type_code(const std::string& text, uint32* code);
std::string type_code_text(uint32 code);

#endif
