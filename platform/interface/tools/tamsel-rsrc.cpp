// tamsel-rsrc: puts named resources into a program file and takes them out.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ResourceFormat.h"

// Lists, extracts, adds, removes and damages named resources kept in one section of an ELF
// program. Each command loads the whole section into a list of records; those that change
// something edit the list in memory, and store_resources then builds a new file with objcopy and
// renames it into place. Helpers return false and fill an error string, which the command prints
// through fail for exit status 1, while wrong usage exits with 2. The environment declared here is
// handed on to objcopy.
extern char** environ;

#ifndef TAMSEL_OBJCOPY
#define TAMSEL_OBJCOPY "objcopy"
#endif

namespace {

const char kUsage[] =
	"usage: tamsel-rsrc embed PROGRAM RESOURCE...\n"
	"       tamsel-rsrc list PROGRAM\n"
	"       tamsel-rsrc get PROGRAM TYPE NAME\n"
	"       tamsel-rsrc remove PROGRAM OUT NAME [TYPE]\n"
	"       tamsel-rsrc damage PROGRAM OUT NAME [TYPE]\n"
	"\n"
	"Resources live in the section .tamsel_rsrc of the program file.\n"
	"RESOURCE is TYPE:ID:NAME=SOURCE, with TYPE four characters and SOURCE one of\n"
	"  file:PATH   the file's bytes        str:TEXT   the text and a NUL\n"
	"  u32:N       a little-endian uint32  zeros:N    N zero bytes\n"
	"embed adds or replaces (same type and name) resources in place; remove and\n"
	"damage write a copy without the resource, or with data that does not read\n"
	"as a message. TYPE defaults to ARCV.\n";

// Data that the message reader refuses: it starts with a control byte.
const char kDamagedData[] = "\x7f damaged resource \x01";

int
fail(const std::string& text)
{
	fprintf(stderr, "tamsel-rsrc: %s\n", text.c_str());
	return 1;
}

bool
read_file(const std::string& path, std::string* out, std::string* error)
{
	FILE* file = fopen(path.c_str(), "rb");
	if (file == nullptr) {
		*error = path + ": " + strerror(errno);
		return false;
	}
	out->clear();
	char buffer[65536];
	size_t done;
	// fread returns 0 both at the end and on an error, so ferror decides afterwards. After a read
	// error, out holds the bytes that came before it.
	while ((done = fread(buffer, 1, sizeof(buffer), file)) > 0)
		out->append(buffer, done);
	const bool ok = ferror(file) == 0;
	fclose(file);
	if (!ok)
		*error = path + ": read error";
	return ok;
}

bool
write_file(const std::string& path, const std::string& data, std::string* error)
{
	FILE* file = fopen(path.c_str(), "wb");
	if (file == nullptr) {
		*error = path + ": " + strerror(errno);
		return false;
	}
	const bool ok = fwrite(data.data(), 1, data.size(), file) == data.size();
	// fclose writes out what is still buffered, so a full disk may show only here. It stands first
	// in the test so that the file is closed after a short write too.
	if (fclose(file) != 0 || !ok) {
		*error = path + ": write error";
		return false;
	}
	return true;
}

// The program's resources; hasSection tells whether it has the section at all.
bool
load_resources(const std::string& program,
	std::vector<resource_record>* records, bool* hasSection, std::string* error)
{
	std::string image;
	if (!read_file(program, &image, error))
		return false;
	const file_reader read = [&image](uint64 offset, void* buffer,
								 size_t size) {
		// Comparing in two steps avoids offset + size, which could overflow. With 100 bytes,
		// offset 90 and size 20, 100 - 90 = 10 is less than 20 and the read is refused.
		if (offset > image.size() || image.size() - offset < size)
			return false;
		memcpy(buffer, image.data() + offset, size);
		return true;
	};
	uint64 offset = 0, size = 0;
	switch (find_elf_section(read, kResourceSectionName, &offset, &size)) {
	case ELF_NOT_ELF:
		*error = program + ": not an ELF file";
		return false;
	case ELF_DAMAGED:
		*error = program + ": damaged section headers";
		return false;
	case ELF_SECTION_MISSING:
		*hasSection = false;
		// A program without the section counts as one with no resources, so embed can start from a
		// plain program.
		records->clear();
		return true;
	case ELF_SECTION_FOUND:
		break;
	}
	*hasSection = true;
	// A section that does not decode ends the command, so embed does not replace it with a fresh
	// one.
	if (!decode_resource_blob(image.substr(offset, size), records)) {
		*error = program + ": damaged resource section";
		return false;
	}
	return true;
}

bool
run(const std::vector<std::string>& arguments, std::string* error)
{
	// The pointers borrow the strings in arguments, which outlive the call. No shell is involved,
	// so paths with spaces pass unchanged.
	std::vector<char*> argv;
	for (const std::string& argument : arguments)
		argv.push_back(const_cast<char*>(argument.c_str()));
	argv.push_back(nullptr);
	pid_t pid;
	const int spawned = posix_spawnp(&pid, argv[0], nullptr, nullptr,
		argv.data(), environ);
	// posix_spawnp returns the error number instead of setting errno.
	if (spawned != 0) {
		*error = arguments[0] + ": " + strerror(spawned);
		return false;
	}
	int status;
	while (waitpid(pid, &status, 0) < 0) {
		if (errno != EINTR) {
			*error = std::string("waitpid: ") + strerror(errno);
			return false;
		}
	}
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		*error = arguments[0] + " failed";
		return false;
	}
	return true;
}

