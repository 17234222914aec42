#include "mount_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace fshost {

namespace {

// A time-out long enough for any sensible server and short enough that
// its microseconds stay far from overflowing.
constexpr double kMaxTimeoutSeconds = 24 * 3600;

bool parse_port(const std::string& text, uint16* port)
{
	if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
		return false;
	errno = 0;
	const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
	if (errno != 0 || value == 0 || value > 65535)
		return false;
	*port = static_cast<uint16>(value);
	return true;
}

bool parse_timeout(const std::string& text, bigtime_t* timeout)
{
	if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
		return false;
	char* end = nullptr;
	errno = 0;
	const double seconds = std::strtod(text.c_str(), &end);
	if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(seconds)
		|| seconds <= 0 || seconds > kMaxTimeoutSeconds)
		return false;
	*timeout = static_cast<bigtime_t>(std::llround(seconds * 1000000));
	return *timeout > 0;
}

class TArgumentReader {
public:
	explicit TArgumentReader(const std::vector<std::string>& arguments)
		: fArguments(arguments) {}

	bool AtEnd() const { return fNext >= fArguments.size(); }
	const std::string& Take() { return fArguments[fNext++]; }

	// The value of an option: the rest of its word, or the next word.
	bool TakeValue(const std::string& inlineValue, std::string* value)
	{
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

status_t fail(std::string* error, const std::string& reason)
{
	*error = reason;
	return B_BAD_VALUE;
}

status_t apply_short_value(char option, const std::string& value,
	mount_options* options, std::string* error)
{
	switch (option) {
		case 'u':
			options->user = value;
			options->userGiven = true;
			return B_OK;
		case 'p':
			if (!parse_port(value, &options->port))
				return fail(error, "invalid port \"" + value
					+ "\": give a number from 1 to 65535");
			return B_OK;
		case 't':
			if (!parse_timeout(value, &options->timeout))
				return fail(error, "invalid time-out \"" + value
					+ "\": give a number of seconds above 0 and at most 86400");
			return B_OK;
	}
	return fail(error, std::string("unknown option -") + option);
}

status_t parse_short_options(const std::string& word, TArgumentReader& reader,
	mount_options* options, std::string* error)
{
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
			case 't': {
				std::string value;
				if (!reader.TakeValue(word.substr(i + 1), &value))
					return fail(error, std::string("option -") + option
						+ " needs a value");
				return apply_short_value(option, value, options, error);
			}
			default:
				return fail(error, std::string("unknown option -") + option);
		}
	}
	return B_OK;
}

status_t parse_long_option(const std::string& word, TArgumentReader& reader,
	mount_options* options, std::string* error)
{
	const size_t equals = word.find('=');
	const std::string name = word.substr(0, equals);
	const bool hasInline = equals != std::string::npos;
	const std::string inlineValue = hasInline ? word.substr(equals + 1) : "";

	if (name == "--help" || name == "--version") {
		if (hasInline)
			return fail(error, "option " + name + " takes no value");
		(name == "--help" ? options->help : options->version) = true;
		return B_OK;
	}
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
	if (value.empty())
		return fail(error, "option " + name + " needs a non-empty value");
	*target = value;
	return B_OK;
}

}	// namespace

status_t parse_mount_options(const std::vector<std::string>& arguments,
	mount_options* options, std::string* error)
{
	*options = mount_options();
	std::vector<std::string> positional;
	TArgumentReader reader(arguments);
	bool optionsEnded = false;
	while (!reader.AtEnd()) {
		const std::string& word = reader.Take();
		status_t status = B_OK;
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
	if (options->help || options->version)
		return B_OK;
	if (positional.size() != 3) {
		return fail(error, positional.size() < 3
			? "missing arguments: SERVER SHARE MOUNTPOINT are needed"
			: "too many arguments: only SERVER SHARE MOUNTPOINT are taken");
	}
	options->server = positional[0];
	options->share = positional[1];
	options->mountPoint = positional[2];
	if (options->server.empty() || options->share.empty()
		|| options->mountPoint.empty())
		return fail(error, "SERVER, SHARE and MOUNTPOINT must not be empty");
	return B_OK;
}

std::string mount_usage(const char* program)
{
	return std::string("Usage: ") + program
		+ " [options] SERVER SHARE MOUNTPOINT\n"
		"Mounts the share SHARE of the tamsel server SERVER read-only at "
		"MOUNTPOINT.\n"
		"\n"
		"Options:\n"
		"  -u USER               log in as USER (default: a guest login)\n"
		"  -p PORT               the server's TCP port (default 4989)\n"
		"  -t SECONDS            the longest wait for the server (default 10)\n"
		"  -f                    stay in the foreground; Ctrl-C unmounts\n"
		"  -d                    debug output, with FUSE's request trace\n"
		"  --password-file FILE  read the password from the first line of FILE\n"
		"                        (a regular file, best readable by you alone)\n"
		"  --addon FILE          the file-system add-on to load\n"
		"                        (default: the one installed with the program)\n"
		"  --log FILE            where a background mount writes its debug lines\n"
		"                        (default: the system log)\n"
		"  -h, --help            show this help and exit\n"
		"  -V, --version         show the version and exit\n"
		"\n"
		"With -u, the password is read from the terminal without echo, from\n"
		"--password-file, or from standard input when it is not a terminal;\n"
		"never from the command line. Unmount with: fusermount3 -u MOUNTPOINT\n";
}

}	// namespace fshost
