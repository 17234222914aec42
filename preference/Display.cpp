/*
 * Covers the start of Qt: require_display checks the environment and installs a message handler
 * that turns a fatal message into a plain exit, and display_opened puts the earlier handler back.
 * gPreviousHandler carries that handler between the two calls, so they must come in this order.
 */
#include "Display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <QtGlobal>

namespace {

QtMessageHandler gPreviousHandler = nullptr;

bool
is_set(const char* name)
{
	const char* value = std::getenv(name);
	return value != nullptr && value[0] != '\0';
}

[[noreturn]] void
no_display()
{
	std::fprintf(stderr, "%s\n", kNoDisplayMessage);
	std::fflush(stderr);
	// _exit runs no exit handlers or static destructors and flushes no streams, hence the fflush
	// before it.
	_exit(1);
}

// Qt reports a display it cannot reach with warnings of its platform
// plugins and then aborts with a fatal message.
void
start_up_handler(QtMsgType type, const QMessageLogContext& context,
	const QString& message)
{
	if (type == QtFatalMsg)
		no_display();
	const bool platform = context.category != nullptr
		&& std::strncmp(context.category, "qt.qpa", 6) == 0;
	if (platform)
		return;
	if (gPreviousHandler != nullptr)
		gPreviousHandler(type, context, message);
}

}  // namespace

void
require_display()
{
	if (!is_set("QT_QPA_PLATFORM") && !is_set("DISPLAY")
		&& !is_set("WAYLAND_DISPLAY"))
		no_display();
	gPreviousHandler = qInstallMessageHandler(start_up_handler);
}

void
display_opened()
{
	// A null handler makes Qt use its default one again.
	qInstallMessageHandler(gPreviousHandler);
	gPreviousHandler = nullptr;
}
