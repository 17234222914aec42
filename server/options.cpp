/*
 * Turns the argument vector into a server_options and checks that the chosen options work
 * together. parse_options walks the words once and takes an option's value from after "=" or from
 * the next word. It then stores the value through the kCountOptions table, in place for the two
 * plain strings, or in apply_transport_option. Rules that span several options wait for
 * check_transport after the loop, so options may come in any order. A failure leaves its reason in
 * *error and returns false, with *options possibly filled in part.
 */
#include "options.h"

#include "tls_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>

namespace {

// The first character must be a digit because strtoul itself skips blanks and accepts a sign: "
// 80" and "+80" are refused here, and "-1" would otherwise come back as a huge wrapped number.
// *port is written only on success.
bool
parse_port(const char* text, uint16_t* port)
{
	if (text == nullptr || text[0] < '0' || text[0] > '9')
		return false;
	char* end = nullptr;
	// strtoul reports overflow through errno but never clears it, so a value left by an earlier
	// call would look like a failure.
	errno = 0;
	const unsigned long value = strtoul(text, &end, 10);
	// A leftover character refuses "80x". The upper bound makes the cast to 16 bits below
	// lossless.
	if (errno != 0 || *end != '\0' || value == 0 || value > 65535)
		return false;
	*port = static_cast<uint16_t>(value);
	return true;
}

// Only numeric addresses pass; a host name or an empty string does not. in6_addr is large enough
// for the result of either family, and the parsed bytes are dropped since only the verdict counts.
bool
is_address(const std::string& text)
{
	in6_addr parsed{};
	return inet_pton(AF_INET, text.c_str(), &parsed) == 1
		|| inet_pton(AF_INET6, text.c_str(), &parsed) == 1;
}

// Works like parse_port, but with inclusive bounds from the caller. Both bounds must be zero or
// more, since they are compared as unsigned long: a negative minimum would become huge and refuse
// everything. A limit within int32_t also keeps the final cast lossless.
bool
parse_count(const char* text, int32_t minimum, int32_t limit, int32_t* count)
{
	if (text == nullptr || text[0] < '0' || text[0] > '9')
		return false;
	char* end = nullptr;
	errno = 0;
	const unsigned long value = strtoul(text, &end, 10);
	if (errno != 0 || *end != '\0'
		|| value < static_cast<unsigned long>(minimum)
		|| value > static_cast<unsigned long>(limit)) {
		return false;
	}
	*count = static_cast<int32_t>(value);
	return true;
}

// The options that take a number of seconds or connections.
struct count_option {
	const char* name;
	int32_t minimum;
	int32_t limit;
	// Gives the address of the field to fill. A function is used rather than a member pointer
	// because some fields lie inside the nested timeouts; lambdas without captures convert to this
	// type.
	int32_t* (*field)(server_options*);
};

// A minimum of 0 lets the two timeouts be switched off. --max-connections starts at 1 because 0 in
// its field means that the number is derived from the descriptor limit. The parser needs no more
// than a row here for a new count, but print_usage has its own text.
constexpr count_option kCountOptions[] = {
	{"--login-grace", 1, 86400,
		[](server_options* o) { return &o->login_grace; }},
	{"--max-pending-logins", 1, 1000000,
		[](server_options* o) { return &o->max_pending_logins; }},
	{"--max-pending-per-address", 1, 1000000,
		[](server_options* o) { return &o->max_pending_per_address; }},
	{"--max-connections", 1, 1000000,
		[](server_options* o) { return &o->max_connections; }},
	{"--keepalive", 0, 65534,
		[](server_options* o) { return &o->timeouts.keepalive; }},
	{"--idle-timeout", 0, 604800,
		[](server_options* o) { return &o->timeouts.idle; }},
};

// The result points into the constant table, so it stays valid and is not to be freed; null means
// that the name is no count option.
const count_option*
find_count_option(std::string_view name)
{
	for (const count_option& option : kCountOptions) {
		if (name == option.name)
			return &option;
	}
	return nullptr;
}

// Splits "--name=value" into name and value; a plain "--name" has none.
void
split_option(std::string_view word, std::string_view* name,
	std::string_view* value, bool* hasValue)
{
	// Only the first "=" splits: "--config=a=b" gives the value "a=b". Without one, find returns
	// npos and substr takes the whole word. "--config=" does have a value, an empty one, so the
	// next word is not consumed for it. The views point into the caller's word.
	const size_t equal = word.find('=');
	*hasValue = equal != std::string_view::npos;
	*name = word.substr(0, equal);
	*value = *hasValue ? word.substr(equal + 1) : std::string_view();
}

// The last return stands for --hash-password without testing for it, so the caller must pass only
// names it has already recognised. A new single-run option needs its own test here, or it would
// run as --hash-password.
server_mode
single_run_mode(std::string_view name)
{
	if (name == "--version")
		return server_mode::version;
	if (name == "--check")
		return server_mode::check;
	if (name == "--fingerprint")
		return server_mode::fingerprint;
	return server_mode::hash_password;
}

// Lists the options with a value that are not in kCountOptions. Each name needs a branch in
// parse_options or apply_transport_option: one without it would reach the latter's last branch,
// which stores any name other than --tls-key as the certificate.
bool
takes_value(std::string_view name)
{
	for (const char* option :
		{"--config", "--port", "--address", "--audit-log", "--tls-certificate",
			"--tls-key", "--tls-port", "--plain-port", "--plain-logins"}) {
		if (name == option)
			return true;
	}
	return false;
}

// Returns false so that a caller can set the message and fail in one statement.
bool
invalid_port(const std::string& value, std::string* error)
{
	*error = "invalid port \"" + value + "\" (1 to 65535)";
	return false;
}

// The options of the ports, their addresses and TLS.
bool
apply_transport_option(std::string_view name, const std::string& value,
	server_options* options, std::string* error)
{
	// Both names set the same field, so the later one wins. "none" is accepted for --plain-port
	// only and skips parse_port, which leaves the port number as it was.
	if (name == "--port" || name == "--plain-port") {
		const bool none = name == "--plain-port" && value == "none";
		if (!none && !parse_port(value.c_str(), &options->port))
			return invalid_port(value, error);
		// A number after an earlier "--plain-port none" turns the plain port on again; --port does
		// not touch this switch.
		if (name == "--plain-port")
			options->plain_port_off = none;
	} else if (name == "--tls-port") {
		if (!parse_port(value.c_str(), &options->tls_port))
			return invalid_port(value, error);
	} else if (name == "--address") {
		if (!is_address(value)) {
			*error = "invalid IPv4 or IPv6 address \"" + value + "\"";
			return false;
		}
		options->address = value;
	} else if (name == "--plain-logins") {
		if (value != "guests" && value != "all") {
			*error = "invalid value \"" + value
				+ "\" for --plain-logins (guests or all)";
			return false;
		}
		options->plain_guests_only = value == "guests";
	} else if (value.empty()) {
		*error = "option " + std::string(name) + " needs a file name";
		return false;
	} else {
		(name == "--tls-key" ? options->tls_key
							 : options->tls_certificate) = value;
	}
	return true;
}

// The certificate and its key come together, and something must listen.
bool
check_transport(server_options* options, std::string* error)
{
	// A fingerprint needs no key, so the pair rule below is skipped. The default certificate is
	// filled in only here because a certificate that is set is what tls_enabled takes as TLS being
	// on.
	if (options->mode == server_mode::fingerprint) {
		if (options->tls_certificate.empty())
			options->tls_certificate = kDefaultTlsCertificate;
		return true;
	}
	// True when exactly one of the two is empty. Past this point tls_enabled may look at the
	// certificate alone, since the key is then set or missing with it.
	if (options->tls_certificate.empty() != options->tls_key.empty()) {
		*error = "--tls-certificate and --tls-key go together";
		return false;
	}
	if (options->mode == server_mode::inetd && tls_enabled(*options)) {
		*error = "--tls-certificate does not go with inetd: the connection a "
				 "super-server hands over is served plainly";
		return false;
	}
	// The remaining rules are about opening ports, which only the listener mode does.
	if (options->mode != server_mode::listener)
		return true;
	if (options->plain_port_off && !tls_enabled(*options)) {
		*error = "--plain-port none leaves nothing to listen on without "
				 "--tls-certificate and --tls-key";
		return false;
	}
	// With a certificate and key, "--port 5000 --tls-port 5000" is refused, while equal numbers do
	// no harm once the plain port is off.
	if (tls_enabled(*options) && !options->plain_port_off
		&& options->port == options->tls_port) {
		*error = "the plain port and the TLS port must differ";
		return false;
	}
	return true;
}

}  // namespace

