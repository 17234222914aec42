// The lines of the audit trail and the syslog priority of each: logins go
// to the authorisation facility, everything else to the daemon facility.
// Texts that a peer chose are quoted and escaped, so that a line can never
// be made to read as another one.
#ifndef TAMSEL_SERVER_AUDIT_LINES_H
#define TAMSEL_SERVER_AUDIT_LINES_H

#include <stdint.h>
#include <sys/socket.h>

#include <string>
#include <string_view>

// Why a login was refused.
enum class login_refusal {
	unknown_share,
	bad_user_or_password,  // unknown user or wrong password: never told apart
	user_not_allowed,  // a known user with the right password, not listed
	malformed,  // not a login request, or not user@password@share
	no_request,  // the stream ended or failed before a login
	password_in_clear,  // a password on a plain port that admits guests only
};

// Why a connection was closed before its greeting.
enum class turned_away {
	too_many_connections,  // the bound on all connections
};

struct audit_line {
	int priority = 0;  // facility | level, as syslog(3) takes it
	std::string text;
};

// "192.0.2.7 port 40312"; empty for an address that is not IPv4 or IPv6.
std::string audit_address_text(const sockaddr* address, socklen_t length);
// "from 192.0.2.7 port 40312"; "from standard input" when the peer is no
// network socket.
std::string audit_peer_text(const sockaddr* address, socklen_t length);

// A peer's text for a line: between double quotes, with a quote or a
// backslash escaped by a backslash and control bytes as \xNN.
std::string audit_quote(std::string_view text);

audit_line audit_start_line(std::string_view listeners,
	std::string_view shareNames);
audit_line audit_stop_line();
// A null user is a guest.
audit_line audit_accepted_line(std::string_view peer, const char* user,
	std::string_view share);
// User and share are null when the login text did not name them.
audit_line audit_refused_line(std::string_view peer, const char* user,
	const char* share, login_refusal reason);
// The TLS handshake of a connection on the TLS port failed.
audit_line audit_tls_failed_line(std::string_view peer,
	std::string_view reason);
audit_line audit_turned_away_line(std::string_view peer, turned_away reason);
// A connection still in its login, closed to admit a new one; forAddress:
// for the bound on its own address (else on all).
audit_line audit_cut_off_line(std::string_view peer, bool forAddress);
// why: what ended the connection, when more than the peer's close.
audit_line audit_end_line(std::string_view peer, double seconds,
	uint64_t bytesSent, std::string_view why = {});

// "2026-05-04T10:11:12.345Z": the time of a line in the audit file.
std::string audit_time_text(int64_t unixMilliseconds);

#endif
