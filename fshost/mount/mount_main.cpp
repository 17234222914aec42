// tamsel-mount: mounts one share of a tamsel server as a read-only volume
// through FUSE, with the file-system add-on doing all the talking.
#include "addon_loader.h"
#include "fuse_bridge.h"
#include "kernel_log.h"
#include "kernel_tuning.h"
#include "mount_helper.h"
#include "mount_options.h"
#include "mount_parameters.h"
#include "mount_point.h"
#include "password_input.h"
#include "server_browser.h"
#include "session_loop.h"
#include "tcp_endpoint.h"
#include "tls_mount.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TAMSEL_VERSION
#define TAMSEL_VERSION "1.0"
#endif
#ifndef TAMSEL_ADDON_DEFAULT
#define TAMSEL_ADDON_DEFAULT "/usr/local/lib/tamsel/tamsel.so"
#endif
#ifndef TAMSEL_ADDON_FROM_PROGRAM
#define TAMSEL_ADDON_FROM_PROGRAM "../lib/tamsel/tamsel.so"
#endif

using namespace fshost;

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;
// The name the messages begin with: tamsel-mount, or mount.tamsel when
// mount(8) started the helper. Set once, at the start of main.
const char* kProgram = "tamsel-mount";
// Requests served at once; more wait in the kernel's queue.
constexpr int kMaxWorkerThreads = 64;

// Prints the reason and returns the exit code, so that callers can report and leave in one
// statement.
int
fail(const std::string& reason, int code = kExitFailure)
{
	fprintf(stderr, "%s: %s\n", kProgram, reason.c_str());
	return code;
}

std::string
program_directory()
{
	char path[PATH_MAX];
	// readlink writes no terminating null and cuts a long path silently; the byte held back leaves
	// room for the terminator.
	const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
	if (length <= 0)
		return "";
	path[length] = '\0';
	std::string directory(path);
	const size_t slash = directory.rfind('/');
	return slash == std::string::npos ? "" : directory.substr(0, slash);
}

// A path given by the user is returned untested, so a wrong one fails in TAddon::Load instead of
// quietly falling back to another add-on. The built-in default is likewise returned without a look
// at the disk.
std::string
addon_path(const mount_options& options)
{
	if (!options.addonPath.empty())
		return options.addonPath;
	// The build tree first, then the installed tree around the program.
	const std::string directory = program_directory();
	if (!directory.empty()) {
		for (const char* relative :
			{"/../lib/tamsel.so", "/" TAMSEL_ADDON_FROM_PROGRAM}) {
			const std::string candidate = directory + relative;
			if (access(candidate.c_str(), R_OK) == 0)
				return candidate;
		}
	}
	return TAMSEL_ADDON_DEFAULT;
}

std::string
seconds_text(bigtime_t timeout)
{
	char text[32];
	// %g drops trailing zeros: 10000000 microseconds print as "10", 2500000 as "2.5".
	snprintf(text, sizeof(text), "%g", static_cast<double>(timeout) / 1e6);
	return text;
}

std::string
mount_failure(status_t status, const mount_options& options)
{
	const std::string server = options.server + " port "
		+ std::to_string(server_port(options));
	switch (status) {
	case B_PERMISSION_DENIED:
		// The server answers all of these with one status.
		return "login refused by " + server + ": no such share \""
			+ options.share
			+ "\", or wrong user name or password, or no access to it";
	case BE_ECONNREFUSED:
		return "no server at " + server + " (connection refused)";
	case BE_EHOSTUNREACH:
		return "no route to " + server;
	case BE_ENETUNREACH:
		return "no network reaches " + server;
	case B_NO_MORE_FDS:
	case BE_ENFILE:
		return "cannot connect to " + server + ": too many open files";
	case B_TIMED_OUT:
		return "no answer from " + server + " within "
			+ seconds_text(options.timeout) + " seconds"
			+ (options.tls ? ""
						   : " (if that is the server's TLS port, mount with "
							 "-o tls)");
	case B_IO_ERROR:
		return "the connection to " + server + " failed during the login";
	case BE_ENOSYS:
		return "no network endpoint module";
	case B_NO_MEMORY:
		return "out of memory";
	case B_BAD_VALUE:
		return "the mount parameters were refused";
	default: {
		char code[16];
		snprintf(code, sizeof(code), "0x%08x", static_cast<uint32>(status));
		return std::string("the mount failed with status ") + code;
	}
	}
}

