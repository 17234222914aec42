/*
 * Turns the words of the tamsel-mount command line, and the comma-separated lists behind -o, into
 * a mount_options. parse_mount_options draws words from one TArgumentReader, which it passes to
 * the short and long option parsers so that an option can also take the word after it as its
 * value. List entries go through apply_option_list, which the mount helper calls too, and share
 * the port and time-out checks with -p and -t. Text is checked by small parsers that write their
 * result only on success. The first error ends the parsing with B_BAD_VALUE and a reason in
 * *error, leaving the options read so far in place.
 */
#include "mount_options.h"

#include "tls_context.h"
#include "tls_fingerprint.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include <grp.h>
#include <pwd.h>

namespace fshost {

namespace {

// A time-out long enough for any sensible server and short enough that
// its microseconds stay far from overflowing.
constexpr double kMaxTimeoutSeconds = 24 * 3600;

// Only digits get through to strtoul, which by itself would also take leading blanks and a sign,
// and would turn "-1" into a huge number.
bool
parse_port(const std::string& text, uint16* port)
{
	if (text.empty()
		|| text.find_first_not_of("0123456789") != std::string::npos)
		return false;
	errno = 0;
	const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
	// The range is checked before the cast to 16 bits, where 65536 would become 0. errno catches
	// numbers too long for unsigned long.
	if (errno != 0 || value == 0 || value > 65535)
		return false;
	*port = static_cast<uint16>(value);
	return true;
}

// Seconds up to a day, given with an optional fraction, in microseconds;
// 0 only where it is allowed.
bool
parse_seconds(const std::string& text, bool zeroAllowed, bigtime_t* result)
{
	// Keeps out what strtod would otherwise accept: signs, exponents, hexadecimal, "inf" and
	// "nan".
	if (text.empty()
		|| text.find_first_not_of("0123456789.") != std::string::npos)
		return false;
	char* end = nullptr;
	errno = 0;
	const double seconds = std::strtod(text.c_str(), &end);
	// The test of *end refuses text such as "1.2.3", where strtod stops at the second point.
	if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(seconds)
		|| seconds < 0 || seconds > kMaxTimeoutSeconds)
		return false;
	const bigtime_t microseconds = static_cast<bigtime_t>(
		std::llround(seconds * 1000000));
	// Tested after rounding, so a tiny value counts as zero too: "0.0000001" is a tenth of a
	// microsecond, rounds to 0 and is refused as a time-out. "2.5" gives 2500000.
	if (microseconds == 0 && !zeroAllowed)
		return false;
	*result = microseconds;
	return true;
}

bool
parse_timeout(const std::string& text, bigtime_t* timeout)
{
	return parse_seconds(text, false, timeout);
}

// A number of seconds from 0 up, or "never" (negative).
bool
parse_refresh(const std::string& text, bigtime_t* refresh)
{
	// No number can give -1, as parse_seconds takes no negative value, so the mark cannot be
	// confused with a time.
	if (text == "never") {
		*refresh = -1;
		return true;
	}
	return parse_seconds(text, true, refresh);
}

bool
parse_wait(const std::string& text, double* seconds)
{
	// Going through microseconds gives --wait the same limits as a time-out: above 0 and at most a
	// day.
	bigtime_t microseconds = 0;
	if (!parse_timeout(text, &microseconds))
		return false;
	*seconds = static_cast<double>(microseconds) / 1e6;
	return true;
}

// A user or group given by number or by name.
bool
parse_id(const std::string& text, bool group, uint32* id)
{
	if (text.empty())
		return false;
	// Text made of digits alone is taken as an id and not looked up, so it need not belong to a
	// known user or group.
	if (text.find_first_not_of("0123456789") == std::string::npos) {
		errno = 0;
		const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
		// The highest 32-bit value is refused because system calls such as chown read it, as -1,
		// as "no id". Larger values would be cut short by the cast.
		if (errno != 0 || value >= 0xffffffffUL)
			return false;
		*id = static_cast<uint32>(value);
		return true;
	}
	if (group) {
		// The entry lies in storage the C library owns and may reuse at the next lookup, so the id
		// is copied out at once.
		const struct group* entry = getgrnam(text.c_str());
		if (entry == nullptr)
			return false;
		*id = entry->gr_gid;
		return true;
	}
	const struct passwd* entry = getpwnam(text.c_str());
	if (entry == nullptr)
		return false;
	*id = entry->pw_uid;
	return true;
}

bool
is_one_of(const std::string& name, std::initializer_list<const char*> names)
{
	for (const char* known : names) {
		if (name == known)
			return true;
	}
	return false;
}

// Options that mount(8), systemd or fstab use for themselves, and the
// generic flags that mount(8) hands every helper but that change nothing on
// a read-only volume without times of its own.
bool
is_mount_only_option(const std::string& name)
{
	// Names must match in full, apart from the "x-" prefix, which lets through entries such as
	// x-systemd.automount. A name shorter than two characters simply fails the prefix test.
	return is_one_of(name,
			   {"_netdev", "nofail", "noauto", "auto", "defaults", "user",
				   "users", "nouser", "owner", "group", "exec", "suid", "dev",
				   "async", "sync", "dirsync", "atime", "noatime", "diratime",
				   "nodiratime", "relatime", "norelatime", "strictatime",
				   "nostrictatime", "lazytime", "nolazytime", "silent", "loud"})
		|| name.compare(0, 2, "x-") == 0;
}

// The flags that take something away; the mount gets them.
bool
is_restricting_flag(const std::string& name)
{
	// Their opposites suid, dev and exec are on the ignored list above, so a list can tighten the
	// mount but not loosen it.
	return is_one_of(name, {"nosuid", "nodev", "noexec"});
}

// A cursor over the argument words. It keeps a reference to the vector, which must outlive it and
// stay unchanged, as Take hands out references into it.
class TArgumentReader {
public:
	explicit TArgumentReader(const std::vector<std::string>& arguments)
		: fArguments(arguments)
	{
	}

