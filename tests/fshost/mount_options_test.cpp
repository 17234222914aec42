/*
 * Turns command lines into mount_options records and compares the fields with what each line
 * should mean. Lines expected to succeed can go through parse_ok, which reports the parser's
 * reason if it fails; refused lines sit in tables beside a piece of the message they must produce.
 * Later tests cover values that depend on several options, such as the port used with TLS, and
 * times converted to microseconds.
 */
#include "mount_options.h"

#include <gtest/gtest.h>

using namespace fshost;

namespace {

// This uses EXPECT because the ASSERT macros need a function returning void. After a failure the
// caller still gets the options as the parser left them, so its own checks run and fail as well.
mount_options
parse_ok(const std::vector<std::string>& arguments)
{
	mount_options options;
	std::string error;
	EXPECT_EQ(parse_mount_options(arguments, &options, &error), B_OK) << error;
	return options;
}

}  // namespace

TEST(MountOptions, DefaultsWithThePositionalArguments)
{
	const mount_options options = parse_ok({"127.0.0.1", "music", "/mnt/m"});
	EXPECT_EQ(options.server, "127.0.0.1");
	EXPECT_EQ(options.share, "music");
	EXPECT_EQ(options.mountPoint, "/mnt/m");
	EXPECT_EQ(options.user, "");
	EXPECT_FALSE(options.userGiven);
	EXPECT_EQ(options.port, 4989);
	// The default time-out is 10 seconds, kept in microseconds.
	EXPECT_EQ(options.timeout, 10000000);
	EXPECT_FALSE(options.foreground);
	EXPECT_FALSE(options.debug);
}

TEST(MountOptions, EveryOptionInBothSpellings)
{
	// The rows give values as separate words, then attached with bundled flags, then with options
	// scattered between the positional arguments. SERVER, SHARE and MOUNTPOINT are told apart by
	// their order alone, so options in between must not shift them.
	const std::vector<std::vector<std::string>> spellings = {
		{"-u", "anna", "-p", "5000", "-t", "2.5", "-f", "-d", "--password-file",
			"/tmp/pw", "--addon", "/x/tamsel.so", "--log", "/tmp/log", "srv",
			"docs", "/mnt"},
		{"-uanna", "-p5000", "-t2.5", "-fd", "--password-file=/tmp/pw",
			"--addon=/x/tamsel.so", "--log=/tmp/log", "srv", "docs", "/mnt"},
		{"srv", "-u", "anna", "docs", "-p", "5000", "-t", "2.5", "-df", "/mnt",
			"--password-file", "/tmp/pw", "--addon", "/x/tamsel.so", "--log",
			"/tmp/log"},
	};
	for (const auto& arguments : spellings) {
		const mount_options options = parse_ok(arguments);
		EXPECT_EQ(options.user, "anna");
		EXPECT_TRUE(options.userGiven);
		EXPECT_EQ(options.port, 5000);
		EXPECT_EQ(options.timeout, 2500000);
		EXPECT_TRUE(options.foreground);
		EXPECT_TRUE(options.debug);
		EXPECT_EQ(options.passwordFile, "/tmp/pw");
		EXPECT_EQ(options.addonPath, "/x/tamsel.so");
		EXPECT_EQ(options.logFile, "/tmp/log");
		EXPECT_EQ(options.server, "srv");
		EXPECT_EQ(options.share, "docs");
		EXPECT_EQ(options.mountPoint, "/mnt");
	}
}

// Each of these stands alone; the missing positional arguments must not be reported as an error.
TEST(MountOptions, HelpAndVersionNeedNoArguments)
{
	EXPECT_TRUE(parse_ok({"--help"}).help);
	EXPECT_TRUE(parse_ok({"-h"}).help);
	EXPECT_TRUE(parse_ok({"--version"}).version);
	EXPECT_TRUE(parse_ok({"-V"}).version);
}

TEST(MountOptions, BrowsingTheNetwork)
{
	EXPECT_EQ(parse_ok({"--list"}).mode, run_mode::list);
	EXPECT_EQ(parse_ok({"--list"}).waitSeconds, 3);
	EXPECT_EQ(parse_ok({"--list", "--wait", "0.5"}).waitSeconds, 0.5);
	// The wait may come before --list, so whether the two belong together can only be judged once
	// the whole line has been read.
	EXPECT_EQ(parse_ok({"--wait=7", "--list"}).waitSeconds, 7);
	EXPECT_EQ(parse_ok({"--watch"}).mode, run_mode::watch);
}

// After "--" a leading dash has no meaning, which is the way to name a share such as "-odd".
TEST(MountOptions, DoubleDashEndsOptions)
{
	const mount_options options = parse_ok({"--", "srv", "-odd", "/mnt"});
	EXPECT_EQ(options.share, "-odd");
}

