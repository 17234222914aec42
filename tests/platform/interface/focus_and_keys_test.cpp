// Which view has the keyboard focus, what focusing a text field does, and
// the window's shortcut keys.
#include "interface_test_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <string>

#include <Button.h>
#include <Message.h>
#include <TextControl.h>
#include <Window.h>

namespace {

const uint32 kKey = four_char_code("key ");

class TCounter : public BWindow {
public:
	TCounter()
		: BWindow(BRect(50, 50, 300, 200), "keys", B_TITLED_WINDOW, 0)
	{
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what == kKey)
			count++;
		else
			BWindow::MessageReceived(message);
	}

	int count = 0;
};

QLineEdit*
edit_of(BTextControl* control)
{
	return static_cast<QLineEdit*>(control->TextView()->Widget());
}

void
press(BTextControl* control, int key, Qt::KeyboardModifiers modifiers)
{
	QKeyEvent event(QEvent::KeyPress, key, modifiers);
	QCoreApplication::sendEvent(edit_of(control), &event);
}

typedef InterfaceTest FocusAndKeys;

// A text control 200 wide at the given top, labelled with its name.
BTextControl*
text_control(const std::string& name, int top, const std::string& text)
{
	return view_from_text<BTextControl>("class = \"BTextControl\" name = \""
		+ name + "\" label = \"" + name + "\" text = \"" + text
		+ "\" frame = rect(0, " + std::to_string(top) + ", 200, "
		+ std::to_string(top + 19) + ")");
}

}  // namespace

TEST_F(FocusAndKeys, ShownWindowFocusesItsFirstLiveTextFieldWithItsTextSelected)
{
	TCounter* window = new TCounter;
	BButton* button = view_from_text<BButton>(
		"class = \"BButton\" "
		"name = \"Button\" frame = rect(0, 0, 60, 20) label = \"OK\"");
	BTextControl* off = text_control("Off", 30, "x");
	BTextControl* first = text_control("First", 50, "NewUser");
	BTextControl* second = text_control("Second", 70, "other");
	ASSERT_TRUE(button != nullptr && off != nullptr && first != nullptr
		&& second != nullptr);
	off->SetEnabled(false);
	window->AddChild(button);
	window->AddChild(off);
	window->AddChild(first);
	window->AddChild(second);
	window->Show();
	ASSERT_TRUE(
		PumpUntil([&] { return window->CurrentFocus() == first->TextView(); }));
	EXPECT_EQ(edit_of(first)->selectedText(), QStringLiteral("NewUser"));

	// Focusing a field selects all of it, so typing replaces the text.
	second->MakeFocus(true);
	EXPECT_EQ(window->CurrentFocus(), second->TextView());
	EXPECT_EQ(edit_of(second)->selectedText(), QStringLiteral("other"));
	edit_of(second)->insert(QStringLiteral("alice"));
	EXPECT_STREQ(second->Text(), "alice");

	// Shown again, the window gives the focus back where it was asked for.
	window->Hide();
	window->Show();
	ASSERT_TRUE(PumpUntil(
		[&] { return window->CurrentFocus() == second->TextView(); }));
	EXPECT_EQ(edit_of(second)->selectedText(), QStringLiteral("alice"));
}

TEST_F(FocusAndKeys, ShortcutKeyPostsItsMessageToTheWindow)
{
	TCounter* window = new TCounter;
	BTextControl* field = text_control("Field", 0, "");
	ASSERT_NE(field, nullptr);
	window->AddChild(field);
	window->AddShortcut(B_ESCAPE, new BMessage(kKey));
	window->Show();
	press(field, Qt::Key_Escape, Qt::NoModifier);
	ASSERT_TRUE(PumpUntil([&] { return window->count == 1; }));
	// Held modifiers make another key; keys without a shortcut do nothing.
	press(field, Qt::Key_Escape, Qt::ShiftModifier);
	press(field, Qt::Key_Return, Qt::NoModifier);
	Pump();
	EXPECT_EQ(window->count, 1);
}
