// What the editor's windows show on a real X server: screenshots of the
// windows, checked pixel by pixel, tooltips under the pointer, and what a
// new share saved from there holds. Each screenshot is also kept as a PNG
// file in the test's working folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QToolTip>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <Alert.h>
#include <Button.h>
#include <CheckBox.h>
#include <Menu.h>
#include <MenuField.h>
#include <TabView.h>
#include <TextControl.h>

#include "Authorization.h"
#include "Global.h"
#include "Password.h"
#include "Preference.h"
#include "editor_fixture.h"
#include "x_server.h"

namespace {

TXServer* gServer = nullptr;

// What a top-level widget shows now, as the X server has it: the window is
// painted and sent to the server first, and the grab answers after that.
QImage
screenshot_of(QWidget* window, const QString& name)
{
	window->repaint();
	const QImage image = QGuiApplication::primaryScreen()
							 ->grabWindow(window->winId())
							 .toImage()
							 .convertToFormat(QImage::Format_RGB32);
	image.save(name + QStringLiteral(".png"));
	return image;
}

// What the main window shows now.
QImage
screenshot(const char* name)
{
	return screenshot_of(PreferenceWindow->Widget(), QString::fromUtf8(name));
}

// The rectangle of a widget in its window's coordinates.
QRect
area_of(const QWidget* widget)
{
	return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

int
luminance(QRgb pixel)
{
	return (qRed(pixel) * 299 + qGreen(pixel) * 587 + qBlue(pixel) * 114)
		/ 1000;
}

// The darkest pixel inside the area.
int
darkest(const QImage& image, const QRect& area)
{
	int result = 255;
	for (int y = area.top(); y <= area.bottom(); y++)
		for (int x = area.left(); x <= area.right(); x++)
			result = std::min(result, luminance(image.pixel(x, y)));
	return result;
}

// The bounds of the pixels in the area that are at most `dark` bright:
// the ink of a text.
QRect
ink(const QImage& image, const QRect& area, int dark)
{
	QRect bounds;
	for (int y = area.top(); y <= area.bottom(); y++)
		for (int x = area.left(); x <= area.right(); x++)
			if (luminance(image.pixel(x, y)) <= dark)
				bounds |= QRect(x, y, 1, 1);
	return bounds;
}

// The inside of a button, without its frame.
QRect
face_of(const BControl* control)
{
	return area_of(control->Widget()).adjusted(3, 3, -3, -3);
}

QWidget*
menu_button()
{
	return share_field()->Widget()->findChild<QPushButton*>();
}

// A property of a top-level window as the X server holds it; false when
// the window lacks it.
bool
x_property(QWidget* window, const char* name, std::string& value)
{
	xcb_connection_t* connection = xcb_connect(gServer->Display().c_str(),
		nullptr);
	if (xcb_connection_has_error(connection) != 0) {
		xcb_disconnect(connection);
		return false;
	}
	std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)>
		atom(xcb_intern_atom_reply(connection,
				 xcb_intern_atom(connection, 1, uint16_t(std::strlen(name)),
					 name),
				 nullptr),
			&std::free);
	bool found = false;
	if (atom && atom->atom != XCB_ATOM_NONE) {
		std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>
			reply(xcb_get_property_reply(connection,
					  xcb_get_property(connection, 0,
						  xcb_window_t(window->winId()), atom->atom,
						  XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
					  nullptr),
				&std::free);
		if (reply && reply->type != XCB_ATOM_NONE) {
			found = true;
			value.assign(static_cast<const char*>(
							 xcb_get_property_value(reply.get())),
				size_t(xcb_get_property_value_length(reply.get())));
		}
	}
	xcb_disconnect(connection);
	return found;
}

// One text that a widget draws, and where: the rectangle in the widget's
// own coordinates that its text is given.
struct TDrawnText {
	QString text;
	QRect area;
};

// The texts of a label, a button's face, a check box beside its mark, and
// every tab of a tab bar.
std::vector<TDrawnText>
texts_of(QWidget* widget)
{
	if (QLabel* label = qobject_cast<QLabel*>(widget))
		return {{label->text(), label->rect()}};
	if (QCheckBox* box = qobject_cast<QCheckBox*>(widget)) {
		QStyleOptionButton option;
		option.initFrom(box);
		option.text = box->text();
		return {{box->text(),
			box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option,
				box)}};
	}
	if (QPushButton* button = qobject_cast<QPushButton*>(widget))
		return {{button->text(), button->rect().adjusted(3, 3, -3, -3)}};
	std::vector<TDrawnText> texts;
	if (QTabBar* bar = qobject_cast<QTabBar*>(widget)) {
		for (int i = 0; i < bar->count(); i++)
			texts.push_back(
				{bar->tabText(i), bar->tabRect(i).adjusted(2, 3, -2, -2)});
	}
	return texts;
}

// A widget of the same kind, font and colours that draws only `text`, with
// room to spare beyond what it asks for.
QWidget*
twin_of(QWidget* widget, const QString& text, QWidget* parent)
{
	QWidget* twin = nullptr;
	if (QLabel* label = qobject_cast<QLabel*>(widget)) {
		QLabel* copy = new QLabel(text, parent);
		copy->setAlignment(label->alignment());
		twin = copy;
	} else if (qobject_cast<QCheckBox*>(widget) != nullptr) {
		twin = new QCheckBox(text, parent);
	} else if (qobject_cast<QPushButton*>(widget) != nullptr) {
		twin = new QPushButton(text, parent);
	} else if (QTabBar* bar = qobject_cast<QTabBar*>(widget)) {
		QTabBar* copy = new QTabBar(parent);
		copy->setExpanding(bar->expanding());
		copy->addTab(text);
		twin = copy;
	}
	twin->setStyleSheet(widget->styleSheet());
	twin->setFont(widget->font());
	twin->setPalette(widget->palette());
	// Its width differs from the widget's by an even number of pixels, so
	// that a centred text starts at the same fraction of a pixel and gives
	// the same ink.
	int width = twin->sizeHint().width() + 40;
	width += (width - widget->width()) % 2;
	twin->resize(width, widget->height());
	return twin;
}

// Every text that the widgets of a window draw, measured against the same
// text drawn by a twin widget that has room to spare: a text that its
// widget cuts shows less ink than its twin's. The twins stand in a window
// of their own beside the editor's, on the same screen.
class TLabelCheck {
public:
	// The texts of the window's visible widgets; the twins are shown at once.
	explicit TLabelCheck(QWidget* window)
		: fWindow(window),
		  fBoard(new QWidget)
	{
		fBoard->setPalette(window->palette());
		fBoard->setAutoFillBackground(true);
		int y = 0, width = 0;
		for (QWidget* widget : window->findChildren<QWidget*>()) {
			if (!widget->isVisible())
				continue;
			for (const TDrawnText& drawn : texts_of(widget)) {
				if (drawn.text.isEmpty())
					continue;
				QWidget* twin = twin_of(widget, drawn.text, fBoard);
				twin->move(0, y);
				y += twin->height() + 2;
				width = std::max(width, twin->width());
				fPairs.push_back({widget, drawn, twin});
			}
		}
		fBoard->setGeometry(kBoardLeft, 0, width, y);
		fBoard->show();
	}