TEST(MountOptions, BadInputIsRefusedWithAReason)
{
	// Ports 0 and 65536 lie just outside the valid range, and "12x" shows that the whole word must
	// be a number. In "-t -1" the second word is taken as the value of -t, so the complaint is
	// about the time-out and not about an unknown option. An option at the end of the line lacks
	// its value, which is reported differently from the empty value in "--password-file=".
	const struct {
		std::vector<std::string> arguments;
		const char* reasonPart;
	} cases[] = {
		{{"srv", "docs"}, "missing arguments"},
		{{"srv", "docs", "/mnt", "extra"}, "too many arguments"},
		{{"-p", "0", "srv", "docs", "/mnt"}, "invalid port"},
		{{"-p", "65536", "srv", "docs", "/mnt"}, "invalid port"},
		{{"-p", "12x", "srv", "docs", "/mnt"}, "invalid port"},
		{{"-t", "0", "srv", "docs", "/mnt"}, "invalid time-out"},
		{{"-t", "-1", "srv", "docs", "/mnt"}, "invalid time-out"},
		{{"-t", "abc", "srv", "docs", "/mnt"}, "invalid time-out"},
		{{"-t", "100000", "srv", "docs", "/mnt"}, "invalid time-out"},
		{{"-x", "srv", "docs", "/mnt"}, "unknown option -x"},
		{{"--password", "secret", "srv", "docs", "/mnt"},
			"unknown option --password"},
		{{"srv", "docs", "/mnt", "-u"}, "needs a value"},
		{{"srv", "docs", "/mnt", "--password-file"}, "needs a value"},
		{{"--password-file=", "srv", "docs", "/mnt"}, "non-empty"},
		{{"--help=yes"}, "takes no value"},
		{{"", "docs", "/mnt"}, "must not be empty"},
		{{"-o", "colour=blue", "srv", "docs", "/mnt"}, "unknown mount option"},
		{{"--list", "srv"}, "take no arguments"},
		{{"--list", "--wait", "0"}, "invalid wait"},
		{{"--wait", "2", "srv", "docs", "/mnt"}, "--wait goes with --list"},
	};
	for (const auto& c : cases) {
		// Fresh objects for each case keep a reason left by one from satisfying the next.
		mount_options options;
		std::string error;
		EXPECT_EQ(parse_mount_options(c.arguments, &options, &error),
			B_BAD_VALUE)
			<< c.reasonPart;
		EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
	}
}

TEST(MountOptions, TlsChoosesItsPortAndHowTheServerIsChecked)
{
	// A SHA-256 digest has 32 bytes, which take 43 base64 characters without padding; any 43 valid
	// characters do here.
	const std::string fingerprint = "SHA256:" + std::string(43, 'x');
	// Giving a fingerprint or a CA file switches TLS on without the word tls. An explicit port
	// wins even when it equals the plain default: port=4989 with tls stays 4989, so the parser
	// must remember that a port was given and not just its number.
	struct {
		std::vector<std::string> arguments;
		bool tls;
		uint16 port;
		std::string fingerprint;
		std::string caFile;
	} const cases[] = {
		{{"srv", "s", "/m"}, false, 4989, "", ""},
		{{"-o", "tls", "srv", "s", "/m"}, true, 4990, "", ""},
		{{"-o", "tls", "-p", "7000", "srv", "s", "/m"}, true, 7000, "", ""},
		{{"-o", "port=4989,tls", "srv", "s", "/m"}, true, 4989, "", ""},
		{{"-o", "fingerprint=" + fingerprint, "srv", "s", "/m"}, true, 4990,
			fingerprint, ""},
		{{"-o", "cafile=/etc/ca.pem", "srv", "s", "/m"}, true, 4990, "",
			"/etc/ca.pem"},
	};
	for (const auto& c : cases) {
		const mount_options options = parse_ok(c.arguments);
		EXPECT_EQ(options.tls, c.tls) << c.arguments[1];
		// server_port settles the port from the finished options: the given one, else 4990 with
		// TLS and 4989 without.
		EXPECT_EQ(server_port(options), c.port) << c.arguments[1];
		EXPECT_EQ(options.fingerprint, c.fingerprint);
		EXPECT_EQ(options.caFile, c.caFile);
	}

	mount_options options;
	std::string error;
	EXPECT_EQ(parse_mount_options({"-o", "fingerprint=SHA256:short", "srv", "s",
									  "/m"},
				  &options, &error),
		B_BAD_VALUE);
	EXPECT_NE(error.find("invalid fingerprint"), std::string::npos);
}

// Times are kept in microseconds, with -1 for never and 0 as a valid time of its own. The limit is
// one day: 86400 seconds become 86400000000, too large for 32 bits. Typing -1 is refused although
// never is stored that way.
TEST(MountOptions, RefreshTimes)
{
	const struct {
		const char* option;
		bool valid;
		bigtime_t refresh;
	} cases[] = {
		{"refresh=1", true, 1000000},
		{"refresh=0.25", true, 250000},
		{"refresh=0", true, 0},
		{"refresh=never", true, -1},
		{"refresh=86400", true, 86400000000LL},
		{"refresh=86401", false, 0},
		{"refresh=-1", false, 0},
		{"refresh=soon", false, 0},
	};
	EXPECT_EQ(parse_ok({"srv", "docs", "/mnt"}).refresh, 5000000);
	for (const auto& test : cases) {
		mount_options options;
		std::string error;
		const status_t status = parse_mount_options({"-o", test.option, "srv",
														"docs", "/mnt"},
			&options, &error);
		EXPECT_EQ(status == B_OK, test.valid) << test.option;
		// The refresh column means nothing for refused rows, so those are checked for a reason
		// that names the option.
		if (test.valid)
			EXPECT_EQ(options.refresh, test.refresh) << test.option;
		else
			EXPECT_NE(error.find("refresh"), std::string::npos) << error;
	}
}
