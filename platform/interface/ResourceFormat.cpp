/*
 * Packs resource records into one blob, unpacks them, and finds a named section in an ELF file.
 * Both readers treat their input as possibly damaged: lengths and indexes are checked before use,
 * and a blob must be consumed to its last byte. File access goes through the caller's file_reader,
 * so the search itself opens nothing. A caller first gets an offset and size from
 * find_elf_section, reads those bytes, then passes them to decode_resource_blob.
 */
#include "ResourceFormat.h"

#include <cstring>
#include <elf.h>

const char* const kResourceSectionName = ".tamsel_rsrc";

namespace {

const char kMagic[4] = {'T', 'R', 'S', 'C'};
const uint32 kVersion = 1;
// Far above what any program carries; keeps a damaged header from asking
// for absurd amounts of memory.
const uint64 kMaxSectionSize = 64 * 1024 * 1024;

void
put_u32(std::string* out, uint32 value)
{
	// The lowest byte goes first whatever the host's order: 0x01020304 is written as 04 03 02 01.
	for (int i = 0; i < 4; i++)
		out->push_back(char((value >> (8 * i)) & 0xff));
}

bool
get_u32(const std::string& in, size_t* pos, uint32* value)
{
	if (in.size() - *pos < 4 || *pos > in.size())
		return false;
	uint32 result = 0;
	// The cast through uint8 keeps a byte of 0x80 or more from being sign-extended over the higher
	// bits.
	for (int i = 0; i < 4; i++)
		result |= uint32(uint8(in[*pos + i])) << (8 * i);
	*pos += 4;
	*value = result;
	return true;
}

bool
get_bytes(const std::string& in, size_t* pos, uint32 length, std::string* out)
{
	// Needs *pos to be at most in.size(), or the unsigned subtraction would wrap. Comparing the
	// remainder avoids an overflow that adding length to *pos could cause.
	if (in.size() - *pos < length)
		return false;
	out->assign(in, *pos, length);
	*pos += length;
	return true;
}

// The fields needed from a section header, widened so that 32-bit and 64-bit files share the same
// code.
struct section_header {
	uint32 name;
	uint32 type;
	uint64 offset;
	uint64 size;
};

template <typename Ehdr, typename Shdr>
elf_section_status
find_section(const file_reader& read, const char* wanted, uint64* offset,
	uint64* size)
{
	Ehdr header;
	if (!read(0, &header, sizeof(header)))
		return ELF_DAMAGED;
	if (header.e_shoff == 0 || header.e_shnum == 0)
		return ELF_SECTION_MISSING;
	// The table is stepped through by sizeof(Shdr), so entries of another size would be misread.
	// The second test keeps the name table's index within the section table.
	if (header.e_shentsize != sizeof(Shdr)
		|| header.e_shstrndx >= header.e_shnum)
		return ELF_DAMAGED;
	auto section_at = [&](uint32 index, section_header* out) {
		Shdr raw;
		if (!read(uint64(header.e_shoff) + uint64(index) * sizeof(Shdr), &raw,
				sizeof(raw)))
			return false;
		*out = section_header{raw.sh_name, raw.sh_type, uint64(raw.sh_offset),
			uint64(raw.sh_size)};
		return true;
	};
	section_header names;
	if (!section_at(header.e_shstrndx, &names) || names.size > kMaxSectionSize)
		return ELF_DAMAGED;
	std::string table(names.size, '\0');
	if (names.size > 0 && !read(names.offset, table.data(), table.size()))
		return ELF_DAMAGED;
	for (uint32 i = 0; i < header.e_shnum; i++) {
		section_header section;
		if (!section_at(i, &section))
			return ELF_DAMAGED;
		// A name offset outside the table only rules out this section. Inside it, strcmp stops at
		// the latest at the terminator that std::string keeps after its contents.
		if (section.name >= table.size())
			continue;
		if (strcmp(table.c_str() + section.name, wanted) != 0)
			continue;
		// A NOBITS section occupies no bytes in the file, so its offset and size describe nothing
		// that could be read.
		if (section.type == SHT_NOBITS || section.size > kMaxSectionSize)
			return ELF_DAMAGED;
		*offset = section.offset;
		*size = section.size;
		return ELF_SECTION_FOUND;
	}
	return ELF_SECTION_MISSING;
}

}  // namespace

std::string
encode_resource_blob(const std::vector<resource_record>& records)
{
	std::string out(kMagic, sizeof(kMagic));
	put_u32(&out, kVersion);
	put_u32(&out, uint32(records.size()));
	// Each record has 16 bytes of numbers, then name and data without terminators or padding. A
	// lone record with a 2-byte name and 3 data bytes makes a blob of 12 + 16 + 2 + 3 = 33 bytes.
	for (const resource_record& record : records) {
		put_u32(&out, record.type);
		put_u32(&out, uint32(record.id));
		put_u32(&out, uint32(record.name.size()));
		put_u32(&out, uint32(record.data.size()));
		out += record.name;
		out += record.data;
	}
	return out;
}

bool
decode_resource_blob(const std::string& blob,
	std::vector<resource_record>* records)
{
	records->clear();
	if (blob.size() < 12 || memcmp(blob.data(), kMagic, sizeof(kMagic)) != 0)
		return false;
	size_t pos = 4;
	uint32 version, count;
	if (!get_u32(blob, &pos, &version) || version != kVersion
		|| !get_u32(blob, &pos, &count))
		return false;
	// Nothing is reserved from count, so an inflated value merely fails once the bytes run out.
	for (uint32 i = 0; i < count; i++) {
		resource_record record;
		uint32 id, nameLength, dataLength;
		if (!get_u32(blob, &pos, &record.type) || !get_u32(blob, &pos, &id)
			|| !get_u32(blob, &pos, &nameLength)
			|| !get_u32(blob, &pos, &dataLength)
			|| !get_bytes(blob, &pos, nameLength, &record.name)
			|| !get_bytes(blob, &pos, dataLength, &record.data)) {
			records->clear();
			return false;
		}
		record.id = int32(id);
		records->push_back(std::move(record));
	}
	// Leftover bytes mean the counts or lengths are wrong, so the records already read are dropped
	// too.
	if (pos != blob.size()) {
		records->clear();
		return false;
	}
	return true;
}

elf_section_status
find_elf_section(const file_reader& read, const char* name, uint64* offset,
	uint64* size)
{
	unsigned char ident[EI_NIDENT];
	if (!read(0, ident, sizeof(ident)) || memcmp(ident, ELFMAG, SELFMAG) != 0)
		return ELF_NOT_ELF;
	// Header fields are used without byte swapping, so big-endian files are refused.
	if (ident[EI_DATA] != ELFDATA2LSB)
		return ELF_NOT_ELF;
	if (ident[EI_CLASS] == ELFCLASS64)
		return find_section<Elf64_Ehdr, Elf64_Shdr>(read, name, offset, size);
	if (ident[EI_CLASS] == ELFCLASS32)
		return find_section<Elf32_Ehdr, Elf32_Shdr>(read, name, offset, size);
	return ELF_NOT_ELF;
}

bool
parse_type_code(const std::string& text, uint32* code)
{
	if (text.size() != 4)
		return false;
	uint32 result = 0;
	// The first character ends up in the highest byte, which type_code_text relies on when it
	// starts at shift 24.
	for (const char c : text)
		result = (result << 8) | uint8(c);
	*code = result;
	return true;
}

std::string
type_code_text(uint32 code)
{
	std::string text;
	for (int shift = 24; shift >= 0; shift -= 8)
		text.push_back(char((code >> shift) & 0xff));
	return text;
}
