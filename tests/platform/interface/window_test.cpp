/*
 * Exercises windows, messages, menus and controls inside a live event loop. Posted messages are
 * only queued, so a test acts, then runs the loop with Pump or PumpUntil and checks what the
 * window recorded; a check that nothing arrived needs Pump first to mean anything. TRecorder is
 * the usual probe: it stores the message codes and counts quit requests. Calls that block, such as
 * Run and an alert's Go, get a timer set beforehand, since no later line of the test runs until
 * they return.
 */
#include "interface_test_support.h"

#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <Alert.h>
#include <Button.h>
#include <ListView.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <PopUpMenu.h>
#include <StringItem.h>
#include <TabView.h>
#include <TextControl.h>
#include <Window.h>

namespace {

// The button in EnterPressesTheDefaultButtonOnly writes this code as 'next' in its text, so the
// two have to stay the same.
const uint32 kNext = four_char_code("next");
const uint32 kWait = four_char_code("wait");

// Records the codes it receives; on kWait it posts kNext to itself and to
// the partner window, then lets pending events run.
class TRecorder : public BWindow {
public:
	explicit TRecorder(const char* title,
		window_feel feel = B_NORMAL_WINDOW_FEEL)
		: BWindow(BRect(100, 100, 200, 200), title, B_TITLED_WINDOW_LOOK, feel,
			0)
	{
	}

	void MessageReceived(BMessage* message) override
	{
		received.push_back(message->what);
		if (message->what == kWait) {
			PostMessage(kNext);
			if (partner != nullptr)
				partner->PostMessage(kNext);
			UpdateIfNeeded();
			// The counts are taken while kWait is still being handled; read later, they would
			// include messages delivered after it.
			ownDuringWait = count(kNext);
			partnerDuringWait = partner != nullptr ? partner->count(kNext) : 0;
		}
	}

	bool QuitRequested() override
	{
		quitRequests++;
		return allowQuit;
	}

	int count(uint32 code) const
	{
		int n = 0;
		for (uint32 what : received)
			n += what == code ? 1 : 0;
		return n;
	}

	~TRecorder() override
	{
		if (deleted != nullptr)
			*deleted = true;
	}

	std::vector<uint32> received;
	TRecorder* partner = nullptr;
	bool* deleted = nullptr;
	// -1 means that no kWait has been handled yet, which 0 could not tell from a count.
	int ownDuringWait = -1;
	int partnerDuringWait = -1;
	int quitRequests = 0;
	bool allowQuit = false;
};

typedef InterfaceTest WindowLoop;
typedef InterfaceTest Controls;

}  // namespace

TEST_F(WindowLoop, MessagesArriveInOrderOnceShown)
{
	TRecorder* window = new TRecorder("order");
	// Each code is used once, so a lost, doubled or reordered message shows: code 1 has to end up
	// at index 0 and code 50 at index 49.
	for (uint32 i = 1; i <= 50; i++) {
		BMessage message(i);
		ASSERT_EQ(window->PostMessage(&message), B_OK);
	}
	Pump();
	EXPECT_TRUE(window->received.empty())
		<< "a window takes messages after its first Show";
	window->Show();
	ASSERT_TRUE(PumpUntil([&] { return window->received.size() == 50; }));
	for (uint32 i = 0; i < 50; i++)
		EXPECT_EQ(window->received[i], i + 1);
}

TEST_F(WindowLoop, UpdateIfNeededLetsOtherWindowsAnswerButHoldsItsOwn)
{
	TRecorder* main = new TRecorder("main");
	TRecorder* dialog = new TRecorder("dialog");
	main->partner = dialog;
	main->Show();
	dialog->Show();
	// Shown once before it is hidden, because a window takes no messages before its first Show.
	dialog->Hide();
	main->PostMessage(kWait);
	ASSERT_TRUE(PumpUntil([&] { return main->count(kNext) == 1; }));
	EXPECT_EQ(main->partnerDuringWait, 1)
		<< "a hidden window still takes its messages";
	EXPECT_EQ(main->ownDuringWait, 0)
		<< "the waiting window's own message waits";
}

TEST_F(WindowLoop, CloseRequestAsksQuitRequested)
{
	TRecorder* window = new TRecorder("close");
	window->Show();
	window->Widget()->close();
	ASSERT_TRUE(PumpUntil([&] { return window->quitRequests == 1; }));
	EXPECT_FALSE(window->IsHidden()) << "QuitRequested said no";
	// The second request is accepted, which hides the window and shuts its queue to new messages;
	// the object itself is still alive for the checks below.
	window->allowQuit = true;
	window->Widget()->close();
	ASSERT_TRUE(PumpUntil([&] { return window->quitRequests == 2; }));
	EXPECT_TRUE(window->IsQuitting());
	EXPECT_FALSE(window->Widget()->isVisible());
	EXPECT_EQ(window->PostMessage(kNext), B_BAD_VALUE);
}

