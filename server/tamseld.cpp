// tamseld: shares folders read-only over TCP, one thread per connection, or
// one connection on standard input and output under a super-server.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "PayloadCompression.h"
#include "audit.h"
#include "check_command.h"
#include "client.h"
#include "connection_limits.h"
#include "global.h"
#include "hash_password.h"
#include "listener.h"
#include "log.h"
#include "login_cache.h"
#include "login_watch.h"
#include "options.h"
#include "tls_fingerprint.h"
#include "tls_server.h"

namespace {

constexpr char kVersion[] = "tamseld " TAMSEL_VERSION;

int
serve_standard_streams(const connection_timeouts& timeouts)
{
	TClient client(-1, nullptr, &config);
	// Standard input is usually the super-server's socket; anything else
	// cannot be cut off and simply waits.
	set_keepalive(STDIN_FILENO, timeouts.keepalive);
	client.SetIdleTimeout(timeouts.idle);
	client.SetLoginTicket(gLoginWatch->Enter(STDIN_FILENO, 0, "").ticket);
	client.run();
	return 0;
}

// A super-server may hand the connection over as standard error too; then
// anything written there would reach the client in front of the greeting.
bool
stderr_is_the_connection(const server_options& options)
{
	struct stat err {};
	struct stat in {};
	return options.mode == server_mode::inetd && fstat(STDERR_FILENO, &err) == 0
		&& fstat(STDIN_FILENO, &in) == 0 && err.st_dev == in.st_dev
		&& err.st_ino == in.st_ino;
}

// The fingerprint clients see, as `ssh-keygen -l` shows host keys.
int
print_fingerprint(const server_options& options)
{
	std::string error;
	const x509_ptr certificate = read_certificate(options.tls_certificate,
		&error);
	if (!certificate) {
		fprintf(stderr, "tamseld: %s\n", error.c_str());
		return 1;
	}
	printf("%s\n", certificate_fingerprint(certificate.get()).c_str());
	return 0;
}

// What --check says of the TLS files: their fingerprint, and every problem
// on standard error. 1 when the server would not start with them.
int
report_tls_files(const server_options& options)
{
	const tls_files_report report = check_tls_files(options.tls_certificate,
		options.tls_key);
	if (!report.fingerprint.empty())
		printf("tls: certificate %s, %s, valid until %s\n",
			options.tls_certificate.c_str(), report.fingerprint.c_str(),
			report.valid_until.c_str());
	for (const std::string& problem : report.problems)
		fprintf(stderr, "tamseld: %s\n", problem.c_str());
	return report.fatal ? 1 : 0;
}

// Where the listener would listen: "listening: ::1 port 4989 (guests
// only)", a line for each port.
std::string
listeners_summary(const server_options& options)
{
	const std::string where = (options.address.empty() ? std::string(
								   "every IPv4 and IPv6 address")
													   : options.address)
		+ " port ";
	std::string text;
	if (!options.plain_port_off)
		text += "listening: " + where + std::to_string(options.port)
			+ (options.plain_guests_only ? " (guests only)" : "") + "\n";
	if (tls_enabled(options))
		text += "listening: " + where + std::to_string(options.tls_port)
			+ " (TLS)\n";
	return text;
}

int
check_all(const server_options& options)
{
	const int code = check_command(options.config_path, &config,
		listeners_summary(options));
	if (!tls_enabled(options))
		return code;
	return std::max(code, report_tls_files(options));
}

// The TLS side, or null without TLS; false when it was asked for and cannot
// be had.
bool
load_tls(const server_options& options, std::unique_ptr<TTlsServer>* tls)
{
	if (!tls_enabled(options))
		return true;
	const tls_files_report report = check_tls_files(options.tls_certificate,
		options.tls_key);
	// An expired certificate still protects the wire; a client that pins it
	// goes on working.
	for (const std::string& problem : report.problems)
		fprintf(stderr, "tamseld: %s\n", problem.c_str());
	std::string error;
	*tls = TTlsServer::Load(options.tls_certificate, options.tls_key, &error);
	if (*tls == nullptr) {
		fprintf(stderr, "tamseld: %s\n", error.c_str());
		return false;
	}
	return true;
}

int
run_server(const server_options& options)
{
	const bool loaded = config.Load(options.config_path.c_str()) == 0;
	if (!loaded)
		fprintf(stderr, "%s\n", config.message.String());
	// A warning never stops the server; a file that does not load does.
	if (!loaded || !stderr_is_the_connection(options))
		report_settings_problems(options.config_path, loaded);
	if (!loaded) {
		// Without --config the reader may not know which file was meant.
		if (options.config_path == TAMSEL_DEFAULT_CONFIG
			&& access(options.config_path.c_str(), F_OK) != 0) {
			fprintf(stderr,
				"tamseld: no settings file at %s (give one with "
				"--config FILE)\n",
				options.config_path.c_str());
		}
		return -1;
	}
	if (init_compression() != B_OK) {
		fprintf(stderr, "lzo_init() failed.\n");
		return -1;
	}
	// Made before any connection; it lives as long as the process.
	std::unique_ptr<TTlsServer> tls;
	if (options.mode == server_mode::listener && !load_tls(options, &tls))
		return -1;
	if (!audit_open(options.audit_log)) {
		fprintf(stderr, "tamseld: %s: cannot open the audit log. %s\n",
			options.audit_log.c_str(), strerror(errno));
		return -1;
	}
	std::string why;
	if (options.audit_log.empty() && !stderr_is_the_connection(options)
		&& !syslog_reachable(&why)) {
		fprintf(stderr,
			"tamseld: warning: syslog cannot be reached (%s): the audit "
			"trail is lost; name a file with --audit-log FILE\n",
			why.c_str());
	}
	LOG.Open(config.logfile.String());
	login_cache_prepare();

	const rlim_t descriptors = raise_descriptor_limit();
	const int32_t maxConnections = options.max_connections > 0
		? options.max_connections
		: default_max_connections(descriptors);
	// Made before any connection; it lives as long as the process.
	gLoginWatch = new TLoginWatch(std::chrono::seconds(options.login_grace),
		options.max_pending_logins, options.max_pending_per_address);

	if (options.mode == server_mode::inetd) {
		const int code = serve_standard_streams(options.timeouts);
		LOG.Close();
		audit_close();
		return code;
	}

	listener_settings settings;
	settings.address = options.address;
	settings.plain_port = options.plain_port_off ? 0 : options.port;
	settings.tls_port = tls != nullptr ? options.tls_port : 0;
	settings.tls = tls != nullptr ? tls->Context() : nullptr;
	settings.plain_guests_only = options.plain_guests_only;
	settings.max_connections = maxConnections;
	settings.timeouts = options.timeouts;
	const int code = start_server(settings);
	LOG.Close();
	// Connection threads are not waited for and may still be reading the
	// settings: end the process without running the destructors of the
	// objects that they use.
	// (Only the standard streams are flushed: connection threads hold the
	// locks of their own streams while they wait for input.)
	fflush(stdout);
	fflush(stderr);
	_exit(code);
}

}  // namespace

int
main(int argc, char** argv)
{
	// A peer that goes away in the middle of a reply must not end the server.
	signal(SIGPIPE, SIG_IGN);

	server_options options;
	std::string error;
	if (!parse_options(argc, argv, &options, &error)) {
		fprintf(stderr, "tamseld: %s\n", error.c_str());
		print_usage(stderr);
		return kUsageExitCode;
	}

	switch (options.mode) {
	case server_mode::help:
		print_usage(stdout);
		return 0;
	case server_mode::version:
		printf("%s\n", kVersion);
		return 0;
	case server_mode::hash_password:
		return hash_password_command();
	case server_mode::check:
		return check_all(options);
	case server_mode::fingerprint:
		return print_fingerprint(options);
	case server_mode::listener:
	case server_mode::inetd:
		break;
	}
	return run_server(options);
}