	bool AtEnd() const { return fNext >= fArguments.size(); }
	// Does not check the range: call it only while AtEnd is false.
	const std::string& Take() { return fArguments[fNext++]; }

	// The value of an option: the rest of its word, or the next word.
	bool TakeValue(const std::string& inlineValue, std::string* value)
	{
		// An empty inlineValue means that the word held no value. The next word is then taken
		// whatever it looks like, even if it is empty or begins with a dash.
		if (!inlineValue.empty()) {
			*value = inlineValue;
			return true;
		}
		if (AtEnd())
			return false;
		*value = Take();
		return true;
	}

private:
	const std::vector<std::string>& fArguments;
	size_t fNext = 0;
};

status_t
fail(std::string* error, const std::string& reason)
{
	*error = reason;
	return B_BAD_VALUE;
}

// Serves -p and -t as well as port= and timeout= in a list, so both spellings have the same limits
// and messages.
status_t
apply_short_value(char option, const std::string& value, mount_options* options,
	std::string* error)
{
	switch (option) {
	case 'u':
		options->user = value;
		options->userGiven = true;
		return B_OK;
	case 'p':
		if (!parse_port(value, &options->port))
			return fail(error,
				"invalid port \"" + value
					+ "\": give a number from 1 to 65535");
		// Lets server_port tell a port the user chose from the default, even when the two are the
		// same number.
		options->portGiven = true;
		return B_OK;
	case 't':
		if (!parse_timeout(value, &options->timeout))
			return fail(error,
				"invalid time-out \"" + value
					+ "\": give a number of seconds above 0 and at most 86400");
		return B_OK;
	}
	return fail(error, std::string("unknown option -") + option);
}

status_t
parse_short_options(const std::string& word, TArgumentReader& reader,
	mount_options* options, std::string* error)
{
	// Walks a bundle of letters; the continue statements in the switch go on to the next letter. A
	// letter that takes a value ends the word: "-fdp5000" sets f and d and gives p the rest,
	// "5000", while "-fdp 5000" takes the next word.
	for (size_t i = 1; i < word.size(); i++) {
		const char option = word[i];
		switch (option) {
		case 'f':
			options->foreground = true;
			continue;
		case 'd':
			options->debug = true;
			continue;
		case 'h':
			options->help = true;
			continue;
		case 'V':
			options->version = true;
			continue;
		case 'u':
		case 'p':
		case 't':
		case 'o': {
			std::string value;
			if (!reader.TakeValue(word.substr(i + 1), &value))
				return fail(error,
					std::string("option -") + option + " needs a value");
			// Unknown names in the list are refused here, as this command line has no counterpart
			// to the helper's -s.
			if (option == 'o')
				return apply_option_list(value, false, options, error);
			return apply_short_value(option, value, options, error);
		}
		default:
			return fail(error, std::string("unknown option -") + option);
		}
	}
	return B_OK;
}

status_t
parse_long_option(const std::string& word, TArgumentReader& reader,
	mount_options* options, std::string* error)
{
	// Splits at the first '=', so a value may hold others. Without one, substr with npos yields
	// the whole word as the name.
	const size_t equals = word.find('=');
	const std::string name = word.substr(0, equals);
	const bool hasInline = equals != std::string::npos;
	const std::string inlineValue = hasInline ? word.substr(equals + 1) : "";

	if (name == "--help" || name == "--version" || name == "--list"
		|| name == "--watch") {
		if (hasInline)
			return fail(error, "option " + name + " takes no value");
		// With both --list and --watch given, the later one decides the mode.
		if (name == "--list")
			options->mode = run_mode::list;
		else if (name == "--watch")
			options->mode = run_mode::watch;
		else
			(name == "--help" ? options->help : options->version) = true;
		return B_OK;
	}
	if (name == "--wait") {
		std::string value = inlineValue;
		// "--wait=" does not fall back to the next word: its empty value goes on to parse_wait,
		// which refuses it.
		if (!hasInline && !reader.TakeValue("", &value))
			return fail(error, "option --wait needs a value");
		if (!parse_wait(value, &options->waitSeconds))
			return fail(error,
				"invalid wait \"" + value
					+ "\": give a number of seconds above 0 and at most 86400");
		options->waitGiven = true;
		return B_OK;
	}
	// Points at the field to fill, so the three options that take a file share the reading and
	// checking of the value below.
	std::string* target = nullptr;
	if (name == "--password-file")
		target = &options->passwordFile;
	else if (name == "--addon")
		target = &options->addonPath;
	else if (name == "--log")
		target = &options->logFile;
	else
		return fail(error, "unknown option " + name);

	std::string value;
	if (hasInline)
		value = inlineValue;
	else if (!reader.TakeValue("", &value))
		return fail(error, "option " + name + " needs a value");
	// An empty string in passwordFile, addonPath or logFile stands for "not given", so it cannot
	// be accepted as a value.
	if (value.empty())
		return fail(error, "option " + name + " needs a non-empty value");
	*target = value;
	return B_OK;
}

}  // namespace

