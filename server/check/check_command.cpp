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
print_summary(const std::string& path, const TConfig& config)
{
	printf("settings %s\n", path.c_str());
	printf("log file: %s\n", config.logfile.IsEmpty() ? "none (no log)"
		: config.logfile.String());
	printf("browsable: %s\n", yes_no(config.browsable));
	printf("comment: \"%s\"\n", config.comment.String());
	printf("users:");
	for (int32 i = 0; i < config.users.CountItems(); i++) {
		const auto* user = static_cast<const user_entry*>(
			config.users.ItemAt(i));
		printf("%s %s", i == 0 ? "" : ",", user->name.String());
	}
	printf("%s\n", config.users.IsEmpty() ? " none" : "");
	for (int32 i = 0; i < config.shares.CountItems(); i++) {
		const auto* share = static_cast<const share_entry*>(
			config.shares.ItemAt(i));
		printf("share \"%s\": folder %s, users \"%s\", guests %s\n",
			share->name.String(), share->path.String(), share->user.String(),
			yes_no(share->guest_ok && config.guest_ok));
	}
}

}	// namespace

int
check_command(const std::string& path, TConfig* config)
{
	if (config->Load(path.c_str()) != 0) {
		print_problems(stderr, path, load_failure(path));
		return 1;
	}
	print_summary(path, *config);
	const settings_problems problems = review_settings(path);
	print_problems(stderr, path, problems);
	const bool unusable = std::any_of(problems.begin(), problems.end(),
		[](const settings_problem& problem) { return problem.unusable; });
	return unusable ? 1 : 0;
}

void
report_settings_problems(const std::string& path, bool loaded)
{
	print_problems(stderr, path, loaded ? review_settings(path)
		: load_failure(path));
}