// Writes out: a copy of program whose resource section holds records.
bool
store_resources(const std::string& program, const std::string& out,
	bool hadSection, const std::vector<resource_record>& records,
	std::string* error)
{
	struct stat info;
	if (stat(program.c_str(), &info) != 0) {
		*error = program + ": " + strerror(errno);
		return false;
	}
	// Both work files sit beside out, so the rename stays within one directory and replaces out in
	// one step. out may be the program itself, since objcopy writes to tempOut.
	const std::string blobPath = out + ".rsrc-blob";
	const std::string tempOut = out + ".rsrc-tmp";
	if (!write_file(blobPath, encode_resource_blob(records), error))
		return false;
	std::vector<std::string> command = {TAMSEL_OBJCOPY};
	// The old section is dropped, and a new one is added even when records is empty, so removing
	// the last resource does not remove the section.
	if (hadSection)
		command.push_back(
			std::string("--remove-section=") + kResourceSectionName);
	command.push_back("--add-section");
	command.push_back(std::string(kResourceSectionName) + "=" + blobPath);
	command.push_back("--set-section-flags");
	command.push_back(std::string(kResourceSectionName) + "=noload,readonly");
	command.push_back(program);
	command.push_back(tempOut);
	const bool ok = run(command, error);
	unlink(blobPath.c_str());
	if (!ok) {
		unlink(tempOut.c_str());
		return false;
	}
	// The mask keeps the permission bits and drops the file type. Setting them before the rename
	// means that out does not appear without the program's execute permission.
	if (chmod(tempOut.c_str(), info.st_mode & 07777) != 0
		|| rename(tempOut.c_str(), out.c_str()) != 0) {
		*error = out + ": " + strerror(errno);
		unlink(tempOut.c_str());
		return false;
	}
	return true;
}

bool
parse_number(const std::string& text, long long minimum, long long maximum,
	long long* out)
{
	// strtoll turns an empty text into 0 with end at the terminator, which would pass the check
	// below.
	if (text.empty())
		return false;
	char* end;
	errno = 0;
	// Base 0 reads 0x10 as 16 and 010 as 8. errno is cleared first because strtoll sets it only on
	// failure, and *end catches trailing text as in "12k".
	const long long value = strtoll(text.c_str(), &end, 0);
	if (*end != '\0' || errno != 0 || value < minimum || value > maximum)
		return false;
	*out = value;
	return true;
}

// TYPE:ID:NAME=SOURCE
bool
parse_resource(const std::string& entry, resource_record* record,
	std::string* error)
{
	// The first two colons and the first equals sign after them separate the parts. In
	// ARCV:7:main:left=str:a=b the name is main:left and the source str:a=b, so a name may hold a
	// colon but no equals sign.
	const size_t firstColon = entry.find(':');
	const size_t secondColon = firstColon == std::string::npos
		? std::string::npos
		: entry.find(':', firstColon + 1);
	const size_t equals = secondColon == std::string::npos
		? std::string::npos
		: entry.find('=', secondColon + 1);
	long long id;
	// The position test comes first because the substr calls need valid positions. The last
	// condition refuses an empty name.
	if (equals == std::string::npos
		|| !parse_type_code(entry.substr(0, firstColon), &record->type)
		|| !parse_number(entry.substr(firstColon + 1,
							 secondColon - firstColon - 1),
			INT32_MIN, INT32_MAX, &id)
		|| equals == secondColon + 1) {
		*error = "bad resource \"" + entry + "\" (want TYPE:ID:NAME=SOURCE)";
		return false;
	}
	record->id = int32(id);
	record->name = entry.substr(secondColon + 1, equals - secondColon - 1);
	const std::string source = entry.substr(equals + 1);
	long long number;
	if (source.rfind("file:", 0) == 0)
		return read_file(source.substr(5), &record->data, error);
	if (source.rfind("str:", 0) == 0) {
		record->data = source.substr(4);
		record->data.push_back('\0');
		return true;
	}
	if (source.rfind("u32:", 0) == 0
		&& parse_number(source.substr(4), 0, UINT32_MAX, &number)) {
		record->data.clear();
		// Lowest byte first on any host: 258 becomes 2, 1, 0, 0.
		for (int i = 0; i < 4; i++)
			record->data.push_back(char((uint64(number) >> (8 * i)) & 0xff));
		return true;
	}
	if (source.rfind("zeros:", 0) == 0
		&& parse_number(source.substr(6), 0, 1 << 20, &number)) {
		record->data.assign(size_t(number), '\0');
		return true;
	}
	*error = "bad source in \"" + entry + "\"";
	return false;
}

