/*
 * Checks that typed, named resources stored in a program file can be found and turned back into
 * views. The running test program is the sample: SetUp takes its path, and changes are made to
 * copies in a temporary folder that TearDown deletes. Copies are altered with the command-line
 * tool or in memory, then opened with BFile and handed to BResources. The tests keep apart a file
 * that SetTo refuses, a file without the resource, and a resource that is found but can't be built
 * into a view.
 */
#include "interface_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <Application.h>
#include <File.h>
#include <Message.h>
#include <Resources.h>
#include <View.h>

#include "ResourceFormat.h"

namespace {

// The first letter sits in the highest byte: 0x41 is 'A', 0x52 'R', 0x43 'C' and 0x56 'V'. The
// tool's command lines below spell the same type as ARCV.
const uint32 kArchiveType = 0x41524356;  // "ARCV"

class ProgramResources : public InterfaceTest {
protected:
	void SetUp() override
	{
		InterfaceTest::SetUp();
		// mkdtemp writes the final name over the X's, so this has to be a writable array.
		char pattern[] = "/tmp/tamsel-rsrc-test-XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		fDir = pattern;
		app_info info;
		ASSERT_EQ(fApp->GetAppInfo(&info), B_OK);
		fSelf = info.ref.Path();
	}

	void TearDown() override
	{
		std::system(("rm -rf '" + fDir + "'").c_str());
		InterfaceTest::TearDown();
	}