TEST_F(WindowLoop, QuitRequestedToApplicationEndsRun)
{
	TRecorder* window = new TRecorder("run");
	bool deleted = false;
	// The flag lives in the test because the window is gone after Run and can't be asked itself.
	window->deleted = &deleted;
	window->Show();
	BMessage quit(B_QUIT_REQUESTED);
	ASSERT_EQ(be_app_messenger.SendMessage(&quit), B_OK);
	// Ends a Run that never quits with code 1 after five seconds, so that the check fails instead
	// of hanging.
	QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
	EXPECT_EQ(fApp->Run(), 0);
	EXPECT_TRUE(deleted) << "the windows end with Run";
}

TEST_F(WindowLoop, ApplicationMessagesWaitForRunEvenThroughAnEarlyAlert)
{
	class TCountingApp : public BApplication {
	public:
		TCountingApp()
			: BApplication("application/x-vnd.tamsel-interface-test")
		{
		}
		void MessageReceived(BMessage* message) override
		{
			if (message->what == kNext)
				received++;
		}
		int received = 0;
	};
	// The fixture's application has to go before another is made, since a program has one
	// BApplication at a time.
	fApp.reset();
	std::unique_ptr<TCountingApp> app(new TCountingApp);
	BMessage next(kNext);
	be_app_messenger.SendMessage(&next);
	// An alert before Run runs the event loop; the application must not take
	// its messages yet.
	QTimer::singleShot(0, [] { BAlert::Current()->Dismiss(0); });
	// Go runs the loop until the timer dismisses the alert with index 0, so kNext has had its
	// chance to be delivered by the next check.
	EXPECT_EQ((new BAlert("", "Internal Error!", "Quit"))->Go(), 0);
	EXPECT_EQ(app->received, 0);
	// Queued behind kNext: taken in order, kNext is counted before the quit ends Run.
	BMessage quit(B_QUIT_REQUESTED);
	be_app_messenger.SendMessage(&quit);
	QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
	EXPECT_EQ(app->Run(), 0);
	EXPECT_EQ(app->received, 1)
		<< "delivered once Run started, before the quit";
}

TEST_F(WindowLoop, HideAndShowNestAndModalFeelBlocksTheApplication)
{
	TRecorder* dialog = new TRecorder("modal", B_MODAL_APP_WINDOW_FEEL);
	EXPECT_TRUE(dialog->IsHidden());
	dialog->Show();
	EXPECT_FALSE(dialog->IsHidden());
	EXPECT_EQ(QApplication::activeModalWidget(), dialog->Widget());
	// Two Hide calls need two Show calls: after the first Show one Hide is still open, so the
	// dialog stays hidden and blocks nothing until the second.
	dialog->Hide();
	dialog->Hide();
	dialog->Show();
	EXPECT_TRUE(dialog->IsHidden());
	EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
	dialog->Show();
	EXPECT_FALSE(dialog->IsHidden());
}

TEST_F(WindowLoop, WindowSizesToItsTreeAndKeepsItsCorner)
{
	// Only the corner of this rectangle matters, as ResizeTo sets the size: 250 + 270 = 520 on the
	// right and 250 + 109 = 359 at the bottom.
	BWindow* window = new BWindow(BRect(250, 250, 0, 0), "Password",
		B_MODAL_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE);
	window->ResizeTo(270, 109);
	EXPECT_EQ(window->Frame(), BRect(250, 250, 520, 359));
	EXPECT_STREQ(window->Title(), "Password");
	// The corner is that of the content, also once the window is shown.
	window->Show();
	Pump();
	EXPECT_EQ(window->Frame(), BRect(250, 250, 520, 359));
}

TEST_F(Controls, PlainFontIsAHelveticaMetricFaceWithCjkAtHand)
{
	const QFont font = QApplication::font();
	// QFontInfo names the face that was really matched; the QFont would only repeat the one asked
	// for.
	EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Liberation Sans"));
	EXPECT_EQ(font.pixelSize(), 10);
	EXPECT_TRUE(QFontDatabase::hasFamily(QStringLiteral("Noto Sans CJK JP")))
		<< "the Japanese alert text needs a CJK face (fonts-noto-cjk)";
}