status_t
parse_mount_options(const std::vector<std::string>& arguments,
	mount_options* options, std::string* error)
{
	*options = mount_options();
	std::vector<std::string> positional;
	TArgumentReader reader(arguments);
	bool optionsEnded = false;
	while (!reader.AtEnd()) {
		const std::string& word = reader.Take();
		status_t status = B_OK;
		// After "--" a word is positional even if it begins with a dash, which allows such a share
		// name. A lone "-" is positional anywhere.
		if (optionsEnded || word.size() < 2 || word[0] != '-')
			positional.push_back(word);
		else if (word == "--")
			optionsEnded = true;
		else if (word[1] == '-')
			status = parse_long_option(word, reader, options, error);
		else
			status = parse_short_options(word, reader, options, error);
		if (status != B_OK)
			return status;
	}
	// Checked after the loop, so help needs no positional words, but a wrong option anywhere on
	// the line is still reported first.
	if (options->help || options->version)
		return B_OK;
	// Listing and watching need no server, share or mount point, so they return before the checks
	// that hold for a mount.
	if (options->mode != run_mode::mount) {
		if (!positional.empty())
			return fail(error, "--list and --watch take no arguments");
		return B_OK;
	}
	if (options->waitGiven)
		return fail(error, "--wait goes with --list");
	if (positional.size() != 3) {
		return fail(error,
			positional.size() < 3
				? "missing arguments: SERVER SHARE MOUNTPOINT are needed"
				: "too many arguments: only SERVER SHARE MOUNTPOINT are taken");
	}
	options->server = positional[0];
	options->share = positional[1];
	options->mountPoint = positional[2];
	// The count alone is not enough: a quoted empty argument from a shell is a word too.
	if (options->server.empty() || options->share.empty()
		|| options->mountPoint.empty())
		return fail(error, "SERVER, SHARE and MOUNTPOINT must not be empty");
	return B_OK;
}