	// The tool's exit code.
	int Tool(const std::string& arguments)
	{
		// The arguments go through the shell, so callers quote the paths in them. system returns a
		// wait status and not the code itself; -1 marks a run that did not exit normally and can't
		// be confused with an exit code, which is 0 to 255.
		const int status = std::system((std::string("'") + TAMSEL_RSRC_TOOL
			+ "' " + arguments + " >/dev/null 2>&1")
										   .c_str());
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	// The named archive of the program at path, built into a view; nullptr when
	// any step fails (the steps of loading a stored window tree).
	static BView* LoadTree(const char* path, const char* name)
	{
		const entry_ref fileRef(path);
		BFile file(&fileRef, B_READ_ONLY);
		if (file.InitCheck() != B_OK)
			return nullptr;
		BResources resources(&file);
		size_t size = 0;
		const void* data = resources.LoadResource(kArchiveType, name, &size);
		if (data == nullptr)
			return nullptr;
		return view_from_text<BView>(
			std::string(static_cast<const char*>(data), size));
	}

	std::string fDir;
	std::string fSelf;
};

}  // namespace

TEST_F(ProgramResources, OwnProgramCarriesItsResources)
{
	std::unique_ptr<BView> tree(LoadTree(fSelf.c_str(), "Sample"));
	ASSERT_NE(tree, nullptr);
	EXPECT_STREQ(tree->Name(), "Sample");
	EXPECT_NE(tree->FindView("OKButton"), nullptr);

	const entry_ref fileRef(fSelf.c_str());
	BFile file(&fileRef, B_READ_ONLY);
	BResources resources;
	ASSERT_EQ(resources.SetTo(&file), B_OK);
	size_t size = 0;
	const char* signature = static_cast<const char*>(
		resources.LoadResource(0x4d494d53, "BEOS:APP_SIG", &size));  // "MIMS"
	ASSERT_NE(signature, nullptr);
	EXPECT_STREQ(signature, "application/x-vnd.tamsel-interface-test");
	EXPECT_EQ(resources.LoadResource(kArchiveType, "Missing", &size), nullptr);
	// Type and name must both match: Sample exists, but as ARCV.
	EXPECT_EQ(resources.LoadResource(0x41505046, "Sample", &size), nullptr)
		<< "other type";
}

TEST_F(ProgramResources, RemovedOrDamagedResourceGivesNoTree)
{
	const std::string removed = fDir + "/removed";
	const std::string damaged = fDir + "/damaged";
	ASSERT_EQ(Tool("remove '" + fSelf + "' '" + removed + "' Sample"), 0);
	ASSERT_EQ(Tool("damage '" + fSelf + "' '" + damaged + "' Sample ARCV"), 0);
	EXPECT_EQ(access(removed.c_str(), X_OK), 0) << "the copy stays executable";

	EXPECT_EQ(LoadTree(removed.c_str(), "Sample"), nullptr);
	EXPECT_EQ(LoadTree(damaged.c_str(), "Sample"), nullptr);
	const entry_ref fileRef(damaged.c_str());
	BFile file(&fileRef, B_READ_ONLY);
	// The entry can still be loaded from the damaged copy, so the null tree above comes from
	// building the view and not from the lookup.
	BResources resources(&file);
	size_t size = 0;
	EXPECT_NE(resources.LoadResource(kArchiveType, "Sample", &size), nullptr)
		<< "damaged, not removed";
	EXPECT_NE(Tool("remove '" + fSelf + "' '" + removed + "' NoSuchName"), 0);
}

TEST_F(ProgramResources, DamagedSectionOrForeignFileIsRefused)
{
	// Break the version word of the section's header in a copy.
	std::ifstream in(fSelf, std::ios::binary);
	std::stringstream buffer;
	buffer << in.rdbuf();
	std::string image = buffer.str();
	const file_reader read = [&image](uint64 offset, void* out, size_t size) {
		// The first test keeps the subtraction from wrapping below zero. With a 100-byte image,
		// offset 98 and size 4 give 2 < 4 and the read is refused; offset 101 is refused before
		// anything is subtracted.
		if (offset > image.size() || image.size() - offset < size)
			return false;
		memcpy(out, image.data() + offset, size);
		return true;
	};
	uint64 offset = 0, size = 0;
	ASSERT_EQ(find_elf_section(read, kResourceSectionName, &offset, &size),
		ELF_SECTION_FOUND);
	image[offset + 4] = char(0x7f);
	const std::string broken = fDir + "/broken";
	// The unnamed stream is closed at the end of this statement, so the bytes are written out
	// before BFile opens the copy.
	std::ofstream(broken, std::ios::binary) << image;

	const entry_ref brokenFileRef(broken.c_str());
	BFile brokenFile(&brokenFileRef, B_READ_ONLY);
	BResources brokenResources;
	EXPECT_EQ(brokenResources.SetTo(&brokenFile), B_BAD_DATA);
	size_t found = 0;
	EXPECT_EQ(brokenResources.LoadResource(kArchiveType, "Sample", &found),
		nullptr);

	const std::string text = fDir + "/text";
	std::ofstream(text) << "not a program\n";
	const entry_ref textFileRef(text.c_str());
	BFile textFile(&textFileRef, B_READ_ONLY);
	EXPECT_EQ(BResources().SetTo(&textFile), B_BAD_VALUE);

	const entry_ref missingRef((fDir + "/missing").c_str());
	BFile missing(&missingRef, B_READ_ONLY);
	EXPECT_EQ(missing.InitCheck(), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(BResources().SetTo(&missing), B_BAD_VALUE);

	const entry_ref toolRef(TAMSEL_RSRC_TOOL);
	BFile tool(&toolRef, B_READ_ONLY);
	BResources none;
	EXPECT_EQ(none.SetTo(&tool), B_OK)
		<< "a program without resources has none";
	EXPECT_EQ(none.LoadResource(kArchiveType, "Sample", &found), nullptr);
}

TEST_F(ProgramResources, ToolRefusesBadCommandLines)
{
	const std::string copy = fDir + "/copy";
	ASSERT_EQ(Tool("remove '" + fSelf + "' '" + copy + "' Sample"), 0);
	// Code 2 answers a command that is unknown or lacks arguments, 1 one that is understood but
	// can't be carried out, such as a three-letter type or a missing file. The get case fails
	// because Sample was removed from the copy above.
	struct {
		std::string arguments;
		int exitCode;
	} const cases[] = {
		{"--help", 0},
		{"", 2},
		{"frobnicate '" + copy + "'", 2},
		{"embed '" + copy + "'", 2},
		{"embed '" + copy + "' ARC:0:x=str:a", 1},
		{"embed '" + copy + "' ARCV:x:name=str:a", 1},
		{"embed '" + copy + "' ARCV:0:name=nosuch:a", 1},
		{"embed '" + copy + "' ARCV:0:name=file:" + fDir + "/missing", 1},
		{"embed '" + fDir + "/missing' ARCV:0:name=str:a", 1},
		{"get '" + copy + "' ARCV Sample", 1},
		{"damage '" + copy + "' '" + fDir + "/out' Sample XY", 1},
	};
	for (const auto& entry : cases)
		EXPECT_EQ(Tool(entry.arguments), entry.exitCode) << entry.arguments;

	ASSERT_EQ(Tool("embed '" + copy + "' ARCV:3:Other=str:name"), 0);
	const entry_ref fileRef(copy.c_str());
	BFile file(&fileRef, B_READ_ONLY);
	BResources resources(&file);
	size_t size = 0;
	EXPECT_NE(resources.LoadResource(kArchiveType, "Other", &size), nullptr);
	EXPECT_EQ(resources.LoadResource(kArchiveType, "Sample", &size), nullptr);
}