TEST_F(Controls, EnterPressesTheDefaultButtonOnly)
{
	TRecorder* window = new TRecorder("enter");
	BTextControl* field = view_from_text<BTextControl>(
		"class = \"BTextControl\" name = \"Field\" frame = rect(0, 0, 90, 19) "
		"label = \"Label\"");
	BButton* ok = view_from_text<BButton>(
		"class = \"BButton\" "
		"name = \"OKButton\" frame = rect(0, 30, 60, 50) label = \"OK\" "
		"message = { what = 'next' }");
	ASSERT_TRUE(field != nullptr && ok != nullptr);
	window->AddChild(field);
	window->AddChild(ok);
	window->Show();
	QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
	QCoreApplication::sendEvent(field->TextView()->Widget(), &enter);
	Pump();
	EXPECT_EQ(window->count(kNext), 0) << "no default button yet";
	ok->MakeDefault(true);
	EXPECT_EQ(window->DefaultButton(), ok);
	QKeyEvent again(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
	QCoreApplication::sendEvent(field->TextView()->Widget(), &again);
	ASSERT_TRUE(PumpUntil([&] { return window->count(kNext) == 1; }));
	ok->SetEnabled(false);
	QKeyEvent disabled(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
	QCoreApplication::sendEvent(field->TextView()->Widget(), &disabled);
	Pump();
	EXPECT_EQ(window->count(kNext), 1);
}

TEST_F(Controls, TextControlHidesTypingButKeepsText)
{
	std::unique_ptr<BTextControl> field(view_from_text<BTextControl>(
		"class = \"BTextControl\" name = \"MasterPassword\" "
		"frame = rect(8, 13, 227, 32) label = \"PASSWORD\""));
	ASSERT_NE(field, nullptr);
	field->TextView()->HideTyping(true);
	field->SetText("Secret \"x\" 日本");
	EXPECT_TRUE(field->TextView()->IsTypingHidden());
	EXPECT_STREQ(field->Text(), "Secret \"x\" 日本");
	// A QLineEdit stops at 32767 characters by default, so 40000 shows that this limit does not
	// apply here.
	field->SetText(std::string(40000, 'a').c_str());
	EXPECT_EQ(std::string(field->Text()).size(), 40000u) << "no length limit";

	// What was set comes back byte for byte while the user has not edited it,
	// also where it is not UTF-8.
	for (const char* text : {"caf\xe9 \xff\xfe", "two\nlines", "tab\there",
			 "\x01\x7f", "\xe6\x97\xa5"}) {
		// Bytes such as \xff are not valid UTF-8 and would be replaced on the way through a
		// QString, so Text has to return the bytes given to SetText, not what the widget holds.
		field->SetText(text);
		EXPECT_STREQ(field->Text(), text);
	}
	field->SetText("caf\xe9");
	// Once the widget's text is changed, Text has to follow it and no longer return the bytes from
	// SetText.
	static_cast<QLineEdit*>(field->TextView()->Widget())
		->setText(QString::fromUtf8("typed \xc3\xa9"));
	EXPECT_STREQ(field->Text(), "typed \xc3\xa9");
}

TEST_F(Controls, PopUpMenuLabelFollowsTheMarkedItem)
{
	TRecorder* window = new TRecorder("menu");
	BPopUpMenu* menu = new BPopUpMenu("(Select)");
	BMenuField* field = new BMenuField(BRect(17, 14, 100, 20), "ShareMenu",
		"Share", menu);
	field->SetDivider(40);
	window->AddChild(field);
	window->Show();
	EXPECT_STREQ(field->ShownLabel(), "(Select)");
	// Laid out 7 pixels high, the field still grows to its font's height.
	EXPECT_EQ(field->Frame().left, 17);
	EXPECT_EQ(field->Frame().top, 14);
	EXPECT_EQ(field->Frame().Width(), 83);
	// The given rectangle runs from 14 to 20, which is a height of 6 but 7 rows of pixels, hence
	// the + 1.
	EXPECT_GE(field->Frame().Height() + 1,
		QFontMetrics(QApplication::font()).height() + 6);

	BMenuItem* first = new BMenuItem("first", new BMessage(kNext));
	BMenuItem* second = new BMenuItem("second", new BMessage(kNext));
	menu->AddItem(first);
	menu->AddItem(second);
	EXPECT_EQ(menu->FindMarked(), nullptr);
	second->SetMarked(true);
	EXPECT_STREQ(field->ShownLabel(), "second");
	first->SetMarked(true);
	EXPECT_FALSE(second->IsMarked()) << "radio mode";
	EXPECT_STREQ(field->ShownLabel(), "first");
	EXPECT_EQ(menu->FindMarked(), first);

	field->MenuItem()->SetLabel("(Select)");
	EXPECT_STREQ(field->ShownLabel(), "(Select)");

	menu->PickItem(second);
	EXPECT_EQ(menu->FindMarked(), second);
	ASSERT_TRUE(PumpUntil([&] { return window->count(kNext) == 1; }));
	// RemoveItem gives the item back, so the test deletes it; no other item gets marked in its
	// place.
	ASSERT_TRUE(menu->RemoveItem(second));
	EXPECT_EQ(menu->FindMarked(), nullptr);
	delete second;
	EXPECT_EQ(menu->CountItems(), 1);
}

TEST_F(Controls, MenuItemMessageCarriesItsSource)
{
	class TCatcher : public BWindow {
	public:
		TCatcher()
			: BWindow(BRect(0, 0, 10, 10), "catch", B_TITLED_WINDOW, 0)
		{
		}
		void MessageReceived(BMessage* message) override
		{
			void* pointer = nullptr;
			// The test's message is made without a source field, so one found here was added when
			// the item was picked.
			if (message->FindPointer("source", &pointer) == B_OK)
				source = static_cast<BMenuItem*>(pointer);
		}
		BMenuItem* source = nullptr;
	};
	TCatcher* window = new TCatcher;
	BPopUpMenu* menu = new BPopUpMenu("(Select)");
	window->AddChild(new BMenuField(BRect(0, 0, 80, 20), "field", "", menu));
	BMenuItem* item = new BMenuItem("share",
		new BMessage(four_char_code("shse")));
	menu->AddItem(item);
	window->Show();
	menu->PickItem(item);
	ASSERT_TRUE(PumpUntil([&] { return window->source != nullptr; }));
	EXPECT_EQ(window->source, item);
}

TEST_F(Controls, ListViewSelectionAndItemsStayWithTheCaller)
{
	std::unique_ptr<BListView> list(
		new BListView(BRect(7, 10, 225, 172), "UserList"));
	BStringItem first("alice");
	BStringItem second("bob");
	EXPECT_EQ(list->CurrentSelection(0), -1);
	list->AddItem(&first);
	list->AddItem(&second);
	list->Select(1);
	EXPECT_EQ(list->CurrentSelection(0), 1);
	second.SetText("carol");
	EXPECT_STREQ(static_cast<BStringItem*>(list->ItemAt(1))->Text(), "carol");
	// Removing the selected item clears the selection; it doesn't move on to alice.
	EXPECT_EQ(list->RemoveItem(1), &second);
	EXPECT_EQ(list->CurrentSelection(0), -1);
	EXPECT_EQ(list->CountItems(), 1);
	// The items are destroyed before the list, which was declared first, so both have to be out of
	// it by now.
	list->RemoveItem(&first);
}

TEST_F(Controls, TabViewShowsOnlyTheSelectedPage)
{
	std::unique_ptr<BTabView> tabs(view_from_text<BTabView>(
		"class = \"BTabView\" name = \"Tab\" frame = rect(0, 0, 355, 214)"));
	ASSERT_NE(tabs, nullptr);
	for (const char* name : {"Generic", "Users", "Share"})
		tabs->AddTab(new BView(BRect(0, 0, 353, 192), name, B_FOLLOW_ALL_SIDES,
			B_WILL_DRAW));
	EXPECT_EQ(tabs->Selection(), 0);
	tabs->Select(tabs->TabAt(2));
	EXPECT_EQ(tabs->Selection(), 2);
	EXPECT_TRUE(tabs->TabAt(0)->View()->IsHidden());
	EXPECT_FALSE(tabs->TabAt(2)->View()->IsHidden());
	EXPECT_TRUE(tabs->TabAt(2)->IsSelected());
	EXPECT_EQ(tabs->TabAt(3), nullptr);
}

TEST_F(Controls, AlertGoReturnsThePressedButton)
{
	// Set before Go, which blocks: a timer of 0 fires as soon as the alert's loop runs. Buttons
	// count from 0, so Dismiss(1) is OK.
	QTimer::singleShot(0, [] {
		BAlert* alert = BAlert::Current();
		ASSERT_NE(alert, nullptr);
		EXPECT_STREQ(alert->Text(), "パスワードが一致していません。");
		alert->Dismiss(1);
	});
	BAlert* alert = new BAlert("", "パスワードが一致していません。", "Cancel",
		"OK", nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
	EXPECT_EQ(alert->Go(), 1);
	EXPECT_EQ(BAlert::Current(), nullptr);

	// Pressing the real button widget.
	QTimer::singleShot(0, [] {
		// The widget names count from 0 too: button2 is the third button, Quit, and Go returns 2.
		QPushButton* button =
			BAlert::Current()->Widget()->findChild<QPushButton*>("button2");
		ASSERT_NE(button, nullptr);
		button->click();
	});
	EXPECT_EQ((new BAlert("", "Internal Error!", "a", "b", "Quit"))->Go(), 2);
}
