// The command line of tamseld.
#ifndef TAMSEL_SERVER_OPTIONS_H
#define TAMSEL_SERVER_OPTIONS_H

#include <netinet/in.h>
#include <stdio.h>
#include <stdint.h>

#include <string>

#include "dead_peers.h"
#include "tls_context.h"

// The build chooses the settings file; packages put it under /etc.
#ifndef TAMSEL_SETTINGS_PATH
#define TAMSEL_SETTINGS_PATH "/boot/home/config/settings/tamsel/tamsel.conf"
#endif
#define TAMSEL_DEFAULT_CONFIG TAMSEL_SETTINGS_PATH

constexpr uint16_t kDefaultPort = 4989;
constexpr int32_t kDefaultLoginGrace = 30;  // seconds
constexpr int32_t kDefaultMaxPendingLogins = 256;
constexpr int32_t kDefaultMaxPendingPerAddress = 16;
// The default of --max-connections is a quarter of the open-file limit (a
// connection may hold its socket, an open file and a listed folder), at most
// this many.
constexpr int32_t kDefaultMaxConnectionsCap = 4096;

// Exit status of a command line that cannot be understood.
constexpr int kUsageExitCode = 2;

enum class server_mode {
	listener,  // accept connections on TCP
	inetd,  // serve one connection on standard input and output
	hash_password,  // print the stored form of a password and end
	check,  // check the settings file, report, and end
	fingerprint,  // print the TLS certificate's fingerprint and end
	help,
	version,
};

struct server_options {
	server_mode mode = server_mode::listener;
	std::string config_path = TAMSEL_DEFAULT_CONFIG;
	uint16_t port = kDefaultPort;  // the plain port
	bool plain_port_off = false;  // --plain-port none
	// Empty: every IPv4 and IPv6 address; otherwise one IPv4 or IPv6
	// address ("::" is every IPv6 address only).
	std::string address;
	// With both, connections on the TLS port begin with a TLS handshake.
	std::string tls_certificate;
	std::string tls_key;
	uint16_t tls_port = kDefaultTlsPort;
	// The plain port refuses logins that carry a password.
	bool plain_guests_only = false;
	// Seconds a connection has to complete its login.
	int32_t login_grace = kDefaultLoginGrace;
	// Connections still in their login; beyond them a new one is closed
	// before its greeting.
	int32_t max_pending_logins = kDefaultMaxPendingLogins;
	// Of those, from one address; beyond them the one of that address that
	// has waited longest is closed.
	int32_t max_pending_per_address = kDefaultMaxPendingPerAddress;
	connection_timeouts timeouts;
	// All connections at once; 0: derived from the descriptor limit.
	int32_t max_connections = 0;
	// Where the audit trail goes: empty for syslog, "none" for nowhere,
	// otherwise a file.
	std::string audit_log;
};

constexpr char kAuditLogNone[] = "none";

// True when connections are served through TLS.
inline bool
tls_enabled(const server_options& options)
{
	return !options.tls_certificate.empty();
}

// Fills *options from argv. False, with the reason in *error, when a word
// that begins with "-" is no known option, or an option's value is missing
// or malformed. Only the first argument selects the single-connection mode,
// and only when it is exactly "inetd"; other words are ignored.
bool parse_options(int argc, char** argv, server_options* options,
	std::string* error);

void print_usage(FILE* out);

#endif
