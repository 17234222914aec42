/*
 * Feeds argument lists to parse_command_line() and checks the result it returns. Accepted lists
 * must leave the error empty and give the expected settings path and flags; refused lists need
 * only give some error text, whatever its wording. Both tests go through parse(), so their tables
 * hold just what follows the program name.
 */
#include <gtest/gtest.h>

#include <vector>

#include "CommandLine.h"

namespace {

TCommandLine
parse(std::vector<const char*> arguments)
{
	// Takes the place of argv[0]. The vector is a by-value copy, so the caller's table row stays
	// as it was.
	arguments.insert(arguments.begin(), "tamsel-preference");
	return parse_command_line(static_cast<int>(arguments.size()),
		arguments.data());
}

TEST(CommandLine, Understood)
{
	const struct {
		std::vector<const char*> arguments;
		const char* settingsPath;
		bool setMaster;
		bool help;
		// The default lets rows that do not ask for the version leave out this last value.
		bool version = false;
	} cases[] = {
		{{}, TAMSEL_SETTINGS_PATH, false, false},
		{{"--settings", "/tmp/x.conf"}, "/tmp/x.conf", false, false},
		{{"--settings=/tmp/y.conf"}, "/tmp/y.conf", false, false},
		{{"--set-master-password"}, kDefaultSettingsPath, true, false},
		{{"--settings", "a", "--set-master-password"}, "a", true, false},
		{{"--help"}, kDefaultSettingsPath, false, true},
		{{"-h"}, kDefaultSettingsPath, false, true},
		{{"--version"}, kDefaultSettingsPath, false, false, true},
	};
	for (const auto& c : cases) {
		const TCommandLine line = parse(c.arguments);
		EXPECT_EQ(line.error, "");
		EXPECT_EQ(line.settingsPath, c.settingsPath);
		EXPECT_EQ(line.setMasterPassword, c.setMaster);
		EXPECT_EQ(line.help, c.help);
		EXPECT_EQ(line.version, c.version);
	}
}

TEST(CommandLine, Refused)
{
	const std::vector<const char*> cases[] = {
		{"--settings"},
		{"--settings="},
		{"--settings", "/tmp/folder/"},
		{"--bogus"},
		{"file.conf"},
		{"-platform", "offscreen"},
	};
	// The first argument labels a failure, so a row must not be empty.
	for (const auto& arguments : cases)
		EXPECT_NE(parse(arguments).error, "") << arguments[0];
}

}  // namespace