// FUSE's option syntax splits at commas; a name may contain them.
std::string
escape_option(const std::string& text)
{
	std::string escaped;
	for (const char c : text) {
		// The backslash needs escaping as well: one at the end of a share name would otherwise
		// swallow the comma before "subtype".
		if (c == ',' || c == '\\')
			escaped.push_back('\\');
		escaped.push_back(c);
	}
	return escaped;
}

// A password file wins over everything else, even without a user name. With neither file nor user
// the login is a guest's, and an empty password is returned without a prompt.
status_t
read_password(const mount_options& options, std::string* password,
	std::string* error)
{
	if (!options.passwordFile.empty()) {
		std::string warning;
		const status_t result = read_password_file(options.passwordFile,
			password, error, &warning);
		// Printed before the result is returned, so a warning is seen even when reading the file
		// failed.
		if (!warning.empty())
			fprintf(stderr, "%s: warning: %s\n", kProgram, warning.c_str());
		return result;
	}
	if (!options.userGiven) {
		password->clear();
		return B_OK;
	}
	return read_password_interactive(password, error);
}

// Lets unique_ptr destroy the session on each early return of serve(). It does not unmount or
// remove signal handlers; those steps are written out where they are due.
struct session_deleter {
	void operator()(fuse_session* session) const
	{
		fuse_session_destroy(session);
	}
};

int
serve(const mount_options& options, const std::string& mountPoint,
	TKernelVolume* volume, FILE* log)
{
	std::string fuseOptions = "ro,fsname=tamsel:"
		+ escape_option(options.server + "/" + options.share)
		+ ",subtype=tamsel,max_read=" + std::to_string(kMaxRead);
	// Other users see the nodes as their modes allow, never more: with
	// allow_other the kernel checks the modes itself.
	if (options.allowOther)
		fuseOptions += ",allow_other";
	if (options.allowOther || options.defaultPermissions)
		fuseOptions += ",default_permissions";
	for (const std::string& flag : options.mountFlags)
		fuseOptions += "," + flag;
	std::vector<std::string> words = {kProgram, "-o", fuseOptions};
	if (options.debug)
		words.push_back("-d");
	std::vector<char*> argv;
	for (std::string& word : words)
		argv.push_back(word.data());
	fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());

	bridge_settings settings;
	settings.uidGiven = options.uidGiven;
	settings.uid = options.uid;
	settings.gidGiven = options.gidGiven;
	settings.gid = options.gid;
	settings.refresh = options.refresh;
	TFuseBridge bridge(volume, settings);
	std::unique_ptr<fuse_session, session_deleter> session(
		fuse_session_new(&args, &TFuseBridge::Operations(),
			sizeof(fuse_lowlevel_ops), &bridge));
	fuse_opt_free_args(&args);
	if (!session)
		return fail("cannot start the FUSE session");
	bridge.SetSession(session.get());
	if (fuse_set_signal_handlers(session.get()) != 0)
		return fail("cannot install the signal handlers");
	if (fuse_session_mount(session.get(), mountPoint.c_str()) != 0) {
		fuse_remove_signal_handlers(session.get());
		return fail("cannot mount at " + mountPoint);
	}
	// Without this the kernel reads ahead 128 KiB at a time whatever the
	// session asked for. Only root may change it; a user's mount works on.
	set_read_ahead(mountPoint, kMaxReadAhead / 1024);
	if (fuse_daemonize(options.foreground ? 1 : 0) != 0) {
		fuse_session_unmount(session.get());
		fuse_remove_signal_handlers(session.get());
		return fail("cannot go to the background");
	}
	if (!options.foreground) {
		if (log != nullptr)
			set_kernel_log_stream(log);
		else
			set_kernel_log_syslog(kProgram);
	}

	TFuseRequestSource requests(session.get());
	TSessionLoop loop(&requests, kMaxWorkerThreads);
	// Requests still waiting for the server end now, not at their deadline.
	loop.SetStopHook(cancel_endpoint_waits);
	const int result = loop.Run();

	fuse_session_unmount(session.get());
	fuse_remove_signal_handlers(session.get());
	session.reset();
	bridge.ReleaseOpenFiles();
	volume->Unmount();
	if (result != 0)
		return fail(std::string("cannot read requests from the kernel: ")
			+ strerror(-result));
	return EXIT_SUCCESS;
}

// The server could not be reached at that address; the next may do.
bool
unreachable(status_t status)
{
	return status == BE_ECONNREFUSED || status == BE_EHOSTUNREACH
		|| status == B_TIMED_OUT;
}