	// A check cut short by a time-out ends after the application, when a
	// widget can no longer be deleted: its board is then left to the exit.
	~TLabelCheck()
	{
		if (QCoreApplication::instance() != nullptr)
			delete fBoard;
	}

	bool TwinsShown() const
	{
		return fBoard->windowHandle() != nullptr
			&& fBoard->windowHandle()->isExposed();
	}

	// The texts were found, and each shows at least the ink of its twin.
	void Compare(const QString& name)
	{
		ASSERT_FALSE(fPairs.empty());
		const QRect screen = QGuiApplication::primaryScreen()->geometry();
		ASSERT_TRUE(screen.contains(fBoard->geometry())) << "no room for twins";
		const QImage shot = screenshot_of(fWindow, name);
		const QImage twins = screenshot_of(fBoard, name + "-twins");
		for (const TPair& pair : fPairs) {
			const QString what = pair.drawn.text;
			const QRect drawn = ink(shot, placed(pair.widget, pair.drawn.area),
				80);
			const QRect full = ink(twins,
				placed(pair.twin, texts_of(pair.twin).front().area), 80);
			ASSERT_GT(full.width(), 0) << what.toStdString();
			EXPECT_GE(drawn.width(), full.width())
				<< "\"" << what.toStdString() << "\" of "
				<< pair.widget->metaObject()->className() << " "
				<< pair.widget->width() << " px wide";
		}
	}

private:
	struct TPair {
		QWidget* widget;
		TDrawnText drawn;
		QWidget* twin;
	};

