/*
 * Turns the argument words mount(8) hands a helper into a mount_options. A first pass over the
 * words sets the letter flags and only gathers the positional words and the -o lists. The source
 * is split and the lists are applied after that pass, through the same apply_option_list that
 * tamsel-mount's -o uses. The first error stops the parsing, and *options may then be partly
 * filled.
 */
#include "mount_helper.h"

#include <cstring>

namespace fshost {

namespace {

status_t
fail(std::string* error, const std::string& reason)
{
	*error = reason;
	return B_BAD_VALUE;
}

// SERVER:SHARE; a share name may hold a colon, a server name cannot, but
// for an IPv6 address in brackets ("[fe80::1%eth0]:docs").
status_t
split_source(const std::string& source, mount_options* options,
	std::string* error)
{
	// With a leading bracket the search for the colon starts at the closing one: in
	// "[fe80::1%eth0]:docs" that is index 13, so the colon found is 14 and the server keeps its
	// brackets. An empty source reads as '\0' here and then fails for want of a colon.
	const size_t closing = source[0] == '[' ? source.find(']') : 0;
	const size_t colon = closing == std::string::npos
		? std::string::npos
		: source.find(':', closing);
	if (colon == std::string::npos || colon == 0 || colon + 1 == source.size())
		return fail(error,
			"invalid source \"" + source + "\": give SERVER:SHARE");
	options->server = source.substr(0, colon);
	options->share = source.substr(colon + 1);
	return B_OK;
}

}  // namespace

bool
started_as_helper(const char* argv0)
{
	if (argv0 == nullptr)
		return false;
	const char* slash = std::strrchr(argv0, '/');
	return std::strcmp(slash != nullptr ? slash + 1 : argv0, kHelperName) == 0;
}

status_t
parse_helper_arguments(const std::vector<std::string>& arguments,
	mount_options* options, std::string* error)
{
	*options = mount_options();
	std::vector<std::string> positional;
	std::vector<std::string> lists;
	bool sloppy = false;
	for (size_t i = 0; i < arguments.size(); i++) {
		const std::string& word = arguments[i];
		// Help and version win at once, so neither a source nor a mount point is needed, and words
		// after them go unread.
		if (word == "-h" || word == "--help") {
			options->help = true;
			return B_OK;
		}
		if (word == "-o" || word == "-t" || word == "-N") {
			if (i + 1 >= arguments.size())
				return fail(error, "option " + word + " needs a value");
			// Stepping i here keeps the value from being read as a positional word. A -t value is
			// dropped.
			const std::string& value = arguments[++i];
			if (word == "-o")
				lists.push_back(value);
			else if (word == "-N")
				return fail(error,
					"mounting in another namespace (-N) is not "
					"supported");
			continue;
		}
		if (word == "--version") {
			options->version = true;
			return B_OK;
		}
		// A lone "-" counts as a positional word.
		if (word.size() < 2 || word[0] != '-') {
			positional.push_back(word);
			continue;
		}
		// Long options are no bundle of letters.
		if (word[1] == '-')
			return fail(error, "unknown option " + word);
		for (size_t j = 1; j < word.size(); j++) {
			switch (word[j]) {
			case 's':
				sloppy = true;
				break;
			case 'f':
				options->fake = true;
				break;
			case 'n':
			case 'v':
				break;
			default:
				return fail(error, std::string("unknown option -") + word[j]);
			}
		}
	}
	if (positional.size() != 2)
		return fail(error, "give SERVER:SHARE and MOUNTPOINT");
	status_t status = split_source(positional[0], options, error);
	if (status != B_OK)
		return status;
	options->mountPoint = positional[1];
	// Applied only now, since -s may follow the list it is to loosen: "-o foo -s" passes just as
	// "-s -o foo" does. Lists run in the order given, so a later port= replaces an earlier one.
	for (const std::string& list : lists) {
		status = apply_option_list(list, sloppy, options, error);
		if (status != B_OK)
			return status;
	}
	return B_OK;
}

std::string
helper_usage()
{
	return std::string("Usage: ") + kHelperName
		+ " SERVER:SHARE MOUNTPOINT [-sfnv] [-o OPTIONS]\n"
		  "The mount helper behind `mount -t tamsel` and fstab lines of type "
		  "tamsel:\n"
		  "  SERVER:SHARE /mnt/x tamsel user=bob,password_file=/etc/tamsel/bob.pw,"
		  "_netdev,nofail 0 0\n"
		  "The options are those of tamsel-mount -o (see tamsel-mount --help).\n"
		  "  -s  ignore unknown options   -f  check only, mount nothing\n"
		  "  -n, -v  accepted and ignored\n"
		  "  -h, --help  show this help   --version  show the version\n"
		  "Unmount with: umount MOUNTPOINT\n";
}

}  // namespace fshost
