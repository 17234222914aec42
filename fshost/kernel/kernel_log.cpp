/*
 * Formats debug messages and passes each to one current target: a stream, the system log or a
 * handler. kernel_dprintf builds the text, then write_line delivers it. The setters and write_line
 * share one state under one lock, so a switch never lands in the middle of a line. A handler runs
 * with that lock held and must not log or call a setter itself.
 */
#include "kernel_log.h"

#include "kernel_host.h"

#include <cstdarg>
#include <mutex>
#include <string>

#include <syslog.h>

namespace fshost {

namespace {

enum class sink {
	stream,
	syslog,
	handler
};

struct log_state {
	std::mutex lock;
	sink target = sink::stream;
	FILE* stream = stderr;
	kernel_log_handler handler;
};

log_state&
state()
{
	static log_state instance;
	return instance;
}

void
write_line(std::string_view line)
{
	log_state& log = state();
	std::lock_guard<std::mutex> guard(log.lock);
	switch (log.target) {
	case sink::stream:
		fwrite(line.data(), 1, line.size(), log.stream);
		fflush(log.stream);
		break;
	case sink::syslog:
		syslog(LOG_DEBUG, "%.*s", static_cast<int>(line.size()), line.data());
		break;
	case sink::handler:
		log.handler(line);
		break;
	}
}

}  // namespace

void
set_kernel_log_stream(FILE* stream)
{
	log_state& log = state();
	std::lock_guard<std::mutex> guard(log.lock);
	log.target = sink::stream;
	log.stream = stream != nullptr ? stream : stderr;
}

void
set_kernel_log_syslog(const char* ident)
{
	log_state& log = state();
	std::lock_guard<std::mutex> guard(log.lock);
	// openlog keeps the pointer, not a copy, so ident must stay valid while the system log is in
	// use.
	openlog(ident, LOG_PID, LOG_DAEMON);
	log.target = sink::syslog;
}

void
set_kernel_log_handler(kernel_log_handler handler)
{
	log_state& log = state();
	std::lock_guard<std::mutex> guard(log.lock);
	// Tested before the move, which leaves the argument's content unspecified.
	log.target = handler ? sink::handler : sink::stream;
	log.handler = std::move(handler);
	if (!log.handler)
		log.stream = stderr;
}

}  // namespace fshost

extern "C" void
kernel_dprintf(const char* format, ...)
{
	if (format == nullptr)
		return;
	va_list arguments;
	va_start(arguments, format);
	va_list measure;
	// Measuring uses up an argument list, so it works on a copy. For "abc" it gives 3; the buffer
	// gets 4 bytes for the terminator and is then cut to 3.
	va_copy(measure, arguments);
	const int length = vsnprintf(nullptr, 0, format, measure);
	va_end(measure);
	if (length > 0) {
		std::string line(static_cast<size_t>(length) + 1, '\0');
		vsnprintf(line.data(), line.size(), format, arguments);
		line.resize(static_cast<size_t>(length));
		fshost::write_line(line);
	}
	va_end(arguments);
}
