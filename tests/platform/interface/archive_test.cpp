/*
 * Checks that views can be stored in a BMessage and built again from one. Most trees start as
 * text, which view_from_text reads into a message and hands to instantiate_object; the result is
 * then examined through the view's own accessors, or by archiving it again and reading a single
 * field. The scroll view test goes the whole way round, from live widgets to an archive and back.
 * Damaged input is covered too: unknown classes, missing fields and numbers outside their range.
 */
#include "interface_test_support.h"

#include <cstring>
#include <memory>
#include <string>

#include <Button.h>
#include <CheckBox.h>
#include <ListView.h>
#include <Message.h>
#include <ScrollView.h>
#include <TabView.h>
#include <TextControl.h>
#include <View.h>
#include <Window.h>

namespace {

// The alias gives these tests a suite name of their own while they use the shared fixture, whose
// BApplication exists before a view is made.
typedef InterfaceTest ViewArchive;

// The fields a view writes of itself (its children left out).
BMessage
archived(const BView* view)
{
	BMessage archive;
	EXPECT_EQ(view->Archive(&archive, false), B_OK);
	return archive;
}

int32
archived_int32(const BView* view, const char* name)
{
	// EXPECT_EQ does not end the function, so a field that is missing is reported under its name
	// and the caller's comparison then sees -1.
	int32 value = -1;
	EXPECT_EQ(archived(view).FindInt32(name, &value), B_OK) << name;
	return value;
}

// A window tree with two levels of nesting: a tab view whose pages are stored under "page" instead
// of "child", and a button beside it. Pages count from 0, so selection = 2 picks "Share".
const char kSampleTree[] =
	"class = \"BView\" name = \"BGView\" frame = rect(0, 0, 355, 253)\n"
	"resizing = 0x1234 flags = 0x24000000\n"
	"child = { class = \"BTabView\" name = \"Tab\" frame = rect(0, 0, 355, 214)\n"
	"  tab_width = 2 tab_height = 19.9873046875 selection = 2\n"
	"  page = { class = \"BView\" name = \"Generic\" frame = rect(0, 0, 353, 192)\n"
	"    child = { class = \"BTextControl\" name = \"LogFile\"\n"
	"      frame = rect(14, 12, 344, 31) label = \"Log File\" divider = 70\n"
	"      label_align = 1 text_align = 0 }\n"
	"    child = { class = \"BCheckBox\" name = \"Browsable\"\n"
	"      frame = rect(15, 71, 345, 91) label = \"Browsable\" value = 1 }\n"
	"  }\n"
	"  page = { class = \"BView\" name = \"Users\" frame = rect(0, 0, 353, 192) }\n"
	"  page = { class = \"BView\" name = \"Share\" frame = rect(0, 0, 353, 192)\n"
	"    child = { class = \"BButton\" name = \"RemoveShare\"\n"
	"      frame = rect(245, 32, 345, 59) label = \"Delete\" enabled = false }\n"
	"  }\n"
	"}\n"
	"child = { class = \"BButton\" name = \"OKButton\" frame = rect(276, 220, 346, 247)\n"
	"  label = \"Save\" default = true }\n";

}  // namespace

