// tamseld --check and the report at start: each fault of a settings file
// gives its line on standard error and its exit status, and the server
// still starts, or still refuses to, as it did before it said why.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "StoredPassword.h"
#include "server_harness.h"

namespace {

// `as` goes in front of the command (to run it as another user).
run_result
run_check(const std::string& config, const std::string& as = "")
{
	// The command goes through a shell: the single quotes keep a path with blanks in one piece, so
	// `config` itself must hold no single quote. `as` stays unquoted so that its options split
	// into words of their own.
	return run_shell(
		as + " '" TAMSELD_PATH "' --check --config '" + config + "'");
}

// The share folder and the password hash are made once and used by every test of the suite, so a
// test must leave both as it found them. Settings() needs them: before SetUpTestSuite has run,
// `share` is null and `hash` is empty.
class CheckTest : public testing::Test {
protected:
	static void SetUpTestSuite()
	{
		share = std::make_unique<TTempDir>();
		// The entries inside the share are the targets of the folder faults: "sub" for the "..",
		// "file" for a path that is no folder, and "link" for a path whose resolved form is "sub".
		make_dir(*share / "sub");
		write_file(*share / "file", "not a folder");
		symlink((*share / "sub").c_str(), (*share / "link").c_str());
		hash = make_stored_password("pw");
	}

	static void TearDownTestSuite() { share.reset(); }

	// A clean file of 12 lines; `extra` starts on line 13. SHARE stands for
	// the share folder.
	static std::string Settings(const std::string& extra)
	{
		// The replacement runs over `extra` as well, so a case can write SHARE/sub and get a real
		// path. LOGFILE is left in the text, because the log path belongs to the server object of
		// each test. Adding or removing a line here moves every line number that the tests expect.
		return replace_all("global {\n"
						   " logfile LOGFILE\n"
						   " guest_ok yes\n"
						   "}\n"
						   "password {\n"
						   " alice \""
				+ hash
				+ "\"\n"
				  "}\n"
				  "pub {\n"
				  " path SHARE\n"
				  " user alice\n"
				  " guest_ok yes\n"
				  "}\n"
				+ extra,
			"SHARE", share->Path());
	}