	// Right of the editor's windows, on the screen.
	static constexpr int kBoardLeft = 560;

	// A rectangle of the widget in its window's coordinates.
	static QRect placed(const QWidget* widget, const QRect& area)
	{
		return area.translated(area_of(widget).topLeft());
	}

	QWidget* fWindow;
	QPointer<QWidget> fBoard;
	std::vector<TPair> fPairs;
};

// Checks the window's texts once the twins are on the screen.
void
check_labels(TUiScript& script, const char* name,
	std::function<QWidget*()> window)
{
	auto check = std::make_shared<std::unique_ptr<TLabelCheck>>();
	const QString shotName = QString::fromUtf8(name);
	script
		.Then(name,
			[check, window] {
				*check = std::make_unique<TLabelCheck>(window());
			})
		.WaitFor("the twins are shown",
			[check] { return (*check)->TwinsShown(); })
		.Then(name, [check, shotName] {
			(*check)->Compare(shotName);
			check->reset();
		});
}

// Rests the real pointer on the middle of a control.
void
hover(BControl* control)
{
	QWidget* widget = control->Widget();
	QCursor::setPos(widget->mapToGlobal(widget->rect().center()));
}

// Whether the tooltip on the screen shows that text.
bool
tooltip_shown(const char* text)
{
	return QToolTip::isVisible() && QToolTip::text() == QString::fromUtf8(text);
}

class LookTest : public EditorTest {
protected:
	void SetUp() override
	{
		EditorTest::SetUp();
		SetMasterPassword("pw");
		WriteSettings("global {\n logfile /var/log/t.log\n}\n");
	}
};

TEST_F(LookTest, DisabledControlsAreGreyedAndTheShareMenuShowsItsWholeLabel)
{
	auto disabledInk = std::make_shared<int>(0);
	TUiScript script;
	Unlock(script, "pw");
	script
		.Then("the share page",
			[] { view_named<BTabView>(PreferenceWindow, "Tab")->Select(2); })
		.Then("no share: greyed",
			[disabledInk] {
				const QImage shot = screenshot("look-no-share");
				*disabledInk = darkest(shot,
					face_of(main_button("RemoveShare")));
				const int enabledInk = darkest(shot,
					face_of(main_button("NewShare")));
				EXPECT_LT(enabledInk, 60);
				EXPECT_GT(*disabledInk, enabledInk + 60);
				// A disabled text control greys its label as well.
				BTextControl* name = text_field("ShareName");
				const QRect label = area_of(name->Widget())
										.adjusted(0, 0,
											-(name->Widget()->width()
												- int(name->Divider())),
											0);
				EXPECT_GT(darkest(shot, label), enabledInk + 60);
				click(main_button("NewShare"));
			})
		.WaitFor("the new share is shown",
			[] { return main_button("RemoveShare")->IsEnabled(); })
		.Then("a share: live, and its whole name shown", [disabledInk] {
			const QImage shot = screenshot("look-new-share");
			EXPECT_LT(darkest(shot, face_of(main_button("RemoveShare"))),
				*disabledInk - 60);
			QWidget* button = menu_button();
			const int textWidth = button->fontMetrics().horizontalAdvance(
				QStringLiteral("New shared folder"));
			const QRect shown = ink(shot,
				area_of(button).adjusted(2, 3, -2, -3), 80);
			EXPECT_GE(shown.width(), textWidth - 3);
			// Within the page, clear of its right edge by the field's margin.
			const BRect frame = share_field()->Frame();
			EXPECT_EQ(frame.left, 17);
			EXPECT_EQ(frame.top, 14);
			EXPECT_LE(frame.right, 353 - 17);
		});
	RunEditor(script);
}

TEST_F(LookTest, LabelsStandClearOfTheirBoxesCentredOnThem)
{
	TUiScript script;
	Unlock(script, "pw");
	script
		.Then("the same text in a label and its box",
			[] { text_field("LogFile")->SetText("Log File"); })
		.Then("compared", [] {
			const QImage shot = screenshot("look-labels");
			for (const char* name : {"LogFile", "Comment"}) {
				BTextControl* control = text_field(name);
				QWidget* box = control->TextView()->Widget();
				const QRect whole = area_of(control->Widget());
				const QRect boxArea = area_of(box);
				const QRect label = ink(shot,
					QRect(whole.left(), whole.top(),
						boxArea.left() - whole.left(), whole.height()),
					80);
				ASSERT_FALSE(label.isEmpty()) << name;
				EXPECT_LE(label.right(), boxArea.left() - 3) << name;
				if (std::string(name) == "LogFile") {
					const QRect text = ink(shot, boxArea.adjusted(2, 2, -2, -2),
						80);
					EXPECT_NEAR(label.top(), text.top(), 1);
					EXPECT_NEAR(label.bottom(), text.bottom(), 1);
				}
				// The label's ink is centred on the box.
				const int middle = (label.top() + label.bottom()) / 2;
				EXPECT_NEAR(middle, boxArea.center().y(), 2) << name;
			}
		});
	RunEditor(script);
}

TEST_F(LookTest, EveryLabelOfTheThreeWindowsIsDrawnWhole)
{
	TUiScript script;
	script.WaitFor("the master-password dialog is shown", [] {
		return AuthorizationWindow != nullptr
			&& !AuthorizationWindow->IsHidden();
	});
	check_labels(script, "labels-authorization",
		[] { return AuthorizationWindow->Widget(); });
	Unlock(script, "pw");
	// A share is shown, so that every control of the share page is live.
	script.Then("a new share", [] { click(main_button("NewShare")); })
		.WaitFor("the new share is shown",
			[] { return main_button("RemoveShare")->IsEnabled(); });
	const char* pages[] = {"labels-generic", "labels-users", "labels-share"};
	for (int32 page = 0; page < 3; page++) {
		script.Then("the page", [page] {
			view_named<BTabView>(PreferenceWindow, "Tab")->Select(page);
		});
		check_labels(script, pages[page],
			[] { return PreferenceWindow->Widget(); });
	}
	script
		.Then("the password dialog",
			[] {
				view_named<BTabView>(PreferenceWindow, "Tab")->Select(1);
				click(main_button("NewUser"));
			})
		.WaitFor("it is shown", [] { return !PasswordWindow->IsHidden(); });
	check_labels(script, "labels-password",
		[] { return PasswordWindow->Widget(); });
	script.Then("cancelled", [] { click(password_button("CancelButton")); })
		.WaitFor("it is hidden", [] { return PasswordWindow->IsHidden(); });
	RunEditor(script);
}

TEST_F(LookTest, BothWritableBoxesSayTheServerSharesReadOnly)
{
	TUiScript script;
	Unlock(script, "pw");
	script.Then("on the global box", [] { hover(check_box("GlWritable")); })
		.WaitFor("its tooltip", [] { return tooltip_shown(kReadOnlyToolTip); })
		.Then("away",
			[] {
				QToolTip::hideText();
				view_named<BTabView>(PreferenceWindow, "Tab")->Select(2);
			})
		// No share is picked yet: the box is disabled, and still tells.
		.WaitFor("the share page, and the tooltip is gone",
			[] {
				return !check_box("Writable")->IsEnabled()
					&& !QToolTip::isVisible();
			})
		.Then("on the share's box", [] { hover(check_box("Writable")); })
		.WaitFor("its tooltip", [] {
			if (!tooltip_shown(kReadOnlyToolTip))
				return false;
			// Shown by this box: next to the pointer, which rests on it.
			QWidget* box = check_box("Writable")->Widget();
			const QRect area(box->mapToGlobal(QPoint(0, 0)), box->size());
			return area.contains(QCursor::pos());
		});
	RunEditor(script);
}

TEST_F(LookTest, ANewShareSavedAsItComesSharesTheHomeFolder)
{
	// HOME as the user has it, empty, and unset.
	const struct {
		const char* home;
		const char* path;
	} cases[] = {
		{"/home/ann lee", "/home/ann lee"},
		{"", "/"},
		{nullptr, "/"},
	};
	std::remove(fSettings.c_str());
	TUiScript script;
	Unlock(script, "pw");
	int shares = 0;
	for (const auto& c : cases) {
		const char* home = c.home;
		script
			.Then("a new share",
				[home] {
					if (home == nullptr)
						unsetenv("HOME");
					else
						setenv("HOME", home, 1);
					click(main_button("NewShare"));
				})
			.WaitFor("it is shown",
				[count = ++shares] {
					return share_field()->Menu()->CountItems() == count;
				})
			.Then("applied", [] { click(main_button("ApplyShare")); })
			.Settle("the share is applied");
	}
	script.Then("saved", [] { click(main_button("OKButton")); })
		.Settle("the file is saved");
	RunEditor(script);

	std::string expected = kDefaultSettingsText;
	for (const auto& c : cases)
		expected += std::string("\"New shared folder\" {\n\tpath = \"") + c.path
			+ "\"\n\tuser = \"\"\n\twritable = no\n\tguest_ok = no\n}\n\n";
	EXPECT_EQ(ReadSettings(), expected);
}

TEST_F(LookTest, AlertsCarryAnEmptyTitle)
{
	TUiScript script;
	Unlock(script, "pw");
	script.Then("an alert", [] { show_alert("Look at my title", "OK"); })
		.When(
			"its title",
			[] {
				return BAlert::Current() != nullptr
					&& BAlert::Current()->Widget()->isVisible();
			},
			[] {
				QWidget* alert = BAlert::Current()->Widget();
				std::string name;
				EXPECT_TRUE(x_property(alert, "WM_NAME", name));
				EXPECT_EQ(name, "");
				std::string netName;
				if (x_property(alert, "_NET_WM_NAME", netName)) {
					EXPECT_EQ(netName, "");
				}
				BAlert::Current()->Dismiss(0);
			});
	RunEditor(script);
}

}  // namespace

int
main(int argc, char** argv)
{
	::testing::InitGoogleTest(&argc, argv);
	if (::testing::GTEST_FLAG(list_tests))
		return RUN_ALL_TESTS();
	TXServer server;
	if (!server.Start()) {
		std::fprintf(stderr,
			"look_test: Xvfb did not start (scripts/install-deps "
			"installs it)\n");
		return 1;
	}
	gServer = &server;
	setenv("DISPLAY", server.Display().c_str(), 1);
	setenv("QT_QPA_PLATFORM", "xcb", 1);
	const int result = RUN_ALL_TESTS();
	server.Stop();
	return result;
}
