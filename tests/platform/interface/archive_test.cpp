#include "interface_test_support.h"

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

typedef InterfaceTest ViewArchive;

BView*
instantiate_view(BMessage* archive)
{
	BArchivable* object = instantiate_object(archive);
	BView* view = dynamic_cast<BView*>(object);
	if (view == nullptr)
		delete object;
	return view;
}

BView*
tree_from_text(const char* text)
{
	BMessage archive;
	if (archive.Unflatten(text) != B_OK)
		return nullptr;
	return instantiate_view(&archive);
}

BView*
sample_tree()
{
	BView* root = new BView(BRect(0, 0, 355, 253), "BGView", B_FOLLOW_ALL_SIDES,
		B_WILL_DRAW | B_FRAME_EVENTS);
	BTabView* tabs = new BTabView(BRect(0, 0, 355, 214), "Tab",
		B_WIDTH_FROM_LABEL);
	tabs->SetTabHeight(19.9873046875f);
	for (const char* name : {"Generic", "Users", "Share"})
		tabs->AddTab(new BView(BRect(0, 0, 353, 192), name, B_FOLLOW_ALL_SIDES,
			B_WILL_DRAW));
	BTextControl* log = new BTextControl(BRect(14, 12, 344, 31), "LogFile",
		"Log File", "", nullptr);
	log->SetDivider(70);
	log->SetAlignment(B_ALIGN_RIGHT, B_ALIGN_LEFT);
	tabs->TabAt(0)->View()->AddChild(log);
	BCheckBox* browsable = new BCheckBox(BRect(15, 71, 345, 91), "Browsable",
		"Browsable", nullptr);
	browsable->SetValue(B_CONTROL_ON);
	tabs->TabAt(0)->View()->AddChild(browsable);
	BButton* remove = new BButton(BRect(245, 32, 345, 59), "RemoveShare",
		"Delete", nullptr);
	remove->SetEnabled(false);
	tabs->TabAt(2)->View()->AddChild(remove);
	tabs->Select(2);
	root->AddChild(tabs);
	BButton* save = new BButton(BRect(276, 220, 346, 247), "OKButton", "Save",
		nullptr);
	save->MakeDefault(true);
	root->AddChild(save);
	return root;
}

}  // namespace

TEST_F(ViewArchive, DeepArchiveSurvivesTextRoundTrip)
{
	std::unique_ptr<BView> original(sample_tree());
	BMessage archive;
	ASSERT_EQ(original->Archive(&archive, true), B_OK);
	std::string text;
	ASSERT_EQ(archive.Flatten(&text), B_OK);
	BMessage back;
	ASSERT_EQ(back.Unflatten(text.data(), text.size()), B_OK);
	std::unique_ptr<BView> copy(instantiate_view(&back));
	ASSERT_NE(copy, nullptr) << text;

	EXPECT_STREQ(copy->Name(), "BGView");
	EXPECT_EQ(copy->Frame(), BRect(0, 0, 355, 253));
	EXPECT_EQ(copy->ResizingMode(), uint32(B_FOLLOW_ALL_SIDES));
	ASSERT_EQ(copy->CountChildren(), 2);

	BTabView* tabs = dynamic_cast<BTabView*>(copy->ChildAt(0));
	ASSERT_NE(tabs, nullptr);
	EXPECT_EQ(tabs->CountTabs(), 3);
	EXPECT_EQ(tabs->Selection(), 2);
	EXPECT_EQ(tabs->TabWidth(), B_WIDTH_FROM_LABEL);
	EXPECT_EQ(tabs->TabHeight(), 19.9873046875f);
	EXPECT_STREQ(tabs->TabAt(1)->Label(), "Users");
	EXPECT_STREQ(tabs->ContainerView()->Name(), "view container");
	EXPECT_EQ(tabs->ContainerView()->Frame(), BRect(1, 21, 354, 213));
	EXPECT_TRUE(tabs->TabAt(0)->View()->IsHidden());
	EXPECT_FALSE(tabs->TabAt(2)->View()->IsHidden());

	BTextControl* log = dynamic_cast<BTextControl*>(copy->FindView("LogFile"));
	ASSERT_NE(log, nullptr);
	EXPECT_STREQ(log->Label(), "Log File");
	EXPECT_EQ(log->Divider(), 70.0f);
	alignment label, entry;
	log->GetAlignment(&label, &entry);
	EXPECT_EQ(label, B_ALIGN_RIGHT);
	EXPECT_EQ(entry, B_ALIGN_LEFT);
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
	BButton* save = dynamic_cast<BButton*>(copy->FindView("OKButton"));
	ASSERT_NE(save, nullptr);
	window->AddChild(copy.release());
	EXPECT_EQ(window->DefaultButton(), save)
		<< "a stored default button becomes the window's";
}

