// Runs the real tamsel-preference, with the probe library preloaded where
// windows are involved, and copies of it that lack or carry a damaged view
// tree.
#include <gtest/gtest.h>

#include "TempFolderTest.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AtomicFile.h"
#include "MasterPassword.h"
#include "StoredForm.h"
#include "x_server.h"

namespace {

struct TRun {
	int status = -1;  // exit code, or -1 when the process did not end
	std::string out;
	std::string err;
};

class ProgramTest : public TTempFolderTest {
protected:
	void SetUp() override
	{
		ASSERT_NO_FATAL_FAILURE(TTempFolderTest::SetUp());
		fSettings = fFolder + "/tamsel.conf";
	}

	// Runs `program` with the arguments and `input` on standard input,
	// headless; waits at most 60 seconds. `environment` changes the
	// environment last: "NAME=value" sets a variable, "NAME" removes it. The
	// leak checker is on: a normal end is an exit status of 0.
	TRun Run(const std::string& program, std::vector<std::string> arguments,
		bool probe, const std::string& input = "",
		const std::vector<std::string>& environment = {})
	{
		const std::string inPath = fFolder + "/stdin",
						  outPath = fFolder + "/stdout",
						  errPath = fFolder + "/stderr";
		EXPECT_EQ(replace_file(inPath, input), 0);
		const pid_t child = fork();
		if (child == 0) {
			const int in = open(inPath.c_str(), O_RDONLY);
			const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
				0600);
			const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
				0600);
			dup2(in, 0);
			dup2(out, 1);
			dup2(err, 2);
			setenv("QT_QPA_PLATFORM", "offscreen", 1);
			// The probe comes before the sanitizer's runtime in the load order.
			setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
			if (probe)
				setenv("LD_PRELOAD", TAMSEL_UI_PROBE, 1);
			for (const std::string& change : environment) {
				const size_t equals = change.find('=');
				if (equals == std::string::npos)
					unsetenv(change.c_str());
				else
					setenv(change.substr(0, equals).c_str(),
						change.substr(equals + 1).c_str(), 1);
			}
			std::vector<char*> argv;
			argv.push_back(const_cast<char*>(program.c_str()));
			for (std::string& argument : arguments)
				argv.push_back(argument.data());
			argv.push_back(nullptr);
			execv(program.c_str(), argv.data());
			_exit(127);
		}
		TRun run;
		int status = 0;
		for (int waited = 0; waited < 6000; waited++) {
			if (waitpid(child, &status, WNOHANG) == child) {
				run.status = WIFEXITED(status) ? WEXITSTATUS(status)
											   : 128 + WTERMSIG(status);
				break;
			}
			usleep(10000);
		}
		if (run.status == -1) {
			kill(child, SIGKILL);
			waitpid(child, &status, 0);
		}
		read_whole_file(outPath, run.out);
		read_whole_file(errPath, run.err);
		return run;
	}

	// A copy of the program that lacks the tree `name` or carries it damaged.
	std::string Copy(const char* how, const char* name)
	{
		const std::string copy = fFolder + "/tamsel-preference-" + how + "-"
			+ name;
		const std::string command = std::string(TAMSEL_RSRC) + " " + how + " "
			+ TAMSEL_PREFERENCE + " " + copy + " " + name + " ARCV";
		EXPECT_EQ(std::system(command.c_str()), 0) << command;
		return copy;
	}

	// The main window and the master-password dialog were shown, and closing
	// the dialog ended the program normally.
	static void ExpectStartAndClose(const TRun& run);

	std::string fSettings;
};

// The lines the probe wrote for the windows it saw.
std::vector<std::string>
window_lines(const std::string& err)
{
	std::vector<std::string> lines;
	size_t start = 0;
	while ((start = err.find("probe: window ", start)) != std::string::npos) {
		const size_t end = err.find('\n', start);
		lines.push_back(err.substr(start, end - start));
		start = end;
	}
	return lines;
}

TEST_F(ProgramTest, ADamagedOrMissingTreeShowsOnlyTheAlert)
{
	ASSERT_EQ(store_master_password(master_password_path(fSettings), "pw"), 0);
	const struct {
		const char* how;
		const char* tree;
	} cases[] = {
		{"remove", "Authorization"},
		{"damage", "Authorization"},
		{"remove", "Preference"},
		{"damage", "Password"},
	};
	for (const auto& c : cases) {
		const TRun run = Run(Copy(c.how, c.tree), {"--settings", fSettings},
			true);
		EXPECT_EQ(run.status, 0) << c.how << " " << c.tree << "\n" << run.err;
		const std::vector<std::string> windows = window_lines(run.err);
		ASSERT_FALSE(windows.empty()) << run.err;
		for (const std::string& line : windows) {
			EXPECT_NE(line.find("labels=[Internal Error!]"), std::string::npos)
				<< line;
			EXPECT_NE(line.find("buttons=[Quit]"), std::string::npos) << line;
		}
		EXPECT_NE(run.err.find("probe: pressing \"Quit\""), std::string::npos);
	}
}

