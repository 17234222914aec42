// The signals of a service: SIGTERM ends the server as SIGINT does, SIGHUP
// reopens the log files after a rotation; neither disturbs a connection in
// the middle of a read.
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "server_harness.h"
#include "test_client.h"

namespace {

constexpr uint32_t kPiece = 65536;

class SignalTest : public testing::Test {
protected:
	// Starts the server on a share with a file of `size` bytes, logs in
	// with a slow reader, asks for the whole file and takes the first piece.
	void StartReading(size_t size)
	{
		data = random_bytes(size, 7);
		write_file(share / "big", data);
		ASSERT_TRUE(server.Start(guest_settings(share.Path())));
		ASSERT_TRUE(client.Connect(server.Port(), 4096));
		ASSERT_EQ(client.Login("@@pub"), 0);
		ASSERT_EQ(client.Fopen("/big"), 0);
		ASSERT_TRUE(client.SendRequest(5,
			read_record_bytes(0, static_cast<uint32_t>(size))));
		test_reply first;
		ASSERT_TRUE(client.ReadReply(&first));
		ASSERT_EQ(first.more, 1);
		received = first.payload;
	}

	void FinishReading()
	{
		std::vector<test_reply> rest;
		ASSERT_TRUE(client.ReadSeries(&rest));
		received += joined_payload(rest);
	}

