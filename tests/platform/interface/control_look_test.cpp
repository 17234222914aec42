// How controls present themselves: greyed when disabled, a menu field wide
// enough for its label, and the radio mark of a radio menu.
#include "interface_test_support.h"

#include <string>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QTimer>

#include <Button.h>
#include <CheckBox.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <PopUpMenu.h>
#include <TextControl.h>
#include <Window.h>

namespace {

// The code of the messages the menu items carry. These tests look at appearance and do not wait
// for it to arrive.
const uint32 kPick = four_char_code("pick");

typedef InterfaceTest ControlLook;

BWindow*
new_window()
{
	// The frame is 355 wide and 253 high, which leaves room for the 353 by 192 page used below.
	return new BWindow(BRect(50, 50, 405, 303), "look", B_TITLED_WINDOW, 0);
}

}  // namespace

TEST_F(ControlLook, DisabledControlsKeepQtsGreyedColours)
{
	BWindow* window = new_window();
	BButton* button = view_from_text<BButton>(
		"class = \"BButton\" name = \"B\" "
		"frame = rect(0, 0, 60, 20) label = \"Delete\"");
	BCheckBox* box = view_from_text<BCheckBox>(
		"class = \"BCheckBox\" "
		"name = \"C\" frame = rect(0, 30, 100, 50) label = \"Writable\"");
	BTextControl* field = view_from_text<BTextControl>(
		"class = \"BTextControl\" "
		"name = \"T\" frame = rect(0, 60, 200, 79) label = \"Path\"");
	ASSERT_TRUE(button != nullptr && box != nullptr && field != nullptr);
	window->AddChild(button);
	window->AddChild(box);
	window->AddChild(field);
	// Pairs each widget with the palette role its text is drawn in. The text control has two
	// parts, the label and the edit field, and they use different roles.
	const struct {
		QWidget* widget;
		QPalette::ColorRole role;
	} parts[] = {
		{button->Widget(), QPalette::ButtonText},
		{box->Widget(), QPalette::WindowText},
		{field->Widget()->findChild<QWidget*>(), QPalette::WindowText},
		{field->TextView()->Widget(), QPalette::Text},
	};
	// The casts give the list a single element type, which the compiler could not deduce from
	// three different pointer classes.
	for (BControl* control : {static_cast<BControl*>(button),
			 static_cast<BControl*>(box), static_cast<BControl*>(field)})
		control->SetEnabled(false);
	for (const auto& part : parts) {
		const QPalette palette = part.widget->palette();
		EXPECT_FALSE(part.widget->isEnabled());
		// A colour set without naming a group lands in all three groups of a QPalette, and black
		// text would then stay black when disabled. So the active and inactive groups must be
		// black while the disabled one differs.
		EXPECT_EQ(palette.color(QPalette::Active, part.role), QColor(0, 0, 0));
		EXPECT_EQ(palette.color(QPalette::Inactive, part.role),
			QColor(0, 0, 0));
		EXPECT_NE(palette.color(QPalette::Disabled, part.role), QColor(0, 0, 0))
			<< part.widget->metaObject()->className();
	}
}

TEST_F(ControlLook, MenuFieldGrowsToItsLabelWithinItsParent)
{
	BWindow* window = new_window();
	BView* page = new BView(BRect(0, 0, 353, 192), "Share", B_FOLLOW_ALL_SIDES,
		0);
	window->AddChild(page);
	BPopUpMenu* menu = new BPopUpMenu("(Select)");
	BMenuField* field = new BMenuField(BRect(17, 14, 100, 20), "ShareMenu",
		"Share", menu);
	field->SetDivider(40);
	page->AddChild(field);
	QPushButton* button = field->Widget()->findChild<QPushButton*>();
	// The stored frame runs from 17 to 100, a width of 83.
	EXPECT_EQ(field->Frame().Width(), 83)
		<< "a short label keeps the stored frame";

	BMenuItem* item = new BMenuItem("New shared folder", new BMessage(kPick));
	menu->AddItem(item);
	// Marking the item makes its longer label the one the field shows, which is what widens it;
	// the left and top edges must not move.
	item->SetMarked(true);
	EXPECT_EQ(field->Frame().left, 17);
	EXPECT_EQ(field->Frame().top, 14);
	EXPECT_GT(field->Frame().Width(), 83);
	EXPECT_GE(button->width(),
		button->fontMetrics().horizontalAdvance(
			QStringLiteral("New shared folder")));

	// No wider than the page less the field's margin.
	field->MenuItem()->SetLabel(std::string(200, 'W').c_str());
	// The page is 353 wide and the field starts at 17, so the same margin on the right puts the
	// limit at 336, however long the label.
	EXPECT_EQ(field->Frame().right, 353 - 17);
	EXPECT_EQ(field->Frame().left, 17);
}

TEST_F(ControlLook, RadioMenuMarksItsItemWithARadioMark)
{
	BWindow* window = new_window();
	BPopUpMenu* menu = new BPopUpMenu("(Select)");
	BMenuField* field = new BMenuField(BRect(10, 10, 200, 30), "Menu", "Share",
		menu);
	window->AddChild(field);
	menu->AddItem(new BMenuItem("docs", new BMessage(kPick)));
	menu->AddItem(new BMenuItem("music", new BMessage(kPick)));
	menu->ItemAt(1)->SetMarked(true);
	window->Show();

	// Both stay false if the popup never appears or its actions are not as expected, so an early
	// return in the callback fails the test.
	bool exclusive = false, checked = false;
	// Armed before the click, because the callback must run while the popup is open. The
	// expectations come straight after click(), so the test relies on click() not returning until
	// the callback has closed the popup.
	QTimer::singleShot(50, [&] {
		QMenu* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
		if (popup == nullptr)
			return;
		const QList<QAction*> actions = popup->actions();
		// The size is checked before indexing, so a menu with too few actions fails the
		// expectations and does not crash.
		if (actions.size() == 2 && actions[1]->actionGroup() != nullptr) {
			exclusive = actions[1]->actionGroup()->exclusionPolicy()
				== QActionGroup::ExclusionPolicy::Exclusive;
			checked = actions[1]->isChecked() && !actions[0]->isChecked();
		}
		popup->close();
	});
	field->Widget()->findChild<QPushButton*>()->click();
	EXPECT_TRUE(exclusive);
	EXPECT_TRUE(checked);
}
