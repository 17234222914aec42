// What the editor's windows look like on a real X server: screenshots of
// the windows, checked pixel by pixel. Each screenshot is also kept as a
// PNG file in the test's working folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <xcb/xcb.h>

#include <Alert.h>
#include <Button.h>
#include <MenuField.h>
#include <TabView.h>
#include <TextControl.h>

#include "Global.h"
#include "Preference.h"
#include "editor_fixture.h"
#include "x_server.h"

namespace {

TXServer* gServer = nullptr;

// What the main window shows now, as the X server has it: the window is
// painted and sent to the server first, and the grab answers after that.
QImage
screenshot(const char* name)
{
	QWidget* window = PreferenceWindow->Widget();
	window->repaint();
	const QImage image = QGuiApplication::primaryScreen()
							 ->grabWindow(window->winId())
							 .toImage()
							 .convertToFormat(QImage::Format_RGB32);
	image.save(QString::fromUtf8(name) + QStringLiteral(".png"));
	return image;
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