// Mounts through the addresses in the resolver's order, until one answers.
// B_BAD_VALUE with *error set when the parameters cannot be built.
status_t
mount_first_answering(const vnode_ops* ops,
	const std::vector<sockaddr_storage>& addresses,
	const mount_options& options, const std::string* password,
	const TTlsMount& tls, std::unique_ptr<TKernelVolume>* volume,
	std::string* error)
{
	status_t mounted = B_ERROR;
	for (const sockaddr_storage& address : addresses) {
		mount_parameters block;
		if (build_mount_parameters(reinterpret_cast<const sockaddr*>(&address),
				server_port(options), options.timeout, options.user, *password,
				options.share, &block, error)
			!= B_OK)
			return B_BAD_VALUE;
		const size_t blockLength = set_refresh_time(&block, options.refresh);
		mounted = TKernelVolume::Mount(ops, block.data(), blockLength, volume);
		wipe_secret(&block);
		// Another address would show the same certificate, or another one.
		if (!unreachable(mounted) || tls.Mismatch())
			break;
	}
	return mounted;
}

}  // namespace

int
main(int argc, char** argv)
{
	const std::vector<std::string> arguments(argv + 1, argv + argc);
	const bool helper = started_as_helper(argv[0]);
	if (helper)
		kProgram = kHelperName;
	mount_options options;
	std::string error;
	const status_t parsed = helper
		? parse_helper_arguments(arguments, &options, &error)
		: parse_mount_options(arguments, &options, &error);
	if (parsed != B_OK) {
		fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n",
			kProgram, error.c_str(), kProgram);
		return kExitUsage;
	}
	if (options.help) {
		fputs(helper ? helper_usage().c_str() : mount_usage(kProgram).c_str(),
			stdout);
		return EXIT_SUCCESS;
	}
	if (options.version) {
		printf("%s %s\n", kProgram, TAMSEL_VERSION);
		return EXIT_SUCCESS;
	}
	if (options.mode != run_mode::mount) {
		if (browse_servers(options.mode == run_mode::watch, options.waitSeconds,
				stdout, &error)
			!= B_OK)
			return fail(error);
		return EXIT_SUCCESS;
	}

	if (is_mount_point(options.mountPoint))
		return fail(options.mountPoint + " is already a mount point");
	struct stat folder;
	if (stat(options.mountPoint.c_str(), &folder) != 0)
		return fail("mount point " + options.mountPoint
			+ " is missing: " + strerror(errno));
	if (!S_ISDIR(folder.st_mode))
		return fail("mount point " + options.mountPoint + " is not a folder");
	char resolved[PATH_MAX];
	if (realpath(options.mountPoint.c_str(), resolved) == nullptr)
		return fail(
			"mount point " + options.mountPoint + ": " + strerror(errno));

	if (options.fake)
		return EXIT_SUCCESS;

	// Opened here, while a relative name still means what the user meant:
	// a background mount changes its folder to /.
	FILE* log = nullptr;
	if (!options.foreground && !options.logFile.empty()) {
		log = fopen(options.logFile.c_str(), "ae");
		if (log == nullptr)
			return fail("cannot open the log file " + options.logFile + ": "
				+ strerror(errno));
	}

	std::vector<sockaddr_storage> addresses;
	if (resolve_server_addresses(options.server, &addresses, &error) != B_OK)
		return fail(error);

	std::string password;
	if (read_password(options, &password, &error) != B_OK)
		return fail(error);

	std::unique_ptr<TAddon> addon;
	if (TAddon::Load(addon_path(options), &addon, &error) != B_OK) {
		wipe_secret(&password);
		return fail(error);
	}
	// Lives as long as the volume: every connection of it speaks TLS.
	TTlsMount tls;
	if (tls.Prepare(options, &error) != B_OK) {
		wipe_secret(&password);
		return fail(error);
	}
	// A server that goes away must end a request, not the program.
	signal(SIGPIPE, SIG_IGN);

	std::unique_ptr<TKernelVolume> volume;
	const status_t mounted = mount_first_answering(addon->Ops(), addresses,
		options, &password, tls, &volume, &error);
	wipe_secret(&password);
	if (mounted == B_BAD_VALUE && !error.empty())
		return fail(error);
	if (mounted != B_OK) {
		const std::string why = tls.FailureText();
		return fail(why.empty() ? mount_failure(mounted, options) : why);
	}
	if (volume->Root() != FUSE_ROOT_ID)
		return fail("the add-on published its root under another id than 1");
	tls.Mounted(stderr);

	return serve(options, resolved, volume.get(), log);
}