bool
parse_options(int argc, char** argv, server_options* options,
	std::string* error)
{
	int index = 1;
	if (argc > 1 && strcmp(argv[1], "inetd") == 0) {
		options->mode = server_mode::inetd;
		index = 2;
	}

	for (; index < argc; index++) {
		const std::string_view word = argv[index];
		// A value in a word of its own never gets here, because the option before it has consumed
		// it. A lone "-" is not skipped and ends as an unknown option.
		if (word.empty() || word[0] != '-')
			continue;
		// Parsing goes on after a request for help, so a bad option further on still fails.
		if (word == "-h") {
			options->mode = server_mode::help;
			continue;
		}

		std::string_view name;
		std::string_view inlineValue;
		bool hasValue = false;
		split_option(word, &name, &inlineValue, &hasValue);

		if (name == "--help" || name == "--version" || name == "--hash-password"
			|| name == "--check" || name == "--fingerprint") {
			if (hasValue) {
				*error = "option " + std::string(name) + " takes no value";
				return false;
			}
			// Help wins wherever it stands. Among the other modes the last one wins: "inetd
			// --check" ends as check.
			if (name == "--help")
				options->mode = server_mode::help;
			else if (options->mode != server_mode::help)
				options->mode = single_run_mode(name);
			continue;
		}

		const count_option* count = find_count_option(name);
		// Unknown names are refused before a value is looked for, so the message names the option
		// rather than a missing value.
		if (!takes_value(name) && count == nullptr) {
			*error = "unknown option " + std::string(name);
			return false;
		}

		// The next word is taken as it stands, even with a leading "-": "--idle-timeout -5" is
		// reported as an invalid value, not as an unknown option. The copy also gives the parsers
		// below a terminated string, which a string_view does not promise.
		std::string value;
		if (hasValue)
			value = inlineValue;
		else if (index + 1 < argc)
			value = argv[++index];
		else {
			*error = "option " + std::string(name) + " needs a value";
			return false;
		}

		if (count != nullptr) {
			if (!parse_count(value.c_str(), count->minimum, count->limit,
					count->field(options))) {
				*error = "invalid value \"" + value + "\" for "
					+ std::string(name) + " (" + std::to_string(count->minimum)
					+ " to " + std::to_string(count->limit) + ")";
				return false;
			}
		} else if (name == "--config") {
			if (value.empty()) {
				*error = "option --config needs a file name";
				return false;
			}
			options->config_path = value;
		} else if (name == "--audit-log") {
			// An empty audit_log already means syslog, so an empty value cannot stand for a file
			// here.
			if (value.empty()) {
				*error = "option --audit-log needs a file name or none";
				return false;
			}
			options->audit_log = value;
		} else if (!apply_transport_option(name, value, options, error)) {
			return false;
		}
	}
	return check_transport(options, error);
}