TEST_F(ViewArchive, FindViewSearchesInTreeOrder)
{
	BView* root = tree_from_text(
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
	EXPECT_EQ(tabs->TabAt(1)->View(), first);
	BTextControl* users = dynamic_cast<BTextControl*>(
		tabs->TabAt(2)->View()->ChildAt(0));
	ASSERT_NE(users, nullptr);
	EXPECT_EQ(users->Divider(), 100.0f) << "a whole number reads as a float";
	EXPECT_FALSE(users->IsEnabled());
	EXPECT_EQ(window->FindView("missing"), nullptr);
	EXPECT_EQ(root->ChildAt(1), window->FindView("OKButton"));
}

TEST_F(ViewArchive, UnknownOrBrokenArchivesGiveNoView)
{
	BMessage noClass;
	noClass.AddString("name", "x");
	EXPECT_EQ(instantiate_object(&noClass), nullptr);
	BMessage unknown;
	unknown.AddString("class", "BNoSuchView");
	EXPECT_EQ(instantiate_object(&unknown), nullptr);
	EXPECT_EQ(instantiate_object(nullptr), nullptr);

	// A child that cannot be built is left out; its siblings stay.
	std::unique_ptr<BView> root(tree_from_text(
		"class = \"BView\" name = \"BGView\" frame = rect(0, 0, 10, 10)\n"
		"child = { class = \"BNoSuchView\" name = \"bad\" }\n"
		"child = { class = \"BCheckBox\" name = \"good\" frame = rect(0, 0, 5, 5) value = 1 }\n"));
	ASSERT_NE(root, nullptr);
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
		ASSERT_EQ(archive.Unflatten(c.text), B_OK) << c.text;
		std::unique_ptr<BView> view(instantiate_view(&archive));
		ASSERT_NE(view, nullptr) << c.text;
		EXPECT_STREQ(view->Name(), c.name);
		if (BTextControl* text = dynamic_cast<BTextControl*>(view.get())) {
			alignment label, entry;
			text->GetAlignment(&label, &entry);
			EXPECT_EQ(label, B_ALIGN_LEFT);
			EXPECT_EQ(entry, B_ALIGN_LEFT);
		}
		if (BTabView* tabs = dynamic_cast<BTabView*>(view.get())) {
			EXPECT_EQ(tabs->TabWidth(), B_WIDTH_AS_USUAL);
		}
		if (BScrollView* scroll = dynamic_cast<BScrollView*>(view.get())) {
			EXPECT_EQ(scroll->Border(), B_FANCY_BORDER);
		}
	}
}

TEST_F(ViewArchive, ScrollViewWrapsItsTargetAndRebuildsIt)
{
	BListView* list = new BListView(BRect(7, 10, 225, 172), "UserList",
		B_SINGLE_SELECTION_LIST, B_FOLLOW_ALL_SIDES);
	std::unique_ptr<BScrollView> scroll(new BScrollView("UserListScrollView",
		list, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_FRAME_EVENTS, false,
		true, B_FANCY_BORDER));
	EXPECT_EQ(scroll->Target(), list);
	EXPECT_EQ(scroll->Frame(), BRect(5, 8, 241, 174))
		<< "border and scroll bar around the list";
	EXPECT_EQ(list->Frame(), BRect(2, 2, 220, 164));

	BMessage archive;
	ASSERT_EQ(scroll->Archive(&archive, true), B_OK);
	std::unique_ptr<BView> copy(instantiate_view(&archive));
	ASSERT_NE(copy, nullptr);
	BScrollView* rebuilt = dynamic_cast<BScrollView*>(copy.get());
	ASSERT_NE(rebuilt, nullptr);
	EXPECT_TRUE(rebuilt->HasVerticalScrollBar());
	EXPECT_FALSE(rebuilt->HasHorizontalScrollBar());
	BListView* rebuiltList = dynamic_cast<BListView*>(
		rebuilt->FindView("UserList"));
	ASSERT_NE(rebuiltList, nullptr);
	EXPECT_EQ(rebuilt->Target(), rebuiltList);
	EXPECT_EQ(rebuiltList->ListType(), B_SINGLE_SELECTION_LIST);
}