TEST_F(ViewArchive, StoredTreeBuildsEveryClassWithItsFields)
{
	std::unique_ptr<BView> copy(view_from_text<BView>(kSampleTree));
	ASSERT_NE(copy, nullptr);

	EXPECT_STREQ(copy->Name(), "BGView");
	EXPECT_EQ(copy->Frame(), BRect(0, 0, 355, 253));
	EXPECT_EQ(archived_int32(copy.get(), "resizing"), 0x1234);
	// The tab view and the OK button; the three pages belong to the tab view and do not count
	// here.
	ASSERT_EQ(copy->CountChildren(), 2);

	BTabView* tabs = dynamic_cast<BTabView*>(copy->ChildAt(0));
	ASSERT_NE(tabs, nullptr);
	EXPECT_NE(tabs->TabAt(2), nullptr);
	EXPECT_EQ(tabs->TabAt(3), nullptr);
	EXPECT_EQ(tabs->Selection(), 2);
	// The stored number 2 is the value of B_WIDTH_FROM_LABEL.
	EXPECT_EQ(archived_int32(tabs, "tab_width"), B_WIDTH_FROM_LABEL);
	float tabHeight = 0;
	ASSERT_EQ(archived(tabs).FindFloat("tab_height", &tabHeight), B_OK);
	// The fraction is 1011/1024, which a float holds exactly, so comparing with == is sound here.
	EXPECT_EQ(tabHeight, 19.9873046875f);
	EXPECT_STREQ(tabs->TabAt(1)->Label(), "Users");
	EXPECT_STREQ(tabs->ContainerView()->Name(), "view container");
	// The tab view spans (0, 0, 355, 214). The container lies one unit inside its left, right and
	// bottom edges, and its top at 21 leaves room for the row of tabs.
	EXPECT_EQ(tabs->ContainerView()->Frame(), BRect(1, 21, 354, 213));
	// Building the tree already applies the stored selection: page 0 is hidden and page 2 shows,
	// before any window is involved.
	EXPECT_TRUE(tabs->TabAt(0)->View()->IsHidden());
	EXPECT_FALSE(tabs->TabAt(2)->View()->IsHidden());

	BTextControl* log = dynamic_cast<BTextControl*>(copy->FindView("LogFile"));
	ASSERT_NE(log, nullptr);
	EXPECT_STREQ(log->Label(), "Log File");
	EXPECT_EQ(log->Divider(), 70.0f);
	// The sample stores label_align = 1 and text_align = 0, the numbers of right and left
	// alignment.
	EXPECT_EQ(archived_int32(log, "label_align"), B_ALIGN_RIGHT);
	EXPECT_EQ(archived_int32(log, "text_align"), B_ALIGN_LEFT);
	EXPECT_EQ(log->Frame(), BRect(14, 12, 344, 31));

	BCheckBox* browsable = dynamic_cast<BCheckBox*>(
		copy->FindView("Browsable"));
	ASSERT_NE(browsable, nullptr);
	EXPECT_EQ(browsable->Value(), B_CONTROL_ON);
	BButton* remove = dynamic_cast<BButton*>(copy->FindView("RemoveShare"));
	ASSERT_NE(remove, nullptr);
	EXPECT_FALSE(remove->IsEnabled());
	EXPECT_STREQ(remove->Label(), "Delete");

	BWindow* window = new BWindow(BRect(200, 200, 0, 0), "test",
		B_TITLED_WINDOW, 0);
	// Looked up while copy still holds the tree; the pointer stays good after release() because
	// the same views move into the window.
	BButton* save = dynamic_cast<BButton*>(copy->FindView("OKButton"));
	ASSERT_NE(save, nullptr);
	// The window takes over the tree, so the unique_ptr has to give it up or the views would be
	// deleted twice.
	window->AddChild(copy.release());
	EXPECT_EQ(window->DefaultButton(), save)
		<< "a stored default button becomes the window's";
}

