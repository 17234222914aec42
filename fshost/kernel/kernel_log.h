// Where the kernel's debug output goes: standard error by default, a file or
// the system log for a background mount, or a handler of a test host.
#ifndef TAMSEL_FSHOST_KERNEL_LOG_H
#define TAMSEL_FSHOST_KERNEL_LOG_H

#include <cstdio>
#include <functional>
#include <string_view>

namespace fshost {

typedef std::function<void(std::string_view line)> kernel_log_handler;

// Each line goes to the stream whole (the host does not close it).
void set_kernel_log_stream(FILE* stream);
void set_kernel_log_syslog(const char* ident);
// Every line to the handler instead; an empty handler goes back to stderr.
void set_kernel_log_handler(kernel_log_handler handler);

}  // namespace fshost

#endif