int
command_embed(const std::string& program,
	const std::vector<std::string>& entries)
{
	std::string error;
	std::vector<resource_record> records;
	bool hadSection;
	if (!load_resources(program, &records, &hadSection, &error))
		return fail(error);
	// The entries are all parsed before anything is stored, so one bad entry leaves the program as
	// it was.
	for (const std::string& entry : entries) {
		resource_record record;
		if (!parse_resource(entry, &record, &error))
			return fail(error);
		bool replaced = false;
		for (resource_record& existing : records) {
			// The ID plays no part in the match and is overwritten with the new one. Records added
			// earlier in the same run are found too, so the last of two entries with equal type
			// and name wins.
			if (existing.type == record.type && existing.name == record.name) {
				existing = record;
				replaced = true;
			}
		}
		if (!replaced)
			records.push_back(record);
	}
	if (!store_resources(program, program, hadSection, records, &error))
		return fail(error);
	return 0;
}

int
command_list(const std::string& program)
{
	std::string error;
	std::vector<resource_record> records;
	bool hadSection;
	if (!load_resources(program, &records, &hadSection, &error))
		return fail(error);
	for (const resource_record& record : records) {
		printf("%s %d %s %zu\n", type_code_text(record.type).c_str(),
			int(record.id), record.name.c_str(), record.data.size());
	}
	return 0;
}

// The resources of a program, with the type a command line names.
struct typed_resources {
	uint32 type = 0;
	std::vector<resource_record> records;
	bool hadSection = false;
};

bool
load_typed_resources(const std::string& program, const std::string& typeText,
	typed_resources* loaded, std::string* error)
{
	if (!parse_type_code(typeText, &loaded->type)) {
		*error = "bad type \"" + typeText + "\" (want four characters)";
		return false;
	}
	return load_resources(program, &loaded->records, &loaded->hadSection,
		error);
}

std::string
no_resource(const std::string& program, const std::string& typeText,
	const std::string& name)
{
	return "no resource " + typeText + " \"" + name + "\" in " + program;
}

int
command_get(const std::string& program, const std::string& typeText,
	const std::string& name)
{
	std::string error;
	typed_resources loaded;
	if (!load_typed_resources(program, typeText, &loaded, &error))
		return fail(error);
	for (const resource_record& record : loaded.records) {
		if (record.type == loaded.type && record.name == name) {
			// Writes the raw bytes with no newline added; error text goes to stderr, so stdout can
			// be redirected to a file.
			fwrite(record.data.data(), 1, record.data.size(), stdout);
			return 0;
		}
	}
	return fail(no_resource(program, typeText, name));
}

int
command_change(const std::string& program, const std::string& out,
	const std::string& name, const std::string& typeText, bool damage)
{
	std::string error;
	typed_resources loaded;
	if (!load_typed_resources(program, typeText, &loaded, &error))
		return fail(error);
	bool found = false;
	std::vector<resource_record>& records = loaded.records;
	// Changes every match, where command_get stops at the first. erase already returns the next
	// position, so only the other branches advance. With no match, out is not written.
	for (auto it = records.begin(); it != records.end();) {
		if (it->type != loaded.type || it->name != name) {
			++it;
			continue;
		}
		found = true;
		if (damage) {
			it->data.assign(kDamagedData, sizeof(kDamagedData) - 1);
			++it;
		} else {
			it = records.erase(it);
		}
	}
	if (!found)
		return fail(no_resource(program, typeText, name));
	if (!store_resources(program, out, loaded.hadSection, records, &error))
		return fail(error);
	return 0;
}

}  // namespace

int
main(int argc, char** argv)
{
	std::vector<std::string> args(argv + 1, argv + argc);
	if (args.empty())
		return fprintf(stderr, "%s", kUsage), 2;
	if (args[0] == "--help" || args[0] == "-h")
		return fputs(kUsage, stdout), 0;
	const std::string& command = args[0];
	if (command == "embed" && args.size() >= 3)
		return command_embed(args[1],
			std::vector<std::string>(args.begin() + 2, args.end()));
	if (command == "list" && args.size() == 2)
		return command_list(args[1]);
	if (command == "get" && args.size() == 4)
		return command_get(args[1], args[2], args[3]);
	// The counts include the command word, so remove PROGRAM OUT NAME makes 4 and the type falls
	// back to ARCV. A wrong count matches no branch and ends at the usage text below.
	if ((command == "remove" || command == "damage")
		&& (args.size() == 4 || args.size() == 5))
		return command_change(args[1], args[2], args[3],
			args.size() == 5 ? args[4] : "ARCV", command == "damage");
	fprintf(stderr, "%s", kUsage);
	return 2;
}