TEST_F(ViewArchive, FindViewSearchesInTreeOrder)
{
	// Two views share the name "Users": the second page, and a text control inside the third page.
	// A search in tree order meets the page first, although the control is of a more specific
	// class.
	BView* root = view_from_text<BView>(
		"class = \"BView\" name = \"BGView\" frame = rect(0, 0, 355, 253)\n"
		"child = { class = \"BTabView\" name = \"Tab\" frame = rect(0, 0, 355, 214)\n"
		"  page = { class = \"BView\" name = \"Generic\" frame = rect(0, 0, 353, 192) }\n"
		"  page = { class = \"BView\" name = \"Users\" frame = rect(0, 0, 353, 192) }\n"
		"  page = { class = \"BView\" name = \"Share\" frame = rect(0, 0, 353, 192)\n"
		"    child = { class = \"BTextControl\" name = \"Users\" frame = rect(8, 113, 346, 132)\n"
		"              label = \"Users\" divider = 100 enabled = false }\n"
		"  }\n"
		"}\n"
		"child = { class = \"BButton\" name = \"OKButton\" frame = rect(276, 220, 346, 247)"
		" label = \"Save\" }\n");
	ASSERT_NE(root, nullptr);
	BWindow* window = new BWindow(BRect(200, 200, 0, 0), "test",
		B_TITLED_WINDOW, 0);
	window->AddChild(root);

	BView* first = window->FindView("Users");
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(dynamic_cast<BTextControl*>(first), nullptr)
		<< "the page comes first in tree order";
	BTabView* tabs = dynamic_cast<BTabView*>(window->FindView("Tab"));
	ASSERT_NE(tabs, nullptr);
	// Index 1 is the second page, which proves that the match is that very view and not merely
	// something other than a text control.
	EXPECT_EQ(tabs->TabAt(1)->View(), first);
	BTextControl* users = dynamic_cast<BTextControl*>(
		tabs->TabAt(2)->View()->ChildAt(0));
	ASSERT_NE(users, nullptr);
	EXPECT_EQ(users->Divider(), 100.0f) << "a whole number reads as a float";
	EXPECT_FALSE(users->IsEnabled());
	EXPECT_EQ(window->FindView("missing"), nullptr);
	// The button follows the tab view among the root's children, so its index is 1.
	EXPECT_EQ(root->ChildAt(1), window->FindView("OKButton"));
}

TEST_F(ViewArchive, UnknownOrBrokenArchivesGiveNoView)
{
	BMessage noClass;
	noClass.AddString("name", "x");
	// Three ways to get nullptr: no "class" field, a class name nobody provides, and no archive at
	// all.
	EXPECT_EQ(instantiate_object(&noClass), nullptr);
	BMessage unknown;
	unknown.AddString("class", "BNoSuchView");
	EXPECT_EQ(instantiate_object(&unknown), nullptr);
	EXPECT_EQ(instantiate_object(nullptr), nullptr);

	// A child that cannot be built is left out; its siblings stay.
	std::unique_ptr<BView> root(view_from_text<BView>(
		"class = \"BView\" name = \"BGView\" frame = rect(0, 0, 10, 10)\n"
		"child = { class = \"BNoSuchView\" name = \"bad\" }\n"
		"child = { class = \"BCheckBox\" name = \"good\" frame = rect(0, 0, 5, 5) value = 1 }\n"));
	ASSERT_NE(root, nullptr);
	// Of the two stored children the one of an unknown class is dropped, and the good one moves up
	// to index 0.
	ASSERT_EQ(root->CountChildren(), 1);
	EXPECT_STREQ(root->ChildAt(0)->Name(), "good");
}