// The arguments after the text must keep the order and types of its placeholders, from the
// settings file to the certificate; a default added in the middle needs its argument at the same
// place. The caller picks the stream: standard output for help, standard error after a bad command
// line.
void
print_usage(FILE* out)
{
	fprintf(out,
		"Usage: tamseld [inetd] [--config FILE] [--port N] [--address ADDRESS]\n"
		"               [--tls-certificate FILE --tls-key FILE] [--tls-port N]\n"
		"               [--plain-port N|none] [--plain-logins guests|all]\n"
		"               [--audit-log FILE|none] [--login-grace SECONDS]\n"
		"               [--max-pending-logins N] [--max-pending-per-address N]\n"
		"               [--max-connections N] [--keepalive SECONDS]\n"
		"               [--idle-timeout SECONDS]\n"
		"       tamseld --check [--config FILE] [--tls-certificate FILE\n"
		"               --tls-key FILE]\n"
		"       tamseld --fingerprint [--tls-certificate FILE]\n"
		"       tamseld --hash-password\n"
		"       tamseld -h | --help | --version\n"
		"\n"
		"Shares folders read-only over the network.\n"
		"\n"
		"  inetd            serve one connection on standard input and output\n"
		"                   (as the first argument, exactly)\n"
		"  --config FILE    settings file (default %s)\n"
		"  --port N, --plain-port N\n"
		"                   TCP port of the plain protocol (default %u);\n"
		"                   --plain-port none: no plain port\n"
		"  --address ADDRESS\n"
		"                   listen on this local IPv4 or IPv6 address only\n"
		"                   (default: every IPv4 and IPv6 address; :: is\n"
		"                   every IPv6 one; ports and addresses are ignored\n"
		"                   for sockets handed over by systemd)\n"
		"  --tls-certificate FILE, --tls-key FILE\n"
		"                   PEM certificate and key: listen on the TLS port\n"
		"                   too, where connections begin with a TLS 1.3\n"
		"                   handshake\n"
		"  --tls-port N     TCP port of TLS connections (default %u)\n"
		"  --plain-logins guests|all\n"
		"                   guests: the plain port refuses every login that\n"
		"                   carries a password (default all)\n"
		"  --audit-log FILE write the audit trail (logins, connections, start\n"
		"                   and stop) to FILE instead of syslog; none: nowhere\n"
		"  --login-grace SECONDS\n"
		"                   close a connection that has not logged in within\n"
		"                   this time (default %d)\n"
		"  --max-pending-logins N\n"
		"                   connections still logging in at once; beyond them\n"
		"                   the one that has waited longest is closed to admit\n"
		"                   a new one (default %d)\n"
		"  --max-pending-per-address N\n"
		"                   the same bound for the connections of one address,\n"
		"                   for those that have waited a second (default %d)\n"
		"  --max-connections N\n"
		"                   connections at once; a further one is closed\n"
		"                   before its greeting (default: a quarter of the\n"
		"                   open-file limit, at most %d)\n"
		"  --keepalive SECONDS\n"
		"                   close a connection whose peer stopped answering\n"
		"                   within about this time (default %d; 0: never)\n"
		"  --idle-timeout SECONDS\n"
		"                   close a logged-in connection that has sent no\n"
		"                   request for this time (default 0: never)\n"
		"  --check          check the settings file (and the TLS files given),\n"
		"                   print what would be served and every problem,\n"
		"                   and end (exit 0: fine, 1: the server would not\n"
		"                   start or a share is unusable)\n"
		"  --fingerprint    print the SHA-256 fingerprint of the certificate\n"
		"                   (default %s) as clients show it, and end\n"
		"  --hash-password  read a password (without echo on a terminal, or\n"
		"                   one line of standard input) and print its stored\n"
		"                   form, quoted, for the settings file's password\n"
		"                   section\n"
		"  -h, --help       show this help\n"
		"  --version        show the version\n",
		TAMSEL_DEFAULT_CONFIG, static_cast<unsigned>(kDefaultPort),
		static_cast<unsigned>(kDefaultTlsPort), kDefaultLoginGrace,
		kDefaultMaxPendingLogins, kDefaultMaxPendingPerAddress,
		kDefaultMaxConnectionsCap, kDefaultKeepalive, kDefaultTlsCertificate);
}