	TTempDir share;
	TServer server;
	TTestClient client;
	std::string data;
	std::string received;
};

TEST_F(SignalTest, SigtermEndsLikeSigintAndTheReadInProgressCompletes)
{
	ASSERT_NO_FATAL_FAILURE(StartReading(2 * 1024 * 1024));
	ASSERT_EQ(kill(server.Pid(), SIGTERM), 0);
	ASSERT_NO_FATAL_FAILURE(FinishReading());
	EXPECT_TRUE(received == data);
	EXPECT_EQ(server.Wait(), 0);
	EXPECT_EQ(server.Stderr(),
		"Signal 15 catched.\n"
		"Can't accept. Interrupted system call\n"
		"Terminating.\n");
}

// A process-wide signal goes to any thread that does not block it; one that
// lands anywhere but the listener's wait is lost, and the server never ends.
// The signals a thread blocks, or nothing when it is gone.
std::optional<uint64_t>
blocked_signals(const std::filesystem::path& task)
{
	std::ifstream status(task / "status");
	std::string line;
	while (std::getline(status, line)) {
		if (line.rfind("SigBlk:", 0) == 0)
			return std::stoull(line.substr(7), nullptr, 16);
	}
	return std::nullopt;
}

TEST_F(SignalTest, OnlyTheListenerTakesTheHandledSignals)
{
	ASSERT_NO_FATAL_FAILURE(StartReading(2 * 1024 * 1024));
	const std::string tasks = "/proc/" + std::to_string(server.Pid()) + "/task";
	const uint64_t handled = (1ull << (SIGHUP - 1)) | (1ull << (SIGINT - 1))
		| (1ull << (SIGTERM - 1));
	const auto takes_handled = [&](const std::filesystem::path& task) {
		const std::optional<uint64_t> blocked = blocked_signals(task);
		return blocked && (*blocked & handled) != handled;
	};
	int others = 0;
	std::vector<std::filesystem::path> suspects;
	for (const auto& task : std::filesystem::directory_iterator(tasks)) {
		if (task.path().filename() == std::to_string(server.Pid()))
			continue;
		if (takes_handled(task.path()))
			suspects.push_back(task.path());
		others++;
	}
	// A thread on its way out (the start-up probe's connection, say) may
	// show a mask of its own for a moment; one that stays is a fault.
	for (const auto& task : suspects) {
		EXPECT_TRUE(wait_until([&] { return !takes_handled(task); }, 2000))
			<< task;
	}
	// The connection, its reply sender and the login watch at least.
	EXPECT_GE(others, 2);
	ASSERT_NO_FATAL_FAILURE(FinishReading());
}

TEST_F(SignalTest, SighupContinuesTheLogsInNewFilesWithNothingLostOrDoubled)
{
	ASSERT_NO_FATAL_FAILURE(StartReading(16 * 1024 * 1024));

	// What logrotate does: move the files away, then send SIGHUP.
	const std::string oldLog = server.LogPath() + ".1";
	const std::string oldAudit = server.AuditPath() + ".1";
	ASSERT_EQ(rename(server.LogPath().c_str(), oldLog.c_str()), 0);
	ASSERT_EQ(rename(server.AuditPath().c_str(), oldAudit.c_str()), 0);
	ASSERT_EQ(kill(server.Pid(), SIGHUP), 0);
	ASSERT_TRUE(wait_until(
		[&] { return access(server.LogPath().c_str(), F_OK) == 0; }));
	ASSERT_NO_FATAL_FAILURE(FinishReading());
	EXPECT_TRUE(received == data);
	client.Close();

	// Every piece's line is in one of the two files, once, in order, and
	// the new file has the later ones.
	const std::regex pieceLine("[01] ([0-9]+) " + std::to_string(data.size()));
	std::vector<uint64_t> totals;
	size_t inNewFile = 0;
	for (const std::string& path : {oldLog, server.LogPath()}) {
		for (const std::string& line : lines_of(read_file(path))) {
			std::smatch match;
			if (std::regex_match(line, match, pieceLine)) {
				totals.push_back(std::stoull(match[1]));
				inNewFile += path == server.LogPath() ? 1 : 0;
			}
		}
	}
	ASSERT_EQ(totals.size(), data.size() / kPiece);
	for (size_t i = 0; i < totals.size(); i++)
		EXPECT_EQ(totals[i], (i + 1) * kPiece) << i;
	EXPECT_GT(inNewFile, 0u);

	// The server goes on, and the audit trail goes on in its new file.
	TTestClient next;
	ASSERT_TRUE(next.Connect(server.Port()));
	EXPECT_EQ(next.Login("@@pub"), 0);
	EXPECT_TRUE(server.WaitForLogLine("Welcome!"));
	EXPECT_TRUE(wait_until([&] {
		for (const std::string& line : server.AuditLines()) {
			if (line.find(" connection closed: ") != std::string::npos)
				return true;
		}
		return false;
	}));
	EXPECT_NE(read_file(oldAudit).find(" server started: "), std::string::npos);
	EXPECT_EQ(server.Stderr(), "Signal 1 catched.\n");
}

TEST_F(SignalTest, ALogTruncatedInPlaceContinuesFromItsNewEnd)
{
	ASSERT_TRUE(server.Start(guest_settings(share.Path())));
	TTestClient first;
	ASSERT_TRUE(first.Connect(server.Port()));
	ASSERT_EQ(first.Login("@@pub"), 0);
	ASSERT_TRUE(server.WaitForLogLine("Welcome!"));
	// The start-up probe's connection, closed before a login, is logged on
	// its own thread; its line must not land after the truncation.
	ASSERT_TRUE(server.WaitForLogLine(
		"get_command error in login_auth(). (Input/output error)"));

	// What logrotate's copytruncate does.
	ASSERT_EQ(truncate(server.LogPath().c_str(), 0), 0);
	TTestClient second;
	ASSERT_TRUE(second.Connect(server.Port()));
	ASSERT_EQ(second.Login("@@pub"), 0);
	ASSERT_TRUE(server.WaitForLogLine("Welcome!"));
	const std::string log = server.Log();
	EXPECT_EQ(log.find('\0'), std::string::npos);
	EXPECT_EQ(log.rfind("login\n", 0), 0u) << log;
}

// ThreadSanitizer sleeps a second of its own when a process exits
// (atexit_sleep_ms), so that other threads can finish their reports.
#if defined(__SANITIZE_THREAD__)
constexpr std::chrono::milliseconds kSanitizerExitPause{1000};
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr std::chrono::milliseconds kSanitizerExitPause{1000};
#else
constexpr std::chrono::milliseconds kSanitizerExitPause{0};
#endif
#else
constexpr std::chrono::milliseconds kSanitizerExitPause{0};
#endif

// The process ends about a second after "Terminating.", also while a
// connection is in the middle of a long reply and another one idles.
TEST_F(SignalTest, AStopTakesAboutASecondWithBusyAndIdleConnections)
{
	ASSERT_NO_FATAL_FAILURE(StartReading(64 * 1024 * 1024));
	TTestClient idle;
	ASSERT_TRUE(idle.Connect(server.Port()));
	ASSERT_EQ(idle.Login("@@pub"), 0);
	const auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(server.Stop(), 0);
	const auto took = std::chrono::steady_clock::now() - start;
	EXPECT_GE(took, std::chrono::milliseconds(900));
	EXPECT_LT(took, std::chrono::milliseconds(1600) + kSanitizerExitPause);
}

int
count_lines(const std::string& text, const std::string& line)
{
	int count = 0;
	for (const std::string& each : lines_of(text))
		count += each == line ? 1 : 0;
	return count;
}

// The packaged rotation rule, pointed at the test's folder, rotates twice
// while logins go on: nothing asks systemd, every line lands in exactly one
// file, and the later lines in the new one.
TEST(LogRotationTest, ThePackagedRuleLosesNoLineWithoutSystemd)
{
	if (run_shell("command -v logrotate && command -v fuser >/dev/null").code
		!= 0)
		GTEST_SKIP() << "logrotate or fuser is not installed";
	TTempDir share;
	TServer server;
	ASSERT_TRUE(server.Start(guest_settings(share.Path())));
	std::string rule = replace_all(read_file(TAMSEL_SOURCE_DIR
									   "/debian/tamsel-server.logrotate"),
		"/var/log/tamseld", server.Dir().Path());
	rule = replace_all(rule, " tamsel adm", " root root");
	write_file(share / "rotate.conf", rule);
	const std::string rotate = "logrotate -f -s '" + (share / "state") + "' '"
		+ (share / "rotate.conf") + "'";

	std::atomic<bool> done{false};
	std::atomic<int> logins{0};
	std::thread crowd([&] {
		while (!done.load()) {
			TTestClient client;
			if (client.Connect(server.Port()) && client.Login("@@pub") == 0)
				logins++;
		}
	});
	const std::string log = server.LogPath();
	for (int rotation = 0; rotation < 2; rotation++) {
		ASSERT_TRUE(wait_until(
			[&] { return count_lines(read_file(log), "Welcome!") > 0; }));
		const run_result rotated = run_shell(rotate);
		EXPECT_EQ(rotated.code, 0) << rotated.err;
	}
	ASSERT_TRUE(wait_until(
		[&] { return count_lines(read_file(log), "Welcome!") > 0; }));
	done.store(true);
	crowd.join();

	const std::string all = read_file(log) + read_file(log + ".1")
		+ run_shell("zcat '" + log + ".2.gz'").out;
	EXPECT_EQ(count_lines(all, "Welcome!"), logins.load());
	EXPECT_EQ(server.Stderr(), "Signal 1 catched.\nSignal 1 catched.\n");
}

}  // namespace