TEST_F(ProgramTest, StartShowsTheWindowsAndClosingTheDialogEnds)
{
	ASSERT_EQ(store_master_password(master_password_path(fSettings), "pw"), 0);
	const std::string text = "global {\n comment kept\n}\n";
	ASSERT_EQ(replace_file(fSettings, text), 0);
	TXServer server;
	ASSERT_TRUE(server.Start()) << "Xvfb did not start";
	const std::vector<std::vector<std::string>> platforms = {
		{},
		{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.Display()},
	};
	for (const std::vector<std::string>& environment : platforms) {
		SCOPED_TRACE(environment.empty() ? "headless" : "on an X server");
		ExpectStartAndClose(Run(TAMSEL_PREFERENCE, {"--settings", fSettings},
			true, "", environment));
		std::string after;
		ASSERT_EQ(read_whole_file(fSettings, after), 0);
		EXPECT_EQ(after, text);
	}
}

void
ProgramTest::ExpectStartAndClose(const TRun& run)
{
	EXPECT_EQ(run.status, 0) << run.err;
	const std::vector<std::string> windows = window_lines(run.err);
	bool sawMain = false, sawDialog = false;
	for (const std::string& line : windows) {
		EXPECT_EQ(line.find("title=\"Password\""), std::string::npos) << line;
		if (line.find("title=\"Tamsel Server Preference\" x=200 y=200")
			!= std::string::npos)
			sawMain = true;
		if (line.find("title=\"Authorization\" x=250 y=250")
			!= std::string::npos)
			sawDialog = true;
	}
	EXPECT_TRUE(sawMain) << run.err;
	EXPECT_TRUE(sawDialog) << run.err;
	EXPECT_NE(run.err.find("probe: closing \"Authorization\""),
		std::string::npos);
}

TEST_F(ProgramTest, CommandLine)
{
	const TRun help = Run(TAMSEL_PREFERENCE, {"--help"}, false);
	EXPECT_EQ(help.status, 0);
	EXPECT_EQ(help.out.find("Usage: tamsel-preference [--settings FILE] "
							"[--set-master-password]\n"),
		0u)
		<< help.out;
	const TRun version = Run(TAMSEL_PREFERENCE, {"--version"}, false);
	EXPECT_EQ(version.status, 0);
	EXPECT_EQ(version.out, "tamsel-preference 1.00\n");
	for (const std::vector<std::string>& wrong :
		{std::vector<std::string>{"--bogus"}, {"--settings"}, {"extra"}}) {
		const TRun run = Run(TAMSEL_PREFERENCE, wrong, false);
		EXPECT_EQ(run.status, 2) << wrong[0];
		EXPECT_NE(run.err.find("Usage:"), std::string::npos);
	}
}

TEST_F(ProgramTest, WithoutADisplayItEndsWithOneLine)
{
	ASSERT_EQ(store_master_password(master_password_path(fSettings), "pw"), 0);
	const std::vector<std::string> noDisplay = {"QT_QPA_PLATFORM", "DISPLAY",
		"WAYLAND_DISPLAY"};
	// Nothing names a display; a display is named that does not exist; the
	// platform named has no display to offer.
	const std::vector<std::vector<std::string>> cases = {
		noDisplay,
		{"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY=:9473"},
		{"QT_QPA_PLATFORM=xcb", "DISPLAY", "WAYLAND_DISPLAY"},
	};
	for (const std::vector<std::string>& environment : cases) {
		SCOPED_TRACE(environment.back());
		const TRun run = Run(TAMSEL_PREFERENCE, {"--settings", fSettings},
			false, "", environment);
		EXPECT_EQ(run.status, 1);
		EXPECT_EQ(run.out, "");
		EXPECT_EQ(run.err,
			"tamsel-preference: cannot open the display (is DISPLAY set?)\n");
	}
	// The programs that need no window still work.
	const TRun help = Run(TAMSEL_PREFERENCE, {"--help"}, false, "", noDisplay);
	EXPECT_EQ(help.status, 0);
}

TEST_F(ProgramTest, SetMasterPasswordFromStandardInput)
{
	const std::string settings = fFolder + "/new/folder/tamsel.conf";
	const std::string file = master_password_path(settings);
	const TRun empty = Run(TAMSEL_PREFERENCE,
		{"--settings", settings, "--set-master-password"}, false, "");
	EXPECT_EQ(empty.status, 1);
	EXPECT_EQ(read_master_password(file), "");

	const TRun run = Run(TAMSEL_PREFERENCE,
		{"--settings", settings, "--set-master-password"}, false,
		"Chosen one\n");
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_TRUE(matches_password(read_master_password(file), "Chosen one"));
	struct stat info {};
	ASSERT_EQ(stat(file.c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 07777, 0600u);
}

}  // namespace
