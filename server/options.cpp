#include "options.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>

namespace {

bool
parse_port(const char* text, uint16_t* port)
{
	if (text == nullptr || text[0] < '0' || text[0] > '9')
		return false;
	char* end = nullptr;
	errno = 0;
	const unsigned long value = strtoul(text, &end, 10);
	if (errno != 0 || *end != '\0' || value == 0 || value > 65535)
		return false;
	*port = static_cast<uint16_t>(value);
	return true;
}

bool
parse_address(const char* text, in_addr_t* address)
{
	in_addr parsed{};
	if (text == nullptr || inet_pton(AF_INET, text, &parsed) != 1)
		return false;
	*address = parsed.s_addr;
	return true;
}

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
	int32_t* (*field)(server_options*);
};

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
	const size_t equal = word.find('=');
	*hasValue = equal != std::string_view::npos;
	*name = word.substr(0, equal);
	*value = *hasValue ? word.substr(equal + 1) : std::string_view();
}

server_mode
single_run_mode(std::string_view name)
{
	if (name == "--version")
		return server_mode::version;
	if (name == "--check")
		return server_mode::check;
	return server_mode::hash_password;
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
		if (word.empty() || word[0] != '-')
			continue;
		if (word == "-h") {
			options->mode = server_mode::help;
			continue;
		}

		std::string_view name;
		std::string_view inlineValue;
		bool hasValue = false;
		split_option(word, &name, &inlineValue, &hasValue);

		if (name == "--help" || name == "--version" || name == "--hash-password"
			|| name == "--check") {
			if (hasValue) {
				*error = "option " + std::string(name) + " takes no value";
				return false;
			}
			if (name == "--help")
				options->mode = server_mode::help;
			else if (options->mode != server_mode::help)
				options->mode = single_run_mode(name);
			continue;
		}

		const count_option* count = find_count_option(name);
		if (name != "--config" && name != "--port" && name != "--address"
			&& name != "--audit-log" && count == nullptr) {
			*error = "unknown option " + std::string(name);
			return false;
		}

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
			if (value.empty()) {
				*error = "option --audit-log needs a file name or none";
				return false;
			}
			options->audit_log = value;
		} else if (name == "--port") {
			if (!parse_port(value.c_str(), &options->port)) {
				*error = "invalid port \"" + value + "\" (1 to 65535)";
				return false;
			}
		} else if (!parse_address(value.c_str(), &options->address)) {
			*error = "invalid IPv4 address \"" + value + "\"";
			return false;
		}
	}
	return true;
}

void
print_usage(FILE* out)
{
	fprintf(out,
		"Usage: tamseld [inetd] [--config FILE] [--port N] [--address IPV4]\n"
		"               [--audit-log FILE|none] [--login-grace SECONDS]\n"
		"               [--max-pending-logins N] [--max-pending-per-address N]\n"
		"               [--max-connections N] [--keepalive SECONDS]\n"
		"               [--idle-timeout SECONDS]\n"
		"       tamseld --check [--config FILE]\n"
		"       tamseld --hash-password\n"
		"       tamseld -h | --help | --version\n"
		"\n"
		"Shares folders read-only over the network.\n"
		"\n"
		"  inetd            serve one connection on standard input and output\n"
		"                   (as the first argument, exactly)\n"
		"  --config FILE    settings file (default %s)\n"
		"  --port N         TCP port to listen on (default %u)\n"
		"  --address IPV4   listen on this local address only (default: all;\n"
		"                   both are ignored for sockets handed over by systemd)\n"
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
		"  --check          check the settings file, print what would be\n"
		"                   served and every problem, and end (exit 0: fine,\n"
		"                   1: the server would not start or a share is\n"
		"                   unusable)\n"
		"  --hash-password  read a password (without echo on a terminal, or\n"
		"                   one line of standard input) and print its stored\n"
		"                   form, quoted, for the settings file's password\n"
		"                   section\n"
		"  -h, --help       show this help\n"
		"  --version        show the version\n",
		TAMSEL_DEFAULT_CONFIG, static_cast<unsigned>(kDefaultPort),
		kDefaultLoginGrace, kDefaultMaxPendingLogins,
		kDefaultMaxPendingPerAddress, kDefaultMaxConnectionsCap,
		kDefaultKeepalive);
}
