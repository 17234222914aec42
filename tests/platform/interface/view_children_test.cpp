// The order of a view's children, in the view and in Qt's stacking: this
// file is built with libstdc++'s checked containers, so that an iterator
// used after the insertion that invalidated it stops the test.
#include "interface_test_support.h"

#include <QWidget>

#include <View.h>

#include <string>
#include <vector>

namespace {

class ViewChildren : public InterfaceTest {};

BView*
make_view(const std::string& name)
{
	return new BView(BRect(0, 0, 9, 9), name.c_str(), B_FOLLOW_NONE, 0);
}

// The names of the children in the view's order, and in Qt's stacking
// order, bottom first.
std::vector<std::string>
names_of(const BView& parent)
{
	std::vector<std::string> names;
	for (int32 i = 0; i < parent.CountChildren(); i++)
		names.emplace_back(parent.ChildAt(i)->Name());
	return names;
}

std::vector<std::string>
stacking_of(const BView& parent)
{
	std::vector<std::string> names;
	for (QObject* child : parent.Widget()->children()) {
		for (int32 i = 0; i < parent.CountChildren(); i++) {
			if (parent.ChildAt(i)->Widget() == child)
				names.emplace_back(parent.ChildAt(i)->Name());
		}
	}
	return names;
}

TEST_F(ViewChildren, AddChildInsertsBeforeAChildAndAppendsOtherwise)
{
	struct Case {
		const char* what;
		int before;  // index among the children so far; -1 none, -2 a stranger
		std::vector<std::string> expected;
	};
	// Eight children first, so that the insertion also has to grow the
	// vector in some of the cases.
	const std::vector<std::string> first = {"0", "1", "2", "3", "4", "5", "6",
		"7"};
	const Case cases[] = {
		{"no view to go before", -1,
			{"0", "1", "2", "3", "4", "5", "6", "7", "new"}},
		{"before the first", 0,
			{"new", "0", "1", "2", "3", "4", "5", "6", "7"}},
		{"before the last", 7, {"0", "1", "2", "3", "4", "5", "6", "new", "7"}},
		{"before a view of another parent", -2,
			{"0", "1", "2", "3", "4", "5", "6", "7", "new"}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		BView parent(BRect(0, 0, 99, 99), "parent", B_FOLLOW_NONE, 0);
		BView elsewhere(BRect(0, 0, 99, 99), "elsewhere", B_FOLLOW_NONE, 0);
		BView* const stranger = make_view("stranger");
		elsewhere.AddChild(stranger);
		for (const std::string& name : first)
			parent.AddChild(make_view(name));

		BView* const before = c.before >= 0 ? parent.ChildAt(c.before)
			: c.before == -2                ? stranger
											: nullptr;
		BView* const added = make_view("new");
		parent.AddChild(added, before);

		EXPECT_EQ(added->Parent(), &parent);
		EXPECT_EQ(names_of(parent), c.expected);
		EXPECT_EQ(stacking_of(parent), c.expected);
		EXPECT_EQ(names_of(elsewhere), std::vector<std::string>{"stranger"});
	}
}

}  // namespace