	inline static std::unique_ptr<TTempDir> share;
	inline static std::string hash;
};

TEST_F(CheckTest, ACleanFileIsSummedUpWithoutProblems)
{
	TServer server;
	// The server object is not running yet; it only lends its paths, so that the check reads a
	// file with a log path of its own.
	write_file(server.ConfigPath(),
		replace_all(Settings(""), "LOGFILE", server.LogPath()));
	const run_result result = run_check(server.ConfigPath());
	EXPECT_EQ(result.code, 0);
	EXPECT_EQ(result.err, "");
	// The whole summary is compared, including the values that the settings leave out: browsable
	// is shown as "no" and the comment as empty.
	EXPECT_EQ(result.out,
		"settings " + server.ConfigPath()
			+ "\n"
			  "log file: "
			+ server.LogPath()
			+ "\n"
			  "browsable: no\n"
			  "comment: \"\"\n"
			  "users: alice\n"
			  "share \"pub\": folder "
			+ share->Path()
			+ ", users \"alice\", "
			  "guests yes\n"
			  "listening: every IPv4 and IPv6 address port 4989\n");
	// The check writes nothing, not even the log file.
	EXPECT_NE(access(server.LogPath().c_str(), F_OK), 0);

	// Started only after the log file was found missing, since a running server opens its log for
	// writing. The same clean settings must give no report at start either.
	ASSERT_TRUE(server.Start(Settings("")));
	EXPECT_EQ(server.Stderr(), "");
}

struct fault_case {
	const char* what;
	std::string extra;  // after the clean lines
	int line;
	std::string problem;  // SHARE: the share folder
	// 1 where a share is left that cannot serve anyone, because its folder is refused or nobody
	// can log in; 0 where the fault is only told. The server starts in both cases.
	int checkStatus;
};

TEST_F(CheckTest, EachFaultIsReportedOnItsLineAndTheServerStillStarts)
{
	const std::string refused = "; every request will be refused";
	// Ends in "write " because each case appends the resolved path in quotes: SHARE/link must be
	// answered with SHARE/sub, and SHARE/sub/.. with SHARE. This relies on the temporary folder's
	// own path being in resolved form; otherwise the clean share "pub" would be reported too.
	const std::string resolvedForm =
		" is not written in its resolved form "
		"(a symbolic link, \".\", \"..\", \"//\" or a trailing \"/\"); write ";
	const fault_case cases[] = {
		{"misspelt key", "global {\n gest_ok yes\n}\n", 14,
			"unknown key \"gest_ok\" is ignored (did you mean \"guest_ok\"?)",
			0},
		{"unknown key", "x {\n path SHARE\n user alice\n colour red\n}\n", 16,
			"unknown key \"colour\" is ignored", 0},
		{"flag that is not yes", "global {\n browsable true\n}\n", 14,
			"\"browsable true\" counts as off: a flag is on only for \"yes\"",
			0},
		{"key without value",
			"x {\n path SHARE\n user alice\n writable\n"
			"}\n",
			16, "key \"writable\" has no value and is ignored", 0},
		{"section name in other letter case",
			"Global {\n path SHARE\n"
			" user alice\n}\n",
			13,
			"section \"Global\" is read as a share: "
			"only \"global\", written exactly so, is that section",
			0},
		{"section without path", "x {\n user alice\n}\n", 13,
			"section \"x\" has no path: it is no share and is passed over", 0},
		{"share named twice", "pub {\n path SHARE\n}\n", 13,
			"share \"pub\" is named twice (first at line 8); logins reach "
			"only the first",
			0},
		{"relative folder", "x {\n path rel/dir\n user alice\n}\n", 14,
			"share \"x\": folder \"rel/dir\" is relative; write it as an "
			"absolute path"
				+ refused,
			1},
		{"missing folder", "x {\n path SHARE/none\n user alice\n}\n", 14,
			"share \"x\": folder \"SHARE/none\" does not exist" + refused, 1},
		{"a file", "x {\n path SHARE/file\n user alice\n}\n", 14,
			"share \"x\": folder \"SHARE/file\" is not a folder" + refused, 1},
		{"trailing slash", "x {\n path SHARE/\n user alice\n}\n", 14,
			"share \"x\": folder \"SHARE/\"" + resolvedForm + "\"SHARE\""
				+ refused,
			1},
		{"symbolic link", "x {\n path SHARE/link\n user alice\n}\n", 14,
			"share \"x\": folder \"SHARE/link\"" + resolvedForm
				+ "\"SHARE/sub\"" + refused,
			1},
		{"dot dot", "x {\n path SHARE/sub/..\n user alice\n}\n", 14,
			"share \"x\": folder \"SHARE/sub/..\"" + resolvedForm + "\"SHARE\""
				+ refused,
			1},
		{"user without password",
			"x {\n path SHARE\n user \"alice, carol\"\n"
			"}\n",
			13,
			"share \"x\": user \"carol\" has no entry in the "
			"password section",
			0},
		{"nobody can log in", "x {\n path SHARE\n}\n", 13,
			"share \"x\": nobody can log in (no listed user has a password "
			"entry, and guests are not let in)",
			1},
		{"guests refused", "global {\n guest_ok no\n}\n", 8,
			"share \"pub\": guest_ok is yes, but the global guest_ok is not "
			"on: guests are refused there",
			0},
		{"plain password", "password {\n bob plain\n}\n", 14,
			"the password of user \"bob\" is in plain form; store its hashed "
			"form (tamseld --hash-password)",
			0},
		{"user twice", "password {\n alice other\n}\n", 14,
			"user \"alice\" is named twice (first at line 6); only the first "
			"password counts",
			0},
		{"list without quotes", "x {\n path SHARE\n user alice, bob\n}\n", 15,
			"key \"user\" has more than one value: only \"alice,\" counts and"
			" \"bob\" is ignored (a value with blanks is written in double"
			" quotes)",
			0},
		{"password in two words", "password {\n bob two words\n}\n", 14,
			"the password of user \"bob\" has more than one value: only the "
			"first counts (a value with blanks is written in double quotes)\n"
			"tamseld: CONFIG: line 14: the password of user \"bob\" is in "
			"plain form; store its hashed form (tamseld --hash-password)",
			0},
		{"log file", "global {\n logfile /nonexistent/folder/log\n}\n", 14,
			"log file \"/nonexistent/folder/log\" cannot be opened for "
			"writing (No such file or directory); the server runs without a "
			"log",
			0},
	};
	for (const fault_case& c : cases) {
		SCOPED_TRACE(c.what);
		TServer server;
		const std::string settings = Settings(c.extra);
		write_file(server.ConfigPath(),
			replace_all(settings, "LOGFILE", server.LogPath()));
		// SHARE and CONFIG are filled in only here, as both paths are known only at run time and
		// CONFIG differs from case to case.
		const std::string line = "tamseld: " + server.ConfigPath() + ": line "
			+ std::to_string(c.line) + ": "
			+ replace_all(replace_all(c.problem, "SHARE", share->Path()),
				"CONFIG", server.ConfigPath());

		const run_result result = run_check(server.ConfigPath());
		EXPECT_EQ(result.code, c.checkStatus);
		// Compared as a whole, so a second, unexpected report fails the case just as a missing one
		// does.
		EXPECT_EQ(result.err, line + "\n");
		// A search from the end that may match only at position 0 is a test for a prefix: the
		// summary is printed even when there are faults, unlike for a file that does not load.
		EXPECT_EQ(result.out.rfind("settings ", 0), 0u);

		// The text is handed over with LOGFILE still in it, unlike the file written for the check
		// above.
		ASSERT_TRUE(server.Start(settings));
		EXPECT_EQ(server.Stderr(), line + "\n");
	}
}

// Only checked: a browsable server is never started outside a private
// network namespace.
TEST_F(CheckTest, NamesThatShiftTheAnnouncementAreReported)
{
	TTempDir dir;
	write_file(dir / "conf",
		"global {\n browsable yes\n guest_ok yes\n comment \"Office, 2nd\"\n"
		"}\n\"a,b\" {\n path "
			+ share->Path() + "\n guest_ok yes\n}\n\"two\nlines\" {\n path "
			+ share->Path() + "\n guest_ok yes\n}\n");
	const run_result result = run_check(dir / "conf");
	EXPECT_EQ(result.code, 0);
	const std::string shift = " holds a \",\" or a line break: with browsable"
							  " on, the announcement's fields shift for every"
							  " listener\n";
	const std::string at = "tamseld: " + (dir / "conf") + ": line ";
	// The reports come in the order of the file. The line break in the last name is shown as a
	// backslash and an "n", which keeps each report on a single line.
	EXPECT_EQ(result.err,
		at + "4: the comment \"Office, 2nd\"" + shift + at
			+ "6: the share name \"a,b\"" + shift + at
			+ "10: the share name \"two\\nlines\"" + shift);
}

// Here the line number, if there is one, is part of `problem`, because a missing, empty or
// overlong file has no line to name.
struct load_fault_case {
	const char* what;
	std::string text;  // null bytes allowed; no file at all when "-"
	std::string problem;  // after "tamseld: FILE: "
};

TEST_F(CheckTest, WhyAFileDoesNotLoadAndTheServerStillRefusesToStart)
{
	std::string nested;
	for (int level = 1; level <= 9; level++)
		nested += "s" + std::to_string(level) + " {\n";
	const load_fault_case cases[] = {
		{"missing", "-", "No such file or directory"},
		{"empty", "", "empty"},
		{"too long", "x y\n#" + std::string(32767, 'x'),
			"longer than 32767 bytes"},
		{"unclosed quote", Settings("x {\n path \"SHARE\n}\n"),
			"line 14: a quote opened here is never closed"},
		{"closing brace alone", Settings("}\n"),
			"line 13: \"}\" with no \"{\" before it"},
		{"block never closed", Settings("x {\n path SHARE\n"),
			"line 13: \"{\" is never closed"},
		{"inner block never closed", "a {\n b {\n c 1\n }\n d {\n}\n",
			"line 1: \"{\" is never closed"},
		{"nested too deep", nested,
			"line 9: blocks nested deeper than 8 levels"},
		{"backslash at the end", "a {\n}\nx y\\",
			"line 3: a backslash at the end of the file escapes nothing"},
	};
	for (const load_fault_case& c : cases) {
		SCOPED_TRACE(c.what);
		TTempDir dir;
		const std::string config = dir / "tamsel.conf";
		// For "-" nothing is written, so the path names a file that does not exist; the empty text
		// does create a file.
		if (c.text != "-")
			write_file(config, c.text);
		const std::string line = "tamseld: " + config + ": " + c.problem + "\n";

		const run_result result = run_check(config);
		EXPECT_EQ(result.code, 1);
		EXPECT_EQ(result.err, line);
		EXPECT_EQ(result.out, "");

		// The server gets the very file that the check has just read. It must end by itself with
		// status 255, where the check ends with 1, and put its own general message in front of the
		// same reason.
		TServer server;
		ASSERT_TRUE(server.Spawn({"--config", config, "--port",
			std::to_string(free_port()), "--address", "127.0.0.1"}));
		EXPECT_EQ(server.Wait(), 255);
		EXPECT_EQ(server.Stderr(), "Unable to load config file.\n" + line);
	}
}

// A folder can be opened by its path like a file, so it needs an answer of its own, without a line
// number.
TEST_F(CheckTest, AFolderIsNoSettingsFile)
{
	TTempDir dir;
	const run_result result = run_check(dir.Path());
	EXPECT_EQ(result.code, 1);
	EXPECT_EQ(result.err,
		"tamseld: " + dir.Path() + ": is a folder, not a file\n");
}

TEST_F(CheckTest, AnUnreadableShareFolderIsNamedWithTheUser)
{
	// Root reads every folder: the check then runs as nobody.
	const bool root = geteuid() == 0;
	TTempDir dir;
	// The other user must be able to pass through the temporary folder and, with the mode set on
	// "conf" below, read the settings; otherwise the check would fail before it came to the share.
	chmod(dir.Path().c_str(), 0755);
	make_dir(dir / "closed");
	chmod((dir / "closed").c_str(), 0);
	write_file(dir / "conf",
		Settings("x {\n path " + (dir / "closed") + "\n user alice\n}\n"));
	chmod((dir / "conf").c_str(), 0644);
	const run_result result = run_check(dir / "conf",
		root ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "");
	// The rights are given back before the results are looked at, so that the folder can be read
	// and removed again whatever they are.
	chmod((dir / "closed").c_str(), 0700);
	EXPECT_EQ(result.code, 1);
	EXPECT_NE(result.err.find(": line 14: share \"x\": folder \""
				  + (dir / "closed") + "\" cannot be read by the user "),
		std::string::npos)
		<< result.err;
	EXPECT_NE(result.err.find(" (Permission denied); every request will be "
							  "refused\n"),
		std::string::npos)
		<< result.err;
}

}  // namespace
