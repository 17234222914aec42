/*
 * Checks the exported operation table: its version, which slots are empty, and what the operations
 * without a real implementation return. The table is read in two ways, as a plain array of
 * pointers to find empty slots by number and through its named members to make the calls.
 * Unsupported operations must write one trace line with their name and return B_ERROR, while a
 * second group answers without any trace.
 */
#include "addon_fixture.h"

#include <cstring>
#include <functional>

namespace {

// The escape sequences switch the terminal to blue and back, and the traced text follows after the
// reset.
const char kPrefix[] = "\033[34mtamsel:\033[m";

std::vector<const void*>
slots()
{
	std::vector<const void*> table(TAMSEL_VNODE_OP_COUNT);
	// Reading the struct as an array relies on it holding nothing but pointers,
	// TAMSEL_VNODE_OP_COUNT at most, or the copy would run past the vector. Entries the copy did
	// not reach would stay null.
	memcpy(table.data(), &addon_ops(), sizeof(vnode_ops));
	return table;
}

TEST(OperationTable, ExportsVersionTwo)
{
	EXPECT_EQ(2, addon_api_version());
}

TEST(OperationTable, EmptySlotsAreExactlyTheUnofferedOperations)
{
	const std::vector<const void*> table = slots();
	// These slots must be null and all others filled, so adding or dropping an operation means
	// changing this list.
	const int empty[] = {3, 48, 53, 54, 57};
	for (int slot = 0; slot < TAMSEL_VNODE_OP_COUNT; slot++) {
		const bool shouldBeEmpty = std::find(std::begin(empty), std::end(empty),
									   slot)
			!= std::end(empty);
		EXPECT_EQ(shouldBeEmpty, table[slot] == nullptr) << "slot " << slot;
	}
}

// The slot serves only the null check and the failure message, as the call goes through a named
// member. The two must be kept in step by hand.
struct unsupported_case {
	int slot;
	const char* name;
	std::function<int(const vnode_ops&)> call;
};

// Each unsupported operation is called with arguments it must not look at.
const std::vector<unsupported_case>&
unsupported_cases()
{
	// Built on the first call and kept, so the returned reference stays valid.
	static const std::vector<unsupported_case> cases = {
		{2, "fs_remove_vnode",
			[](const vnode_ops& o) {
				// With null for the volume and node, an operation that followed either pointer
				// would crash instead of returning its error.
				return o.remove_vnode(nullptr, nullptr, 0);
			}},
		{9, "fs_link",
			[](const vnode_ops& o) {
				return o.link(nullptr, nullptr, "x", nullptr);
			}},
		{24, "fs_readv",
			[](const vnode_ops& o) {
				return o.readv(nullptr, nullptr, nullptr, 0, nullptr, 0,
					nullptr);
			}},
		{25, "fs_writev",
			[](const vnode_ops& o) {
				return o.writev(nullptr, nullptr, nullptr, 0, nullptr, 0,
					nullptr);
			}},
		{26, "fs_ioctl",
			[](const vnode_ops& o) {
				return o.ioctl(nullptr, nullptr, nullptr, 1, nullptr, 0);
			}},
		{27, "fs_setflags",
			[](const vnode_ops& o) {
				return o.setflags(nullptr, nullptr, nullptr, 0);
			}},
		{30, "fs_fsync",
			[](const vnode_ops& o) { return o.fsync(nullptr, nullptr); }},
		{31, "fs_initialize",
			[](const vnode_ops& o) {
				return o.initialize(nullptr, nullptr, 0);
			}},
		{34, "fs_sync", [](const vnode_ops& o) { return o.sync(nullptr); }},
		{37, "fs_select",
			[](const vnode_ops& o) {
				return o.select(nullptr, nullptr, nullptr, 0, 0, nullptr);
			}},
		{38, "fs_deselect",
			[](const vnode_ops& o) {
				return o.deselect(nullptr, nullptr, nullptr, 0, nullptr);
			}},
		{39, "fs_open_indexdir",
			[](const vnode_ops& o) {
				return o.open_indexdir(nullptr, nullptr);
			}},
		{40, "fs_close_indexdir",
			[](const vnode_ops& o) {
				return o.close_indexdir(nullptr, nullptr);
			}},
		{41, "fs_free_indexdircookie",
			[](const vnode_ops& o) {
				return o.free_indexdircookie(nullptr, nullptr, nullptr);
			}},
		{42, "fs_rewind_indexdir",
			[](const vnode_ops& o) {
				return o.rewind_indexdir(nullptr, nullptr);
			}},
		{43, "fs_read_indexdir",
			[](const vnode_ops& o) {
				return o.read_indexdir(nullptr, nullptr, nullptr, nullptr, 0);
			}},
		{44, "fs_create_index",
			[](const vnode_ops& o) {
				return o.create_index(nullptr, "i", 0, 0);
			}},
		{45, "fs_remove_index",
			[](const vnode_ops& o) { return o.remove_index(nullptr, "i"); }},
		{46, "fs_rename_index",
			[](const vnode_ops& o) {
				return o.rename_index(nullptr, "i", "j");
			}},
		{47, "fs_stat_index",
			[](const vnode_ops& o) {
				return o.stat_index(nullptr, "i", nullptr);
			}},
		{49, "fs_close_attrdir",
			[](const vnode_ops& o) {
				// Slot 48 has no case before this one because it is empty, and a call through it
				// would go to a null pointer. The same holds for 53, 54 and 57.
				return o.close_attrdir(nullptr, nullptr, nullptr);
			}},
		{50, "fs_free_attrdircookie",
			[](const vnode_ops& o) {
				return o.free_attrdircookie(nullptr, nullptr, nullptr);
			}},
		{51, "fs_rewind_attrdir",
			[](const vnode_ops& o) {
				return o.rewind_attrdir(nullptr, nullptr, nullptr);
			}},
		{52, "fs_read_attrdir",
			[](const vnode_ops& o) {
				return o.read_attrdir(nullptr, nullptr, nullptr, nullptr,
					nullptr, 0);
			}},
		{55, "fs_removeattr",
			[](const vnode_ops& o) {
				return o.remove_attr(nullptr, nullptr, "a");
			}},
		{56, "fs_rename_attr",
			[](const vnode_ops& o) {
				return o.rename_attr(nullptr, nullptr, "a", "b");
			}},
		{58, "fs_open_query",
			[](const vnode_ops& o) {
				return o.open_query(nullptr, "q", 0, 0, 0, nullptr);
			}},
		{59, "fs_close_query",
			[](const vnode_ops& o) { return o.close_query(nullptr, nullptr); }},
		{60, "fs_free_querycookie",
			[](const vnode_ops& o) {
				return o.free_querycookie(nullptr, nullptr, nullptr);
			}},
		{61, "fs_read_query",
			[](const vnode_ops& o) {
				return o.read_query(nullptr, nullptr, nullptr, nullptr, 0);
			}},
	};
	return cases;
}

// The fixture supplies ClearLines() and Lines(), through which the trace output is read.
class UnsupportedOperations : public TAddonTest {};

TEST_F(UnsupportedOperations, TraceTheirNameAndFail)
{
	const std::vector<const void*> table = slots();
	for (const unsupported_case& test : unsupported_cases()) {
		// Each case starts with no lines, so the comparison below also catches a second line or
		// one left by the case before.
		ClearLines();
		EXPECT_NE(nullptr, table[test.slot]) << test.name;
		EXPECT_EQ(B_ERROR, test.call(addon_ops())) << test.name;
		// For slot 2 this is the prefix, a space, "fs_remove_vnode" and a newline.
		const std::vector<std::string> expected = {
			std::string(kPrefix) + " " + test.name + "\n"};
		EXPECT_EQ(expected, Lines()) << "slot " << test.slot;
	}
}

TEST_F(UnsupportedOperations, NamespaceChangesSucceedQuietlyAndCreateFails)
{
	const vnode_ops& o = addon_ops();
	// Both start with values that create would not plausibly produce: -5 as the id, and the
	// address of vnid as the cookie. That way a write by create shows even if the call fails.
	vnode_id vnid = -5;
	void* cookie = &vnid;
	struct result_case {
		const char* name;
		int expected;
		std::function<int()> call;
	};
	// The calls capture vnid and cookie by reference, so whatever an operation writes is still
	// there for the checks after the loop. B_OK from the namespace changes means only that the
	// call was accepted: the arguments are null and name no volume.
	const result_case cases[] = {
		{"access", B_OK, [&] { return o.access(nullptr, nullptr, 7); }},
		{"create", B_ERROR,
			[&] {
				return o.create(nullptr, nullptr, "n", 0, 0644, &vnid, &cookie);
			}},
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
	// create makes neither a node id nor a cookie.
	EXPECT_EQ(-5, vnid);
	// The cookie must still hold the address it was given at the start.
	EXPECT_EQ(&vnid, cookie);
	// Unlike the unsupported operations, this group leaves no trace lines, not even for the create
	// that fails.
	EXPECT_TRUE(Lines().empty());
}

}  // namespace