namespace {

// The options that say how the server's certificate is checked; each of
// them means -o tls.
status_t
apply_tls_option(const std::string& name, const std::string& value,
	mount_options* options, std::string* error)
{
	// Set before the value is checked and whatever the name, so "cafile=FILE" alone turns TLS on
	// without a separate "tls".
	options->tls = true;
	if (name == "fingerprint") {
		// Only the form of a fingerprint is checked here; the two file names are stored without
		// opening the files.
		if (!is_fingerprint(value))
			return fail(error,
				"invalid fingerprint \"" + value
					+ "\": give SHA256: and 43 base64 characters, as "
					  "tamseld --fingerprint prints it");
		// A repeated option replaces the earlier value.
		options->fingerprint = value;
	} else if (name == "cafile")
		options->caFile = value;
	else
		options->knownServersFile = value;
	return B_OK;
}

// Takes one list entry, already split. hasValue separates "uid" from "uid=", which both come with
// an empty value. sloppy forgives unknown names only: "port=abc" fails with it as well.
status_t
apply_one_option(const std::string& name, const std::string& value,
	bool hasValue, bool sloppy, mount_options* options, std::string* error)
{
	if (!hasValue) {
		// ro and rw are both accepted and stored nowhere, since the volume is mounted read-only
		// either way.
		if (name == "allow_other")
			options->allowOther = true;
		else if (name == "default_permissions")
			options->defaultPermissions = true;
		else if (name == "tls")
			options->tls = true;
		else if (is_restricting_flag(name))
			options->mountFlags.push_back(name);
		else if (name != "ro" && name != "rw" && !is_mount_only_option(name)
			&& !sloppy)
			return fail(error, "unknown mount option \"" + name + "\"");
		return B_OK;
	}
	// Comes before the name is looked at, so "NAME=" is refused for unknown names too, even with
	// sloppy.
	if (value.empty())
		return fail(error, "mount option " + name + "= needs a value");
	// Must stay ahead of the test for mount-only names, which also lists "user": the bare word is
	// mount(8)'s own and is ignored, while "user=bob" sets the login name.
	if (name == "user") {
		options->user = value;
		options->userGiven = true;
	} else if (name == "password_file")
		options->passwordFile = value;
	else if (name == "port")
		return apply_short_value('p', value, options, error);
	else if (name == "fingerprint" || name == "cafile"
		|| name == "known_servers")
		return apply_tls_option(name, value, options, error);
	else if (name == "timeout")
		return apply_short_value('t', value, options, error);
	else if (name == "refresh") {
		if (!parse_refresh(value, &options->refresh))
			return fail(error,
				"invalid refresh \"" + value
					+ "\": give a number of seconds from 0 to 86400, or never");
	} else if (name == "uid" || name == "gid") {
		// One branch fills either pair of fields, and the flag tells a given id 0 from none at
		// all.
		const bool group = name == "gid";
		if (!parse_id(value, group, group ? &options->gid : &options->uid))
			return fail(error,
				"invalid " + name + " \"" + value
					+ "\": give a number or a known "
					+ (group ? "group" : "user"));
		(group ? options->gidGiven : options->uidGiven) = true;
	} else if (!is_mount_only_option(name) && !sloppy)
		return fail(error, "unknown mount option \"" + name + "\"");
	return B_OK;
}

}  // namespace

