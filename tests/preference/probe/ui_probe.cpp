// A library that a test preloads into the real program. Once the Qt
// application exists it watches the program's top-level windows and writes
// what is shown on standard error, one "probe:" line per window, whenever
// that changes. It presses the button of an alert that has exactly one, and
// when nothing else changes for a second it closes the modal dialog that is
// shown. It gives up (and ends the process with 3) after 20 seconds.
#include <cstdio>
#include <string>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

namespace {

const int kTickMs = 25;
const int kQuietTicks = 40;
const qint64 kGiveUpMs = 20000;

QString
quoted(const QString& text)
{
	return QLatin1Char('"') + text + QLatin1Char('"');
}

std::string
describe(QWidget* window)
{
	const QRect frame = window->geometry();
	QString line = QStringLiteral(
		"probe: window title=%1 x=%2 y=%3 w=%4 h=%5 modal=%6")
					   .arg(quoted(window->windowTitle()))
					   .arg(frame.x())
					   .arg(frame.y())
					   .arg(frame.width())
					   .arg(frame.height())
					   .arg(window->isModal() ? 1 : 0);
	line += QStringLiteral(" labels=");
	for (QLabel* label : window->findChildren<QLabel*>())
		if (label->isVisible() && !label->text().isEmpty())
			line += QLatin1Char('[') + label->text() + QLatin1Char(']');
	line += QStringLiteral(" buttons=");
	for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
		if (button->isVisible())
			line += QLatin1Char('[') + button->text() + QLatin1Char(']');
	line += QStringLiteral(" edits=%1")
				.arg(window->findChildren<QLineEdit*>().size());
	return line.toStdString();
}

bool
is_alert(QWidget* window)
{
	return window->findChildren<QLineEdit*>().isEmpty()
		&& !window->findChildren<QAbstractButton*>().isEmpty()
		&& window->isModal();
}

class TProbe : public QObject {
public:
	explicit TProbe(QObject* parent)
		: QObject(parent)
	{
		fClock.start();
		connect(&fTimer, &QTimer::timeout, this, [this] { Tick(); });
		fTimer.start(kTickMs);
	}

private:
	void Tick()
	{
		if (fClock.elapsed() > kGiveUpMs) {
			std::fputs("probe: giving up\n", stderr);
			_exit(3);
		}
		std::string snapshot;
		QWidget* alert = nullptr;
		QWidget* dialog = nullptr;
		for (QWidget* window : QApplication::topLevelWidgets()) {
			if (!window->isVisible())
				continue;
			snapshot += describe(window) + "\n";
			if (is_alert(window))
				alert = window;
			else if (window->isModal())
				dialog = window;
		}
		if (snapshot != fLast) {
			std::fputs((snapshot + "probe: ---\n").c_str(), stderr);
			fLast = snapshot;
			fQuiet = 0;
			return;
		}
		if (++fQuiet < kQuietTicks)
			return;
		fQuiet = 0;
		if (alert != nullptr) {
			const auto buttons = alert->findChildren<QAbstractButton*>();
			if (buttons.size() == 1) {
				std::fprintf(stderr, "probe: pressing %s\n",
					quoted(buttons.front()->text()).toStdString().c_str());
				buttons.front()->click();
			}
		} else if (dialog != nullptr) {
			std::fprintf(stderr, "probe: closing %s\n",
				quoted(dialog->windowTitle()).toStdString().c_str());
			dialog->close();
		}
	}

	QTimer fTimer;
	QElapsedTimer fClock;
	std::string fLast;
	int fQuiet = 0;
};

void
start_probe()
{
	// Posted: it runs in the first event loop, an alert's included.
	QMetaObject::invokeMethod(
		QCoreApplication::instance(),
		[] { new TProbe(QCoreApplication::instance()); }, Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(start_probe)