TEST_F(ViewArchive, OutOfRangeNumbersFallBackInsteadOfFaulting)
{
	// A damaged tree that still reads as a message: choices outside their
	// range take the default, and sizes stay within what a widget can have.
	const struct {
		const char* text;
		const char* name;
	} cases[] = {
		{"class = \"BTextControl\" name = \"t\" frame = rect(0, 0, 50, 19) "
		 "label_align = 4 text_align = -7",
			"t"},
		{"class = \"BTabView\" name = \"tab\" frame = rect(0, 0, 50, 50) "
		 "tab_width = 99 selection = 12",
			"tab"},
		{"class = \"BScrollView\" name = \"s\" border = 1000000", "s"},
		{"class = \"BListView\" name = \"l\" list_type = -1", "l"},
		{"class = \"BView\" name = \"huge\" "
		 "frame = rect(-2147483648, 0, 2147483647, 1e38)",
			"huge"},
	};
	for (const auto& c : cases) {
		BMessage archive;
		// The texts are well formed and must read without error; it is the numbers in them that
		// are out of range, so the views have to cope with them.
		ASSERT_EQ(archive.Unflatten(c.text, strlen(c.text)), B_OK) << c.text;
		std::unique_ptr<BView> view(view_from_archive<BView>(&archive));
		ASSERT_NE(view, nullptr) << c.text;
		EXPECT_STREQ(view->Name(), c.name);
		// The casts pick the checks that suit the class under test. The list view and the huge
		// plain view match none of them: for these it is enough that they are built and keep their
		// name.
		if (dynamic_cast<BTextControl*>(view.get()) != nullptr) {
			EXPECT_EQ(archived_int32(view.get(), "label_align"), B_ALIGN_LEFT);
			EXPECT_EQ(archived_int32(view.get(), "text_align"), B_ALIGN_LEFT);
		}
		if (dynamic_cast<BTabView*>(view.get()) != nullptr) {
			// The stored 99 is no known width mode. The selection of 12 is likewise beyond the
			// tabs, as this tab view has none.
			EXPECT_EQ(archived_int32(view.get(), "tab_width"),
				B_WIDTH_AS_USUAL);
		}
		if (dynamic_cast<BScrollView*>(view.get()) != nullptr) {
			EXPECT_EQ(archived_int32(view.get(), "border"), B_FANCY_BORDER);
		}
	}
}

TEST_F(ViewArchive, ScrollViewWrapsItsTargetAndRebuildsIt)
{
	BListView* list = new BListView(BRect(7, 10, 225, 172), "UserList",
		B_SINGLE_SELECTION_LIST, B_FOLLOW_ALL_SIDES);
	// The two flags are horizontal, then vertical: this scroll view has a vertical bar and no
	// horizontal one.
	std::unique_ptr<BScrollView> scroll(new BScrollView("UserListScrollView",
		list, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_FRAME_EVENTS, false,
		true, B_FANCY_BORDER));
	EXPECT_EQ(scroll->Target(), list);
	// The list spans (7, 10, 225, 172). A border of 2 gives left 5, top 8 and bottom 174; on the
	// right, 225 + 2 + 14 for the scroll bar gives 241.
	EXPECT_EQ(scroll->Frame(), BRect(5, 8, 241, 174))
		<< "border and scroll bar around the list";
	// The list now sits in the scroll view's coordinates, moved to (2, 2) with its size unchanged:
	// 2 + 218 = 220 and 2 + 162 = 164.
	EXPECT_EQ(list->Frame(), BRect(2, 2, 220, 164));

	BMessage archive;
	// A deep archive, so the list is stored along with the scroll view; a shallow one would leave
	// nothing to rebuild the target from.
	ASSERT_EQ(scroll->Archive(&archive, true), B_OK);
	std::unique_ptr<BView> copy(view_from_archive<BView>(&archive));
	ASSERT_NE(copy, nullptr);
	BScrollView* rebuilt = dynamic_cast<BScrollView*>(copy.get());
	ASSERT_NE(rebuilt, nullptr);
	// Each starts as the opposite of what is expected, so a value left untouched cannot pass the
	// checks.
	bool vertical = false, horizontal = true;
	ASSERT_EQ(archived(rebuilt).FindBool("vertical", &vertical), B_OK);
	ASSERT_EQ(archived(rebuilt).FindBool("horizontal", &horizontal), B_OK);
	EXPECT_TRUE(vertical);
	EXPECT_FALSE(horizontal);
	BListView* rebuiltList = dynamic_cast<BListView*>(
		rebuilt->FindView("UserList"));
	ASSERT_NE(rebuiltList, nullptr);
	// The copy must point at its own list, not at the original one, which is still alive here.
	EXPECT_EQ(rebuilt->Target(), rebuiltList);
	EXPECT_EQ(archived_int32(rebuiltList, "list_type"),
		B_SINGLE_SELECTION_LIST);
}
