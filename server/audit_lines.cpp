/*
 * Builds each audit line as a syslog priority and a finished text, without writing anything. Login
 * and TLS handshake results carry the authorisation facility, server and connection events the
 * daemon one. User names, share names and the TLS failure reason pass through audit_quote. The
 * peer text, the listeners and the closing reason are inserted as given, so callers must pass text
 * that is already fit for a line, such as audit_peer_text makes.
 */
#include "audit_lines.h"

#include <arpa/inet.h>
#include <inttypes.h>
#include <netinet/in.h>
#include <stdio.h>
#include <syslog.h>
#include <time.h>

namespace {

constexpr int kLoginAccepted = LOG_AUTH | LOG_INFO;
constexpr int kLoginRefused = LOG_AUTH | LOG_NOTICE;
constexpr int kServerEvent = LOG_DAEMON | LOG_INFO;
constexpr int kServerWarning = LOG_DAEMON | LOG_NOTICE;

const char*
refusal_text(login_refusal reason)
{
	switch (reason) {
	case login_refusal::unknown_share:
		return "unknown share";
	case login_refusal::bad_user_or_password:
		return "unknown user or wrong password";
	case login_refusal::user_not_allowed:
		return "user not allowed on the share";
	case login_refusal::malformed:
		return "malformed login";
	case login_refusal::no_request:
		return "no login request";
	case login_refusal::password_in_clear:
		return "a password on the plain port, which admits guests only";
	}
	return "refused";
}

// Each part ends in a space so that the peer text can follow directly. A null part is left out,
// while an empty name still shows as a pair of quotes.
std::string
who_text(const char* user, const char* share)
{
	std::string text;
	if (user != nullptr)
		text += "user " + audit_quote(user) + " ";
	if (share != nullptr)
		text += "share " + audit_quote(share) + " ";
	return text;
}

}  // namespace

std::string
audit_address_text(const sockaddr* address, socklen_t length)
{
	char name[INET6_ADDRSTRLEN] = "";
	unsigned port = 0;
	// The family alone is not enough: the length must cover the whole structure before it is read
	// through the cast pointer. The port is in network byte order, hence ntohs.
	if (address != nullptr && address->sa_family == AF_INET
		&& length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
		const auto* in = reinterpret_cast<const sockaddr_in*>(address);
		inet_ntop(AF_INET, &in->sin_addr, name, sizeof(name));
		port = ntohs(in->sin_port);
	} else if (address != nullptr && address->sa_family == AF_INET6
		&& length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
		const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
		inet_ntop(AF_INET6, &in6->sin6_addr, name, sizeof(name));
		port = ntohs(in6->sin6_port);
	} else {
		return "";
	}
	return std::string(name) + " port " + std::to_string(port);
}

std::string
audit_peer_text(const sockaddr* address, socklen_t length)
{
	const std::string text = audit_address_text(address, length);
	return text.empty() ? "from standard input" : "from " + text;
}

std::string
audit_quote(std::string_view text)
{
	static const char kHex[] = "0123456789abcdef";
	std::string out = "\"";
	for (const char c : text) {
		// Unsigned, because a plain char may be negative: 0xC3 would then compare below 0x20 and
		// be escaped, with a negative index into kHex. As it is, bytes from 0x80 up pass
		// unchanged, so UTF-8 names stay readable.
		const unsigned char byte = static_cast<unsigned char>(c);
		if (c == '"' || c == '\\') {
			out += '\\';
			out += c;
		} else if (byte < 0x20 || byte == 0x7f) {
			// Two digits, high half first: a newline, byte 0x0a, becomes \x0a and cannot start a
			// second line.
			out += "\\x";
			out += kHex[byte >> 4];
			out += kHex[byte & 0xf];
		} else {
			out += c;
		}
	}
	out += '"';
	return out;
}

audit_line
audit_start_line(std::string_view listeners, std::string_view shareNames)
{
	return {kServerEvent,
		"server started: listening on " + std::string(listeners) + ", shares "
			+ audit_quote(shareNames)};
}

audit_line
audit_stop_line()
{
	return {kServerEvent, "server stopped"};
}

audit_line
audit_accepted_line(std::string_view peer, const char* user,
	std::string_view share)
{
	const std::string who = user != nullptr ? "user " + audit_quote(user)
											: std::string("guest");
	return {kLoginAccepted,
		"login accepted: " + who + " share " + audit_quote(share) + " "
			+ std::string(peer)};
}

audit_line
audit_refused_line(std::string_view peer, const char* user, const char* share,
	login_refusal reason)
{
	return {kLoginRefused,
		"login refused: " + who_text(user, share) + std::string(peer) + ": "
			+ refusal_text(reason)};
}

audit_line
audit_tls_failed_line(std::string_view peer, std::string_view reason)
{
	return {kLoginRefused,
		"TLS handshake failed: " + std::string(peer) + ": "
			+ audit_quote(reason)};
}

audit_line
audit_turned_away_line(std::string_view peer, turned_away)
{
	return {kServerWarning,
		"connection turned away: " + std::string(peer)
			+ ": too many connections"};
}

audit_line
audit_cut_off_line(std::string_view peer, bool forAddress)
{
	return {kServerWarning,
		"connection closed to admit another: " + std::string(peer)
			+ (forAddress ? ": waited longest of its address's connections"
							" logging in"
						  : ": waited longest of the connections logging in")};
}

audit_line
audit_end_line(std::string_view peer, double seconds, uint64_t bytesSent,
	std::string_view why)
{
	char figures[80];
	// For 2.5 seconds and 1024 bytes this gives " after 2.500 s, 1024 bytes sent"; longer figures
	// are cut at the buffer's end.
	snprintf(figures, sizeof(figures), " after %.3f s, %" PRIu64 " bytes sent",
		seconds, bytesSent);
	std::string text = "connection closed: " + std::string(peer) + figures;
	if (!why.empty())
		text += ": " + std::string(why);
	return {kServerEvent, text};
}

std::string
audit_time_text(int64_t unixMilliseconds)
{
	// strftime knows no milliseconds, so they are split off and appended: 1500 gives second 1 and
	// remainder 500, hence 1970-01-01T00:00:01.500Z. gmtime_r yields UTC, as the Z says, and fills
	// a local structure, so threads do not share a result.
	const time_t seconds = static_cast<time_t>(unixMilliseconds / 1000);
	tm parts{};
	gmtime_r(&seconds, &parts);
	char text[40];
	const size_t length = strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S",
		&parts);
	snprintf(text + length, sizeof(text) - length, ".%03dZ",
		static_cast<int>(unixMilliseconds % 1000));
	return text;
}
