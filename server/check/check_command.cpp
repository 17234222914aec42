/*
 * Loads a settings file and tells what the server would make of it. The check loads into the
 * caller's TConfig and prints that to standard output, then has the file read again from disk and
 * reviewed. Problems go to standard error, and a single unusable one turns the exit status to 1.
 */
#include "check_command.h"

#include <stdio.h>

#include <algorithm>

#include "global.h"
#include "settings_review.h"

namespace {

const char*
yes_no(bool flag)
{
	return flag ? "yes" : "no";
}

void
print_summary(const std::string& path, const TConfig& settings)
{
	printf("settings %s\n", path.c_str());
	printf("log file: %s\n",
		settings.logfile.IsEmpty() ? "none (no log)"
								   : settings.logfile.String());
	printf("browsable: %s\n", yes_no(settings.browsable));
	printf("comment: \"%s\"\n", settings.comment.String());
	printf("users:");
	for (int32 i = 0; i < settings.users.CountItems(); i++) {
		const auto* user = static_cast<const user_entry*>(
			settings.users.ItemAt(i));
		printf("%s %s", i == 0 ? "" : ",", user->name.String());
	}
	printf("%s\n", settings.users.IsEmpty() ? " none" : "");
	for (int32 i = 0; i < settings.shares.CountItems(); i++) {
		const auto* share = static_cast<const share_entry*>(
			settings.shares.ItemAt(i));
		// Guests need both flags: with guest_ok yes in the share but off globally, this says no.
		printf("share \"%s\": folder %s, users \"%s\", guests %s\n",
			share->name.String(), share->path.String(), share->user.String(),
			yes_no(share->guest_ok && settings.guest_ok));
	}
}

}  // namespace

int
check_command(const std::string& path, TConfig* settings,
	const std::string& listeners)
{
	if (settings->Load(path.c_str()) != 0) {
		print_problems(stderr, path, load_failure(path));
		return 1;
	}
	print_summary(path, *settings);
	fputs(listeners.c_str(), stdout);
	const settings_problems problems = review_settings(path);
	print_problems(stderr, path, problems);
	// Other problems are printed too but leave the status at 0, for example a misspelt key.
	const bool unusable = std::any_of(problems.begin(), problems.end(),
		[](const settings_problem& problem) { return problem.unusable; });
	return unusable ? 1 : 0;
}

void
report_settings_problems(const std::string& path, bool loaded)
{
	print_problems(stderr, path,
		loaded ? review_settings(path) : load_failure(path));
}
