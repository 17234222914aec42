/*
 * Tests reading resources out of an ELF program, using the running test executable itself as the
 * sample, and the command line tool that edits them. The fixture finds the executable's path
 * through the application object and makes a temporary folder, and changes are made to copies
 * there. LoadTree() runs the whole chain from file to resource, to message, to view, so a fault at
 * any stage shows up as a null tree.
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

const uint32 kArchiveType = 0x41524356;  // "ARCV"

class ProgramResources : public InterfaceTest {
protected:
	void SetUp() override
	{
		// The base class must run first: it creates the application that GetAppInfo() is asked on
		// below.
		InterfaceTest::SetUp();
		// A writable array, since mkdtemp() replaces the X's in place.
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
		const int status = std::system((std::string("'") + TAMSEL_RSRC_TOOL
			+ "' " + arguments + " >/dev/null 2>&1")
										   .c_str());
		// system() returns a wait status, from which the exit code has to be unpacked. A run that
		// did not end by exiting gives -1, which no exit code can equal.
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	// The named archive of the program at path, built into a view; nullptr when
	// any step fails (the steps of loading a stored window tree).
	static BView* LoadTree(const char* path, const char* name)
	{
		BFile file(path, B_READ_ONLY);
		if (file.InitCheck() != B_OK)
			return nullptr;
		BResources resources(&file);
		size_t size = 0;
		const void* data = resources.LoadResource(kArchiveType, name, &size);
		if (data == nullptr)
			return nullptr;
		BMessage archive;
		// The bytes are parsed while resources, which handed them out, is still in scope.
		if (archive.Unflatten(static_cast<const char*>(data), size) != B_OK)
			return nullptr;
		BArchivable* object = instantiate_object(&archive);
		// An archive may build an object that is not a view. The caller would then get only
		// nullptr and could not free it, so it is deleted here; if nothing was built, the delete
		// does nothing.
		BView* view = dynamic_cast<BView*>(object);
		if (view == nullptr)
			delete object;
		return view;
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

	BFile file(fSelf.c_str(), B_READ_ONLY);
	BResources resources(&file);
	ASSERT_EQ(resources.InitCheck(), B_OK);
	size_t size = 0;
	const char* signature = static_cast<const char*>(
		resources.LoadResource(0x4d494d53, "BEOS:APP_SIG", &size));  // "MIMS"
	ASSERT_NE(signature, nullptr);
	EXPECT_STREQ(signature, "application/x-vnd.tamsel-interface-test");
	// Resources can be looked up by number as well as by name, in both cases together with the
	// type.
	EXPECT_TRUE(resources.HasResource(kArchiveType, 7));
	EXPECT_EQ(resources.LoadResource(kArchiveType, "Missing", &size), nullptr);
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
	// The entry is still listed, so this load has to fail in a step after the file was opened.
	EXPECT_EQ(LoadTree(damaged.c_str(), "Sample"), nullptr);
	BFile file(damaged.c_str(), B_READ_ONLY);
	BResources resources(&file);
	EXPECT_TRUE(resources.HasResource(kArchiveType, "Sample"))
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
		// Subtracting after the first test keeps offset + size from wrapping around. With 100
		// bytes, offset 90 and size 20, only 10 remain and the read is refused.
		if (offset > image.size() || image.size() - offset < size)
			return false;
		memcpy(out, image.data() + offset, size);
		return true;
	};
	uint64 offset = 0, size = 0;
	ASSERT_EQ(find_elf_section(read, kResourceSectionName, &offset, &size),
		ELF_SECTION_FOUND);
	// Only the image in memory is changed; the running program's own file stays as it is.
	image[offset + 4] = char(0x7f);
	const std::string broken = fDir + "/broken";
	// The temporary stream is destroyed at the end of the statement, which flushes and closes the
	// file before it is opened below.
	std::ofstream(broken, std::ios::binary) << image;

	BFile brokenFile(broken.c_str(), B_READ_ONLY);
	BResources brokenResources(&brokenFile);
	EXPECT_EQ(brokenResources.InitCheck(), B_BAD_DATA);
	EXPECT_EQ(brokenResources.CountResources(), 0);

	const std::string text = fDir + "/text";
	std::ofstream(text) << "not a program\n";
	BFile textFile(text.c_str(), B_READ_ONLY);
	// Three outcomes are kept apart: a broken section is bad data, a file that is no program or
	// did not open is a bad value, and a program without the section is fine but empty.
	EXPECT_EQ(BResources(&textFile).InitCheck(), B_BAD_VALUE);

	BFile missing((fDir + "/missing").c_str(), B_READ_ONLY);
	EXPECT_EQ(missing.InitCheck(), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(BResources(&missing).InitCheck(), B_BAD_VALUE);

	BFile tool(TAMSEL_RSRC_TOOL, B_READ_ONLY);
	BResources none(&tool);
	EXPECT_EQ(none.InitCheck(), B_OK) << "a program without resources has none";
	EXPECT_EQ(none.CountResources(), 0);
}

TEST_F(ProgramResources, ToolRefusesBadCommandLines)
{
	const std::string copy = fDir + "/copy";
	// The copy lacks "Sample", which is why the "get" case below has to fail.
	ASSERT_EQ(Tool("remove '" + fSelf + "' '" + copy + "' Sample"), 0);
	// Code 2 is for a command line that cannot be run: no command, an unknown one, or one short of
	// arguments. Code 1 is for a complete command that fails on its values or files.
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

	// The copy has to be still usable after the refused commands above.
	ASSERT_EQ(Tool("embed '" + copy + "' ARCV:3:Other=str:name"), 0);
	BFile file(copy.c_str(), B_READ_ONLY);
	BResources resources(&file);
	EXPECT_TRUE(resources.HasResource(kArchiveType, "Other"));
	EXPECT_FALSE(resources.HasResource(kArchiveType, "Sample"));
}
