// The audit trail, kept apart from the log: server start and stop, every
// login accepted or refused with the peer's address, and every
// connection's end. Lines go to syslog (ident "tamseld"), to a file the
// administrator names, or nowhere. No line ever holds a password or its
// length. Safe to call from any thread.
#ifndef TAMSEL_SERVER_AUDIT_H
#define TAMSEL_SERVER_AUDIT_H

#include <string>

#include "audit_lines.h"

// Chooses where lines go: "" syslog, "none" nowhere, any other text a file
// that is appended to (created with 0640). False, with errno set, when the
// file cannot be opened.
bool audit_open(const std::string& target);
// Whether syslog takes messages on this machine; why not in *why.
bool syslog_reachable(std::string* why);
// Opens the audit file anew after a rotation; true when there is none.
bool audit_reopen();
void audit_close();

// Writes one line (with a time in front when it goes to a file).
void audit(const audit_line& line);

#endif
