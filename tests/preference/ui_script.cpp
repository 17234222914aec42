/*
 * Plays a queue of steps against the running application and turns them into real widget input.
 * The builder methods all end in When, which appends a step; Start arms a timer whose ticks test
 * the front step's condition, take the step off the queue and post its action to the event loop. A
 * step that waits too long fails the test and ends the run. The free functions below find the Qt
 * widget behind a control and press, type or close as a user would.
 */
#include "ui_script.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QMetaObject>
#include <QTest>
#include <QWidget>

#include <Alert.h>
#include <AppDefs.h>
#include <Application.h>
#include <Control.h>
#include <TextControl.h>

namespace {

qint64
now_ms()
{
	return QDateTime::currentMSecsSinceEpoch();
}

// The view's widget may be the line edit itself or a container around one. Returns null when
// neither holds, and the callers have a fallback for that.
QLineEdit*
line_edit_of(BTextControl* control)
{
	QWidget* widget = control->TextView()->Widget();
	if (QLineEdit* edit = qobject_cast<QLineEdit*>(widget))
		return edit;
	return widget->findChild<QLineEdit*>();
}

}  // namespace

TUiScript::TUiScript()
{
	fTimer.setInterval(5);
	connect(&fTimer, &QTimer::timeout, this, [this] { Tick(); });
}

TUiScript&
TUiScript::When(const char* what, TCondition condition, TAction action)
{
	fSteps.push_back(TStep{what, std::move(condition), std::move(action)});
	return *this;
}

TUiScript&
TUiScript::Then(const char* what, TAction action)
{
	return When(
		what, [] { return true; }, std::move(action));
}

TUiScript&
TUiScript::WaitFor(const char* what, TCondition condition)
{
	return When(what, std::move(condition), [] {});
}

TUiScript&
TUiScript::AnswerAlert(const char* text, std::vector<std::string> buttons,
	int index)
{
	// The step runs long after this call returns, so the text is copied instead of keeping the
	// caller's pointer.
	const std::string expected = text;
	return When(
		text, [] { return BAlert::Current() != nullptr; },
		[expected, buttons, index] {
			BAlert* alert = BAlert::Current();
			ASSERT_NE(alert, nullptr);
			EXPECT_EQ(alert->Text(), expected);
			EXPECT_STREQ(alert->Title(), "");
			EXPECT_EQ(alert->Type(), B_INFO_ALERT);
			ASSERT_EQ(alert->CountButtons(),
				static_cast<int32>(buttons.size()));
			for (size_t i = 0; i < buttons.size(); i++)
				EXPECT_EQ(alert->ButtonLabel(static_cast<int32>(i)),
					buttons[i]);
			alert->Dismiss(index);
		});
}

TUiScript&
TUiScript::Settle(const char* what)
{
	// Both steps need the same flag, and their lambdas are copied into the queue, so the flag is
	// shared on the heap. The first step posts a call that sets it, and that call runs after
	// whatever was posted earlier.
	auto handled = std::make_shared<bool>(false);
	Then(what, [handled] {
		QMetaObject::invokeMethod(
			QCoreApplication::instance(), [handled] { *handled = true; },
			Qt::QueuedConnection);
	});
	return WaitFor(what, [handled] { return *handled; });
}

TUiScript&
TUiScript::Pause(int milliseconds)
{
	// The end time is set when the first step runs, not when the script is built; otherwise the
	// pause could be over before the script reached it.
	auto until = std::make_shared<qint64>(0);
	Then("pause", [until, milliseconds] { *until = now_ms() + milliseconds; });
	return WaitFor("pause", [until] { return now_ms() >= *until; });
}

void
TUiScript::Start(int timeoutMilliseconds, bool quitAtEnd)
{
	fTimeout = timeoutMilliseconds;
	fQuitAtEnd = quitAtEnd;
	fDeadline = now_ms() + fTimeout;
	fTimer.start();
}

void
TUiScript::Tick()
{
	// A posted action that has not begun yet blocks further steps, which keeps them in order.
	if (fEnded || fActionPending)
		return;
	if (fSteps.empty() && fQuitAtEnd) {
		End();
		return;
	}
	// With an empty queue this is reached just when quitAtEnd is false, and the deadline then
	// limits how long the application may take to end by itself.
	if (now_ms() > fDeadline) {
		fFailed = true;
		fFailedStep = fSteps.empty() ? "the application to end by itself"
									 : fSteps.front().what;
		ADD_FAILURE() << "timed out waiting for: " << fFailedStep;
		End();
		return;
	}
	if (fSteps.empty() || !fSteps.front().condition())
		return;
	TAction action = std::move(fSteps.front().action);
	fSteps.pop_front();
	// The limit applies per step: the time starts again whenever a step is taken off the queue.
	fDeadline = now_ms() + fTimeout;
	// Posted, so that an action that opens a nested loop does not hold up
	// this timer.
	fActionPending = true;
	QMetaObject::invokeMethod(
		this,
		[this, action] {
			// Cleared before the action runs, not after. An action that opens an alert does not
			// return until the alert is answered, and the step that answers it can run only if
			// ticks are let through meanwhile.
			fActionPending = false;
			action();
		},
		Qt::QueuedConnection);
}

void
TUiScript::End()
{
	fEnded = true;
	fTimer.stop();
	if (be_app != nullptr)
		be_app->PostMessage(B_QUIT_REQUESTED);
}

void
click(BControl* control)
{
	ASSERT_NE(control, nullptr);
	QWidget* widget = control->Widget();
	QAbstractButton* button = qobject_cast<QAbstractButton*>(widget);
	if (button == nullptr)
		button = widget->findChild<QAbstractButton*>();
	ASSERT_NE(button, nullptr) << control->Name();
	button->click();
}

void
type_text(BTextControl* control, const char* text)
{
	ASSERT_NE(control, nullptr);
	QLineEdit* edit = line_edit_of(control);
	// Without a line edit the text is set directly, so no key events are sent in that case.
	if (edit == nullptr) {
		control->SetText(text);
		return;
	}
	edit->clear();
	QTest::keyClicks(edit, QString::fromUtf8(text));
}

void
press_enter(BTextControl* control)
{
	ASSERT_NE(control, nullptr);
	QWidget* target = line_edit_of(control);
	if (target == nullptr)
		target = control->TextView()->Widget();
	QTest::keyClick(target, Qt::Key_Return);
}

void
close_window(BWindow* window)
{
	window->Widget()->close();
}