status_t
apply_option_list(const std::string& list, bool sloppy, mount_options* options,
	std::string* error)
{
	// For "ro,,uid=5" the pieces start at 0, 3 and 4; the empty one at 3 is skipped, and after the
	// last, start is 10, past the size of 9, which ends the loop. Commas cannot be escaped, so a
	// value cannot contain one.
	size_t start = 0;
	while (start <= list.size()) {
		size_t end = list.find(',', start);
		if (end == std::string::npos)
			end = list.size();
		const std::string option = list.substr(start, end - start);
		start = end + 1;
		if (option.empty())
			continue;
		const size_t equals = option.find('=');
		const status_t status = apply_one_option(option.substr(0, equals),
			equals == std::string::npos ? "" : option.substr(equals + 1),
			equals != std::string::npos, sloppy, options, error);
		// Entries before the failing one have already taken effect in *options.
		if (status != B_OK)
			return status;
	}
	return B_OK;
}

std::string
mount_usage(const char* program)
{
	// The ports and default times stand in the text as plain digits, so a change to a constant
	// such as kDefaultPort has to be repeated here by hand.
	return std::string("Usage: ") + program
		+ " [options] SERVER SHARE MOUNTPOINT\n"
		  "       "
		+ program
		+ " --list [--wait SECONDS] | --watch\n"
		  "Mounts the share SHARE of the tamsel server SERVER read-only at "
		  "MOUNTPOINT,\nor lists the servers that announce themselves on the "
		  "local network.\n"
		  "\n"
		  "Options:\n"
		  "  -u USER               log in as USER (default: a guest login)\n"
		  "  -p PORT               the server's TCP port (default 4989)\n"
		  "  -t SECONDS            the longest wait for the server (default 10)\n"
		  "  -f                    stay in the foreground; Ctrl-C unmounts\n"
		  "  -d                    debug output, with FUSE's request trace\n"
		  "  -o OPTIONS            mount options, separated by commas:\n"
		  "                        user=USER, password_file=FILE, port=PORT,\n"
		  "                        timeout=SECONDS, refresh=SECONDS (how old a\n"
		  "                        folder's listing may grow before it is asked\n"
		  "                        for again; default 5) or refresh=never,\n"
		  "                        allow_other (other users may\n"
		  "                        read, as the modes allow), default_permissions,\n"
		  "                        uid=USER, gid=GROUP (owner shown for every file),\n"
		  "                        ro, rw (always read-only); mount(8)'s own\n"
		  "                        (_netdev, nofail, noauto, x-*, defaults, user,\n"
		  "                        (_netdev, nofail, noauto, x-*, defaults, user,\n"
		  "                        users) are ignored\n"
		  "                        tls: connect with TLS 1.3 (port 4990 unless\n"
		  "                        given); the server's certificate is checked by\n"
		  "                        fingerprint=SHA256:..., by cafile=FILE and the\n"
		  "                        server's name, or else as first seen, recorded\n"
		  "                        in known_servers=FILE (default\n"
		  "                        ~/.config/tamsel/known_servers, for root\n"
		  "                        /etc/tamsel/known_servers)\n"
		  "  --password-file FILE  read the password from the first line of FILE\n"
		  "                        (a regular file, best readable by you alone)\n"
		  "  --addon FILE          the file-system add-on to load\n"
		  "                        (default: the one installed with the program)\n"
		  "  --log FILE            where a background mount writes its debug lines\n"
		  "                        (default: the system log)\n"
		  "  --list                print the servers heard on UDP port 4991 and exit\n"
		  "  --wait SECONDS        how long --list listens (default 3)\n"
		  "  --watch               print servers as they come and go, until Ctrl-C\n"
		  "  -h, --help            show this help and exit\n"
		  "  -V, --version         show the version and exit\n"
		  "\n"
		  "With -u, the password is read from the terminal without echo, from\n"
		  "--password-file, or from standard input when it is not a terminal;\n"
		  "never from the command line. Unmount with: fusermount3 -u MOUNTPOINT\n";
}

// The default is chosen only when asked for, after all options are read, so "tls" counts wherever
// it stands. A port the user gave wins in both cases: "port=5000,tls" yields 5000.
uint16
server_port(const mount_options& options)
{
	if (options.portGiven)
		return options.port;
	return options.tls ? kDefaultTlsPort : kDefaultPort;
}

}  // namespace fshost
