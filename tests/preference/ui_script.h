// Drives the editor's real windows from inside the process: a list of steps,
// each run once its condition holds, checked every few milliseconds from a
// timer, so that steps also run inside the nested event loops of alerts and
// of the main window's wait for the password dialog.
#ifndef TAMSEL_TESTS_PREFERENCE_UI_SCRIPT_H
#define TAMSEL_TESTS_PREFERENCE_UI_SCRIPT_H

#include <deque>
#include <memory>
#include <functional>
#include <string>

#include <vector>

#include <QObject>
#include <QTimer>

#include <View.h>
#include <Window.h>

class BControl;
class BTextControl;

class TUiScript : public QObject {
public:
	using TCondition = std::function<bool()>;
	using TAction = std::function<void()>;

	TUiScript();

	// Runs `action` once `condition` holds.
	TUiScript& When(const char* what, TCondition condition, TAction action);
	// Runs `action` at once (after the previous step).
	TUiScript& Then(const char* what, TAction action);
	// Waits until `condition` holds.
	TUiScript& WaitFor(const char* what, TCondition condition);
	// Answers the alert that is shown with the button of that index, after
	// checking its text and buttons.
	TUiScript& AnswerAlert(const char* text, std::vector<std::string> buttons,
		int index);
	// Lets the event loops run for a while.
	TUiScript& Pause(int milliseconds);
	// Waits until the event loop has handled everything posted before this
	// step (messages are handled in the order they were posted).
	TUiScript& Settle(const char* what);

	// Starts checking. When a step's time runs out the application is told
	// to quit. After the last step it is told to quit too, unless
	// `quitAtEnd` is false: then it must end by itself within the time.
	void Start(int timeoutMilliseconds = 30000, bool quitAtEnd = true);

	bool Finished() const { return fSteps.empty() && !fFailed; }
	bool Failed() const { return fFailed; }
	const std::string& FailedStep() const { return fFailedStep; }

private:
	struct TStep {
		std::string what;
		TCondition condition;
		TAction action;
	};

	void Tick();
	void End();

	std::deque<TStep> fSteps;
	bool fActionPending = false;
	QTimer fTimer;
	qint64 fDeadline = 0;
	int fTimeout = 30000;
	bool fFailed = false;
	bool fEnded = false;
	bool fQuitAtEnd = true;
	std::string fFailedStep;
};

// Input as a user gives it.
void click(BControl* control);
void type_text(BTextControl* control, const char* text);
void press_enter(BTextControl* control);
// Asks the window to close, as the desktop's close button does.
void close_window(BWindow* window);

// The first view of that name and class below the window or the view.
template <typename T>
T*
view_named(BWindow* window, const char* name)
{
	return dynamic_cast<T*>(window->FindView(name));
}

template <typename T>
T*
view_named(BView* parent, const char* name)
{
	return dynamic_cast<T*>(parent->FindView(name));
}

#endif
