/*
 * Calls the add-on's operation table directly, with null volumes and nodes, and checks what the
 * host would meet there. One group looks at the exported version and at slots that must not be
 * null. The other runs the calls that would change a share, compares their status with a table of
 * cases and reads the captured output to see which of them print a line.
 */
#include "addon_fixture.h"

#include <functional>
#include <utility>

namespace {

// Switches the terminal to blue and back. Whole lines are compared, so the escape bytes count as
// well.
const char kPrefix[] = "\033[34mtamsel:\033[m";

TEST(OperationTable, ExportsTheHostsVersion)
{
	EXPECT_EQ(B_CUR_FS_API_VERSION, addon_api_version());
}

TEST(OperationTable, FillsEverySlotTheHostCalls)
{
	const vnode_ops& o = addon_ops();
	// The slots have different function types; casting them to plain pointers lets one array hold
	// them beside the name that a failure prints.
	const std::pair<const char*, const void*> called[] = {
		{"read_vnode", reinterpret_cast<const void*>(o.read_vnode)},
		{"write_vnode", reinterpret_cast<const void*>(o.write_vnode)},
		{"walk", reinterpret_cast<const void*>(o.walk)},
		{"opendir", reinterpret_cast<const void*>(o.opendir)},
		{"closedir", reinterpret_cast<const void*>(o.closedir)},
		{"free_dircookie", reinterpret_cast<const void*>(o.free_dircookie)},
		{"rewinddir", reinterpret_cast<const void*>(o.rewinddir)},
		{"readdir", reinterpret_cast<const void*>(o.readdir)},
		{"open", reinterpret_cast<const void*>(o.open)},
		{"close", reinterpret_cast<const void*>(o.close)},
		{"free_cookie", reinterpret_cast<const void*>(o.free_cookie)},
		{"read", reinterpret_cast<const void*>(o.read)},
		{"rstat", reinterpret_cast<const void*>(o.rstat)},
		{"mount", reinterpret_cast<const void*>(o.mount)},
		{"unmount", reinterpret_cast<const void*>(o.unmount)},
		{"rfsstat", reinterpret_cast<const void*>(o.rfsstat)},
	};
	for (const auto& [name, slot] : called)
		EXPECT_NE(nullptr, slot) << name;
}

class RefusedWrites : public TAddonTest {};

// Writes are refused; the unsupported ones trace their name as they fail.
TEST_F(RefusedWrites, FailWithTheirTraceLine)
{
	const vnode_ops& o = addon_ops();
	// Marker values: create gets the addresses of both variables, and the checks after the loop
	// would show a write to either.
	vnode_id vnid = -5;
	void* cookie = &vnid;
	struct refused_case {
		const char* name;
		int expected;
		const char* trace;  // nullptr: none
		std::function<int()> call;
	};
	const refused_case cases[] = {
		{"create", B_ERROR, nullptr,
			[&] {
				return o.create(nullptr, nullptr, "n", 0, 0644, &vnid, &cookie);
			}},
		{"write without a cookie", B_BAD_VALUE, nullptr,
			[&] {
				size_t length = 1;
				return o.write(nullptr, nullptr, nullptr, 0, "x", &length);
			}},
		{"writev", B_ERROR, "fs_writev",
			[&] {
				return o.writev(nullptr, nullptr, nullptr, 0, nullptr, 0,
					nullptr);
			}},
		{"link", B_ERROR, "fs_link",
			[&] { return o.link(nullptr, nullptr, "x", nullptr); }},
		{"removeattr", B_ERROR, "fs_removeattr",
			[&] { return o.remove_attr(nullptr, nullptr, "a"); }},
	};
	for (const refused_case& test : cases) {
		// Without this, a case would also see the lines of the cases before it.
		ClearLines();
		EXPECT_EQ(test.expected, test.call()) << test.name;
		// Stays empty for a case without a trace, so the comparison then demands silence; for link
		// it holds the prefix, a space, "fs_link" and a newline.
		std::vector<std::string> expected;
		if (test.trace != nullptr)
			expected.push_back(std::string(kPrefix) + " " + test.trace + "\n");
		EXPECT_EQ(expected, Lines()) << test.name;
	}
	// create makes neither a node id nor a cookie.
	EXPECT_EQ(-5, vnid);
	EXPECT_EQ(&vnid, cookie);
	EXPECT_EQ(nullptr, o.write_attr) << "attributes cannot be written";
}

TEST_F(RefusedWrites, NamespaceChangesSucceedQuietly)
{
	const vnode_ops& o = addon_ops();
	struct result_case {
		const char* name;
		int expected;
		std::function<int()> call;
	};
	// Only readlink, given neither buffer nor length, is expected to fail.
	const result_case cases[] = {
		{"access", B_OK, [&] { return o.access(nullptr, nullptr, 7); }},
		{"mkdir", B_OK, [&] { return o.mkdir(nullptr, nullptr, "n", 0755); }},
		{"symlink", B_OK,
			[&] { return o.symlink(nullptr, nullptr, "n", "/t"); }},
		{"rename", B_OK,
			[&] { return o.rename(nullptr, nullptr, "a", nullptr, "b"); }},
		{"unlink", B_OK, [&] { return o.unlink(nullptr, nullptr, "n"); }},
		{"rmdir", B_OK, [&] { return o.rmdir(nullptr, nullptr, "n"); }},
		{"readlink", B_BAD_VALUE,
			[&] { return o.readlink(nullptr, nullptr, nullptr, nullptr); }},
	};
	for (const result_case& test : cases)
		EXPECT_EQ(test.expected, test.call()) << test.name;
	// Nothing is cleared between the cases, so one line from any of them fails here.
	EXPECT_TRUE(Lines().empty());
}

}  // namespace
