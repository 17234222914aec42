// The share served by a real tamseld, mounted with tamsel-mount and used by
// ordinary programs.
#include "mount_harness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

using namespace mount_test;

namespace {

// A 64-bit constant, so that products such as 5 * kGiB do not overflow an int.
constexpr int64_t kGiB = 1024LL * 1024 * 1024;

// Fills the default share. Tests rely on the exact texts, names and counts, so a change here has
// to be followed in their expected output. The size of data.bin is not a multiple of a page, which
// makes its last read a short one.
void
fill_share(const std::string& share)
{
	std::string text;
	for (int i = 0; i < 2000; i++)
		text += "line " + std::to_string(i) + " of a plain text file\n";
	write_file(share + "/notes.txt", text);
	write_file(share + "/data.bin", random_bytes(3 * 1024 * 1024 + 12345, 7));
	write_file(share + "/empty", "");
	write_file(share + "/with space.txt", "blanks in the name\n");
	write_file(share + "/gr\u00FC\u00DFe \u6587\u4EF6.txt", "utf-8 name\n");
	std::string deep = share;
	// Makes a chain of twelve folders, "level 0" down to "level 11", each inside the one before,
	// with leaf.txt in the last.
	for (int i = 0; i < 12; i++) {
		deep += "/level " + std::to_string(i);
		mkdir(deep.c_str(), 0755);
	}
	write_file(deep + "/leaf.txt", "at the bottom\n");
	// Enough entries that the listing needs several replies.
	mkdir((share + "/many").c_str(), 0755);
	// The content of an entry is its own number, so entry 7 holds one byte; a later test compares
	// that size.
	for (int i = 0; i < 2500; i++)
		write_file(share + "/many/entry-with-a-longish-name-"
				+ std::to_string(i),
			std::to_string(i));
}

class MountTest : public testing::Test {
protected:
	void SetUp() override
	{
		if (!fuse_available())
			GTEST_SKIP() << "FUSE is not available here";
		ASSERT_TRUE(make_work_folder(&fWork, &fPoint));
		fShare = fWork + "/share";
		ASSERT_EQ(mkdir(fShare.c_str(), 0755), 0);
		FillShare();
		fServer = std::make_unique<TServer>(fWork, fShare);
		ASSERT_TRUE(fServer->Start());
	}

	void TearDown() override
	{
		fMount.reset();
		// A background mount is ended by unmounting it.
		remove_work_folder("", fPoint);
		fServer.reset();
		remove_work_folder(fWork, "");
	}

	virtual void FillShare() { fill_share(fShare); }

	// A failed assertion in here returns from this helper only. The calling test is marked as
	// failed but goes on with its next line.
	void Mount(const std::vector<std::string>& extra = {})
	{
		fMount = std::make_unique<TMount>(fPoint);
		ASSERT_TRUE(fMount->Start(fServer->Port(), extra)) << fMount->Errors();
	}

	std::string fWork;
	std::string fShare;
	std::string fPoint;
	std::unique_ptr<TServer> fServer;
	std::unique_ptr<TMount> fMount;
};

}  // namespace

TEST_F(MountTest, TreeMatchesTheSharedFolder)
{
	Mount();
	// Reads the content of both trees and also reports names found on one side only.
	const command_result diff = run({"diff", "-r", fShare, fPoint}, 300);
	EXPECT_EQ(diff.status, 0) << diff.output;

	const char* files[] = {"notes.txt", "data.bin", "empty", "with space.txt",
		"gr\u00FC\u00DFe \u6587\u4EF6.txt"};
	for (const char* file : files) {
		const command_result cmp = run({"cmp", fShare + "/" + file,
										   fPoint + "/" + file},
			60);
		EXPECT_EQ(cmp.status, 0) << file << ": " << cmp.output;
	}

	// Each find runs inside its own tree, so the paths are relative and the sorted lists can be
	// compared byte by byte. The lists are written to the work folder, outside both trees.
	const command_result found = shell("cd '" + fShare
			+ "' && find . | sort > '" + fWork + "/local.txt' && cd '" + fPoint
			+ "' && find . | sort > '" + fWork + "/mounted.txt' && cmp '"
			+ fWork + "/local.txt' '" + fWork + "/mounted.txt'",
		120);
	EXPECT_EQ(found.status, 0) << found.output;
}

TEST_F(MountTest, ListingAndAttributesMatch)
{
	Mount();
	const command_result listing = run({"ls", "-la", fPoint}, 60);
	ASSERT_EQ(listing.status, 0) << listing.output;
	EXPECT_NE(listing.output.find("with space.txt"), std::string::npos);
	EXPECT_NE(listing.output.find("notes.txt"), std::string::npos);

	const command_result many = shell("ls '" + fPoint + "/many' | wc -l", 60);
	EXPECT_EQ(many.output, "2500\n");

	// Size, type and permission bits and modification time come from the
	// server's listing.
	for (const char* file : {"notes.txt", "data.bin", "empty", "many"}) {
		// Size, type, permission bits and modification time in seconds. The inode number is left
		// out, as the client gives out its own.
		const std::string format = "%s %F %a %Y";
		const command_result local = run({"stat", "-c", format,
											 fShare + "/" + file},
			30);
		const command_result mounted = run({"stat", "-c", format,
											   fPoint + "/" + file},
			30);
		ASSERT_EQ(mounted.status, 0) << mounted.output;
		EXPECT_EQ(mounted.output, local.output) << file;
	}

	// The root: a read-only folder of inode 1.
	const command_result root = run({"stat", "-c", "%i %a %F", fPoint}, 30);
	EXPECT_EQ(root.output, "1 555 directory\n");

	// At the root "." and ".." describe the same folder; both are listed.
	const command_result dots = shell("ls -fa '" + fPoint
			+ "' | grep -c "
			  "'^[.][.]*$'",
		30);
	EXPECT_EQ(dots.output, "2\n");
}

TEST_F(MountTest, MountedReadOnlyUnderItsNames)
{
	Mount();
	// The blanks around the path keep the pattern from matching a longer path that merely starts
	// the same.
	const command_result table = shell("grep ' " + fPoint
			+ " ' /proc/self/mountinfo",
		10);
	EXPECT_NE(table.output.find(" ro"), std::string::npos) << table.output;
	EXPECT_NE(table.output.find("fuse.tamsel"), std::string::npos)
		<< table.output;
	EXPECT_NE(table.output.find("tamsel:127.0.0.1/docs"), std::string::npos)
		<< table.output;

	const command_result touch = run({"touch", fPoint + "/new-file"}, 10);
	EXPECT_NE(touch.status, 0);
	EXPECT_NE(touch.output.find("Read-only"), std::string::npos)
		<< touch.output;
	const command_result info = run({"stat", "-f", "-c", "%S", fPoint}, 10);
	EXPECT_EQ(info.output, "4096\n");

	// Reads of up to 1 MiB, four at a time: the read-ahead of the device.
	if (geteuid() == 0) {
		// The third field of a mountinfo line is the device as major:minor, which is also the name
		// of its folder under /sys/class/bdi. Four reads of 1024 KiB give the 4096 expected below.
		const command_result readAhead = shell("cat /sys/class/bdi/$(grep ' "
				+ fPoint
				+ " ' /proc/self/mountinfo | cut -d' ' -f3)/read_ahead_kb",
			10);
		EXPECT_EQ(readAhead.output, "4096\n");
	}
}

TEST_F(MountTest, MissingNamesAreNotFound)
{
	Mount();
	// The share has notes.txt in lower case, so this also shows that names are compared with
	// regard to case.
	const command_result missing = run({"stat", fPoint + "/NOTES.TXT"}, 10);
	EXPECT_NE(missing.status, 0);
	EXPECT_NE(missing.output.find("No such file"), std::string::npos)
		<< missing.output;
}

TEST_F(MountTest, ManyReadersAtOnce)
{
	Mount();
	std::atomic<int> failures{0};
	std::vector<std::thread> readers;
	// Six threads compare data.bin and six notes.txt, so the mount serves the same file to several
	// readers while another is being read.
	for (int i = 0; i < 12; i++) {
		readers.emplace_back([&, i] {
			const char* file = i % 2 == 0 ? "data.bin" : "notes.txt";
			const command_result cmp = run({"cmp", fShare + "/" + file,
											   fPoint + "/" + file},
				120);
			if (cmp.status != 0)
				failures++;
		});
	}
	// The threads use locals of this test by reference, so they must be joined before the count is
	// read and before the test returns.
	for (auto& reader : readers)
		reader.join();
	EXPECT_EQ(failures.load(), 0);
}

TEST_F(MountTest, SigtermUnmountsAForegroundMount)
{
	Mount();
	EXPECT_EQ(fMount->Stop(), 0);
	EXPECT_FALSE(is_mounted(fPoint));
}

TEST_F(MountTest, BackgroundMountEndsWithFusermount)
{
	write_file(fWork + "/pw", "secret\n");
	// Without -f the program goes to the background, and run returns once the starting process has
	// ended. The mount has to be in place by then, which the next two checks rely on. fMount stays
	// empty, so unmounting is up to this test, or to TearDown if it fails.
	const command_result mount = run({TAMSEL_MOUNT_PROGRAM, "-u", "anna",
										 "--password-file", fWork + "/pw",
										 "--addon", TAMSEL_ADDON, "--log",
										 fWork + "/mount.log", "-p",
										 std::to_string(fServer->Port()),
										 "127.0.0.1", "docs", fPoint},
		30);
	ASSERT_EQ(mount.status, 0) << mount.output;
	ASSERT_TRUE(is_mounted(fPoint));
	EXPECT_EQ(run({"cmp", fShare + "/notes.txt", fPoint + "/notes.txt"}, 30)
				  .status,
		0);
	EXPECT_EQ(run({"fusermount3", "-u", fPoint}, 10).status, 0);
	EXPECT_FALSE(is_mounted(fPoint));
}

TEST_F(MountTest, GuestLoginOnAGuestShare)
{
	// Started directly because the Mount helper has no way to pass another share name or the guest
	// login.
	fMount = std::make_unique<TMount>(fPoint);
	ASSERT_TRUE(fMount->Start(fServer->Port(), {}, "pub", true))
		<< fMount->Errors();
	EXPECT_EQ(run({"cmp", fShare + "/notes.txt", fPoint + "/notes.txt"}, 30)
				  .status,
		0);
}

TEST_F(MountTest, PasswordFromStandardInput)
{
	// With no password file among the arguments, the program takes the password from the text that
	// run feeds to its standard input.
	const command_result mount = run({TAMSEL_MOUNT_PROGRAM, "-u", "anna",
										 "--addon", TAMSEL_ADDON, "--log",
										 fWork + "/mount.log", "-p",
										 std::to_string(fServer->Port()),
										 "127.0.0.1", "docs", fPoint},
		30, "secret\n");
	ASSERT_EQ(mount.status, 0) << mount.output;
	EXPECT_EQ(run({"cmp", fShare + "/empty", fPoint + "/empty"}, 30).status, 0);
	EXPECT_EQ(run({"fusermount3", "-u", fPoint}, 10).status, 0);
}

TEST_F(MountTest, PasswordFromATerminalIsNotEchoed)
{
	if (shell("command -v script >/dev/null", 10).status != 0)
		GTEST_SKIP() << "no script(1) to give the program a terminal";
	// script(1) runs the program on a terminal of its own and passes on
	// what is typed, two seconds after the start, when the prompt is up.
	const std::string mount = std::string(TAMSEL_MOUNT_PROGRAM)
		+ " -u anna --addon " + TAMSEL_ADDON + " --log " + fWork
		+ "/mount.log -p " + std::to_string(fServer->Port())
		+ " 127.0.0.1 docs " + fPoint;
	// The -e of script(1) passes on the exit status of the program, without which a failed mount
	// would look like a success. The typescript goes to /dev/null, since the same text arrives on
	// standard output.
	const command_result typed =
		shell("(sleep 2; printf 'secret\\n') | script -qec '" + mount
				+ "' /dev/null",
			60);
	EXPECT_EQ(typed.status, 0) << typed.output;
	EXPECT_NE(typed.output.find("Password: "), std::string::npos)
		<< typed.output;
	// What a terminal echoes would be part of this output, so the missing password shows that echo
	// was off while it was typed.
	EXPECT_EQ(typed.output.find("secret"), std::string::npos) << typed.output;
	EXPECT_TRUE(is_mounted(fPoint));
}

TEST_F(MountTest, FailedMountsSayWhy)
{
	write_file(fWork + "/wrong", "not the password\n");
	const uint16_t nobody = free_port();
	const std::string port = std::to_string(fServer->Port());
	const struct {
		std::vector<std::string> arguments;
		std::string reason;
	} cases[] = {
		{{"-u", "anna", "--password-file", fWork + "/wrong", "-p", port,
			 "127.0.0.1", "docs", fPoint},
			"login refused"},
		{{"-u", "anna", "--password-file", fWork + "/wrong", "-p", port,
			 "127.0.0.1", "nosuchshare", fPoint},
			"login refused by 127.0.0.1 port " + port
				+ ": no such share \"nosuchshare\", or wrong user name or"
				  " password, or no access to it"},
		{{"-p", port, "127.0.0.1", "docs", fPoint}, "login refused"},
		{{"-p", std::to_string(nobody), "127.0.0.1", "docs", fPoint},
			"no server at 127.0.0.1"},
		{{"-p", port, "127.0.0.1", "docs", fWork + "/no-such-folder"},
			"mount point"},
		{{"-u", std::string(70, 'u'), "--password-file", fWork + "/wrong", "-p",
			 port, "127.0.0.1", "docs", fPoint},
			"login id"},
		{{"-p", port, "--addon", fWork + "/nothing.so", "127.0.0.1", "docs",
			 fPoint},
			"cannot load"},
	};
	for (const auto& c : cases) {
		std::vector<std::string> words = {TAMSEL_MOUNT_PROGRAM, "-f"};
		bool addonGiven = false;
		for (const auto& word : c.arguments)
			addonGiven = addonGiven || word == "--addon";
		if (!addonGiven)
			words.insert(words.end(), {"--addon", TAMSEL_ADDON});
		words.insert(words.end(), c.arguments.begin(), c.arguments.end());
		const command_result result = run(words, 30);
		EXPECT_NE(result.status, 0) << c.reason;
		EXPECT_NE(result.output.find(c.reason), std::string::npos)
			<< c.reason << ": " << result.output;
		// The add-on's own debug lines may come first; the program's
		// reason is one line, the last.
		const std::string last = result.output.substr(
			result.output.rfind('\n', result.output.size() - 2) + 1);
		EXPECT_EQ(last.rfind("tamsel-mount: ", 0), 0u) << result.output;
		EXPECT_FALSE(is_mounted(fPoint));
	}
}

TEST_F(MountTest, ServerThatNeverGreetsTimesOut)
{
	// A listener that accepts and says nothing.
	const int quiet = socket(AF_INET, SOCK_STREAM, 0);
	// The port stays zero, so bind picks a free one and getsockname reads it back.
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	ASSERT_EQ(bind(quiet, reinterpret_cast<sockaddr*>(&address),
				  sizeof(address)),
		0);
	socklen_t length = sizeof(address);
	getsockname(quiet, reinterpret_cast<sockaddr*>(&address), &length);
	// The system completes connections to a listening socket by itself, so the client gets
	// connected although accept is never called, and then waits for a greeting.
	listen(quiet, 4);
	const command_result result = run({TAMSEL_MOUNT_PROGRAM, "-f", "--addon",
										  TAMSEL_ADDON, "-t", "1", "-p",
										  std::to_string(
											  ntohs(address.sin_port)),
										  "127.0.0.1", "docs", fPoint},
		30);
	close(quiet);
	EXPECT_NE(result.status, 0);
	EXPECT_NE(result.output.find("no answer from 127.0.0.1"), std::string::npos)
		<< result.output;
	// The time-out was set to one second; the rest of the limit is room for a slow machine.
	EXPECT_LT(result.seconds, 10);
}

namespace {

// Replaces the default share by a single file larger than a 32-bit offset can reach.
class SparseMountTest : public MountTest {
protected:
	void FillShare() override
	{
		// 5 GiB with a few marked places above 4 GiB; the rest is a hole.
		const std::string path = fShare + "/huge.img";
		const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		ASSERT_GE(fd, 0);
		// Extends the file without writing to it, so the 5 GiB take hardly any space where the
		// file system supports holes.
		ASSERT_EQ(ftruncate(fd, 5 * kGiB), 0);
		// The first mark starts 3 bytes before 4 GiB and runs across the boundary, the second lies
		// a little above it, and the third starts 100 bytes before the end of the file.
		for (int64_t offset :
			{4 * kGiB - 3, 4 * kGiB + 65536 * 3 + 17, 5 * kGiB - 100}) {
			const std::string mark = "mark at " + std::to_string(offset) + "|";
			ASSERT_EQ(pwrite(fd, mark.data(), mark.size(), offset),
				static_cast<ssize_t>(mark.size()));
		}
		close(fd);
	}
};

}  // namespace

TEST_F(SparseMountTest, ReadsAboveFourGiB)
{
	Mount();
	const command_result size = run({"stat", "-c", "%s", fPoint + "/huge.img"},
		10);
	EXPECT_EQ(size.output, std::to_string(5 * kGiB) + "\n");
	// The same windows read locally and through the mount; 65536-byte
	// blocks from block 65535 on start just below 4 GiB.
	for (const char* window : {"skip=65535 count=8", "skip=81900 count=20"}) {
		const std::string dd = std::string("dd bs=65536 status=none ") + window;
		const command_result same = shell(dd + " if='" + fShare
				+ "/huge.img' | md5sum; " + dd + " if='" + fPoint
				+ "/huge.img' | md5sum",
			120);
		ASSERT_EQ(same.status, 0) << same.output;
		// Both sums are taken from standard input, so the two lines carry the same name and differ
		// only if the data does. They are equally long, which is why split serves as the length of
		// the second one too.
		const size_t split = same.output.find('\n');
		EXPECT_EQ(same.output.substr(0, split),
			same.output.substr(split + 1, split))
			<< window;
	}
	const command_result tail = shell("tail -c 100 '" + fPoint
			+ "/huge.img' | head -c 19",
		60);
	// 5 GiB is 5368709120, less 100 gives the offset in the mark. Eight characters of text, ten
	// digits and the bar make the 19 bytes that head lets through.
	EXPECT_EQ(tail.output, "mark at 5368709020|");
}

namespace {

// Shares files big enough that a test can read at places the client has not fetched yet, and a
// folder that stays unlisted until after a restart.
class RecoveryMountTest : public MountTest {
protected:
	void FillShare() override
	{
		write_file(fShare + "/big.bin", random_bytes(64 * 1024 * 1024, 3));
		// Long enough that a reader is still at it when the server dies.
		const int fd = open((fShare + "/long.img").c_str(),
			O_WRONLY | O_CREAT | O_TRUNC, 0644);
		ASSERT_GE(fd, 0);
		ASSERT_EQ(ftruncate(fd, 8 * kGiB), 0);
		close(fd);
		write_file(fShare + "/small.txt", "still here\n");
		mkdir((fShare + "/later").c_str(), 0755);
		write_file(fShare + "/later/inside.txt", "listed after the restart\n");
	}
};

}  // namespace

TEST_F(RecoveryMountTest, ServerKilledDuringAReadThenRestarted)
{
	// Sets the time-out to three seconds, which the limit on the failing read below is built from.
	Mount({"-t", "3"});
	const std::string big = fPoint + "/big.bin";
	const int fd = open(big.c_str(), O_RDONLY);
	ASSERT_GE(fd, 0);
	std::vector<char> buffer(65536);
	ASSERT_EQ(pread(fd, buffer.data(), buffer.size(), 0), 65536);

	fServer->Kill();
	// Far beyond anything read ahead, so it has to go to the server.
	const auto start = std::chrono::steady_clock::now();
	// 48 MiB lies well inside the 64 MiB file, so a negative result is an error from the lost
	// server and not the end of the file, which would give 0.
	const ssize_t result = pread(fd, buffer.data(), buffer.size(), 48 << 20);
	const double seconds = std::chrono::duration<double>(
		std::chrono::steady_clock::now() - start)
							   .count();
	EXPECT_LT(result, 0);
	// The time-out plus five seconds of slack.
	EXPECT_LT(seconds, 3 + 5);
	close(fd);

	ASSERT_TRUE(fServer->Start());
	const command_result again = run({"cmp", fShare + "/big.bin", big}, 120);
	EXPECT_EQ(again.status, 0) << again.output;
	// The listing connection finds out that its server went away on its
	// next request, which is sent again on a new connection.
	const command_result listed = run({"cat", fPoint + "/later/inside.txt"},
		30);
	EXPECT_EQ(listed.status, 0);
	EXPECT_EQ(listed.output, "listed after the restart\n");
}

TEST_F(RecoveryMountTest, ReaderFailsWithinTheTimeOutWhenTheServerDies)
{
	Mount({"-t", "2"});
	// Written by the thread below, so it may be looked at only after the join.
	command_result reader;
	std::thread reading([&] {
		reader = shell("cat '" + fPoint + "/long.img' > /dev/null", 120);
	});
	// Gives cat time to get going; the 8 GiB file keeps it busy well past the kill.
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	const auto killed = std::chrono::steady_clock::now();
	fServer->Kill();
	reading.join();
	const double afterKill = std::chrono::duration<double>(
		std::chrono::steady_clock::now() - killed)
								 .count();
	EXPECT_NE(reader.status, 0) << reader.output;
	EXPECT_LT(afterKill, 2 + 5);
}

TEST_F(RecoveryMountTest, ReadersDoNotSeeAServerRestartWithAPause)
{
	Mount({"-t", "3"});
	const std::string big = fPoint + "/big.bin";
	const std::string expected = read_file(fShare + "/big.bin");
	ASSERT_EQ(expected.size(), 64u << 20);
	const int fd = open(big.c_str(), O_RDONLY);
	ASSERT_GE(fd, 0);
	std::vector<char> buffer(1 << 20);
	ASSERT_EQ(pread(fd, buffer.data(), 65536, 0), 65536);
	void* const mapped = mmap(nullptr, expected.size(), PROT_READ, MAP_SHARED,
		fd, 0);
	ASSERT_NE(mapped, MAP_FAILED);

	fServer->Kill();
	// Back after a pause shorter than a read's deadline (two time-outs).
	std::thread restart([this] {
		std::this_thread::sleep_for(std::chrono::seconds(3));
		EXPECT_TRUE(fServer->Start());
	});
	// A reader and a page fault of an mmap reader, both far beyond anything
	// read ahead, while the server is away.
	constexpr size_t kReadAt = 32 << 20;
	constexpr size_t kFaultAt = 48 << 20;
	auto reading = std::async(std::launch::async,
		[&] { return pread(fd, buffer.data(), buffer.size(), kReadAt); });
	const bool faultedRight = memcmp(static_cast<const char*>(mapped)
									  + kFaultAt,
								  expected.data() + kFaultAt, 1 << 20)
		== 0;
	EXPECT_EQ(reading.get(), static_cast<ssize_t>(buffer.size()));
	EXPECT_EQ(memcmp(buffer.data(), expected.data() + kReadAt, buffer.size()),
		0);
	EXPECT_TRUE(faultedRight);
	restart.join();
	munmap(mapped, expected.size());
	close(fd);

	const command_result sums = shell("sha256sum < '" + big + "'; sha256sum < '"
			+ fShare + "/big.bin'",
		120);
	ASSERT_EQ(sums.status, 0) << sums.output;
	const size_t split = sums.output.find('\n');
	EXPECT_EQ(sums.output.substr(0, split),
		sums.output.substr(split + 1, split));
}

namespace {

// Cuts the last part off the path of the mount program, so "/a/bin/tamsel-mount" becomes "/a/bin".
// A path without a slash would come back unchanged.
std::string
program_folder()
{
	const std::string program = TAMSEL_MOUNT_PROGRAM;
	return program.substr(0, program.rfind('/'));
}

// Protects blanks and other special characters from the shell. The text itself must not contain a
// single quote, which would end the quoting early.
std::string
shell_quoted(const std::string& text)
{
	return "'" + text + "'";
}

// Runs the line as another user, with no groups of root's.
command_result
as_nobody(const std::string& line)
{
	// The line is appended to a shell command, so setpriv applies only to its first program. In
	// "cat file | head -n 1" the cat runs as nobody, while head runs as the test's user and
	// decides the status.
	return shell("setpriv --reuid=nobody --regid=nogroup --clear-groups "
			+ line,
		30);
}

}  // namespace

TEST_F(MountTest, MountMinusTAndAnFstabLine)
{
	if (shell("command -v unshare >/dev/null && unshare -m true", 10).status
		!= 0)
		GTEST_SKIP() << "no private mount namespace here";
	// mount(8) finds helpers only in /sbin: inside a mount namespace of its
	// own, the test puts the helper there.
	const std::string helpers = fWork + "/sbin";
	ASSERT_EQ(mkdir(helpers.c_str(), 0755), 0);
	// Linked and not copied, so the helper is still run from the program's own folder.
	ASSERT_EQ(symlink((program_folder() + "/mount.tamsel").c_str(),
				  (helpers + "/mount.tamsel").c_str()),
		0);
	const std::string password = fWork + "/anna.pw";
	write_file(password, "secret\n");
	ASSERT_EQ(chmod(password.c_str(), 0600), 0);
	const std::string options = "user=anna,password_file=" + password
		+ ",port=" + std::to_string(fServer->Port());
	// Same options as the direct mount, plus some that are meant for the boot process and must not
	// make the mount fail. The noauto keeps the entry out of "mount -a" only; naming the mount
	// point still mounts it.
	write_file(fWork + "/fstab",
		"127.0.0.1:docs " + fPoint + " tamsel " + options
			+ ",timeout=5,_netdev,nofail,noauto,x-systemd.automount 0 0\n");

	const std::string point = shell_quoted(fPoint);
	// Binds the helper folder over /sbin, mounts once with -t and once from the fstab, and reads a
	// file each time. With set -e the first failing step ends the script, and the trap then
	// detaches a mount left behind. After a full run there is nothing to detach, which its "||
	// true" allows for. The bind mount disappears together with the namespace.
	const command_result result =
		run({"unshare", "-m", "sh", "-c",
				"trap 'umount -l " + point
					+ " 2>/dev/null || true' EXIT\n"
					  "set -e\n"
					  "mount --bind "
					+ shell_quoted(helpers)
					+ " /sbin\n"
					  "mount -t tamsel -o rw,"
					+ options + " 127.0.0.1:docs " + point
					+ "\n"
					  "grep ' "
					+ fPoint
					+ " fuse.tamsel ' /proc/self/mounts | cut -d' ' -f1,3,4 "
					  "| cut -d, -f1\n"
					  "head -n 1 "
					+ point
					+ "/notes.txt\n"
					  "umount "
					+ point
					+ "\n"
					  "test ! -e "
					+ point
					+ "/notes.txt\n"
					  "mount -T "
					+ shell_quoted(fWork + "/fstab") + " " + point
					+ "\n"
					  "cat "
					+ point
					+ "/'with space.txt'\n"
					  "umount "
					+ point
					+ "\n"
					  "echo unmounted\n"},
			60);
	EXPECT_EQ(result.status, 0) << result.output;
	// The options asked for rw, yet the first line says ro: the mount is read-only whatever was
	// requested.
	EXPECT_EQ(result.output,
		"tamsel:127.0.0.1/docs fuse.tamsel ro\n"
		"line 0 of a plain text file\n"
		"blanks in the name\n"
		"unmounted\n");
}

TEST_F(MountTest, OtherUsersReadAsTheModesAllow)
{
	write_file(fShare + "/private.txt", "for root only\n");
	ASSERT_EQ(chmod((fShare + "/private.txt").c_str(), 0600), 0);
	// The test's folder is private to root; the mount under it must not be.
	ASSERT_EQ(chmod(fWork.c_str(), 0755), 0);

	Mount();
	// Without allow_other, FUSE turns away users other than the one who mounted, whatever the
	// modes say.
	EXPECT_NE(as_nobody("ls " + shell_quoted(fPoint)).status, 0);
	// Has to be unmounted first, since a folder that is already a mount point is refused.
	ASSERT_EQ(fMount->Stop(), 0);

	Mount({"-o", "allow_other"});
	const command_result listed = as_nobody("ls " + shell_quoted(fPoint));
	EXPECT_EQ(listed.status, 0) << listed.output;
	const command_result read = as_nobody(
		"cat " + shell_quoted(fPoint + "/notes.txt") + " | head -n 1");
	EXPECT_EQ(read.output, "line 0 of a plain text file\n");
	const command_result refused = as_nobody(
		"cat " + shell_quoted(fPoint + "/private.txt"));
	EXPECT_NE(refused.status, 0);
	EXPECT_NE(refused.output.find("Permission denied"), std::string::npos)
		<< refused.output;
	// Root can read the same file through the same mount, so the refusal above came from the mode
	// bits and not from a file that cannot be served.
	EXPECT_EQ(run({"cat", fPoint + "/private.txt"}).output, "for root only\n");
}

TEST_F(MountTest, OwnerAndGroupFromTheOptions)
{
	// The user is given by name and the group by number, so both forms are covered; stat prints
	// them back the same way.
	Mount({"-o", "uid=nobody,gid=12345"});
	const command_result owner = run(
		{"stat", "-c", "%U %g", fPoint + "/notes.txt"});
	EXPECT_EQ(owner.output, "nobody 12345\n");
}

TEST_F(MountTest, AMountPointInUseIsRefused)
{
	Mount();
	// Asks for another share on the same folder, which shows that the refusal depends on the mount
	// point and not on what is mounted there.
	const command_result again = run({TAMSEL_MOUNT_PROGRAM, "-f", "-p",
										 std::to_string(fServer->Port()),
										 "--addon", TAMSEL_ADDON, "127.0.0.1",
										 "pub", fPoint},
		30);
	EXPECT_EQ(again.status, 1);
	// The whole output is compared, so any further line would fail the test.
	EXPECT_EQ(again.output,
		"tamsel-mount: " + fPoint + " is already a mount point\n");
	// The refused attempt must leave the first mount working.
	EXPECT_EQ(run({"cat", fPoint + "/empty"}).status, 0);
}

TEST_F(MountTest, ErrorsAreTheOnesTheServerGave)
{
	Mount({"-t", "3"});
	ASSERT_EQ(run({"ls", fPoint}).status, 0);
	// Listed, then gone on the server: the open says so.
	ASSERT_EQ(unlink((fShare + "/notes.txt").c_str()), 0);
	const command_result gone = run({"cat", fPoint + "/notes.txt"});
	EXPECT_NE(gone.output.find("No such file or directory"), std::string::npos)
		<< gone.output;

	fServer->Kill();
	// Paths below the top folder, of which the listing above brought only the first part, so each
	// command needs an answer from the server that is now down.
	const struct {
		std::vector<std::string> command;
	} cases[] = {
		{{"stat", fPoint + "/many/entry-with-a-longish-name-7"}},
		{{"ls", fPoint + "/level 0"}},
		{{"cat", fPoint + "/level 0/level 1/x"}},
	};
	for (const auto& test : cases) {
		const command_result down = run(test.command, 30);
		EXPECT_NE(down.status, 0) << test.command[1];
		// A wrong answer here would be "No such file", which programs take as a fact about the
		// file and not as a lost server.
		EXPECT_NE(down.output.find("Connection refused"), std::string::npos)
			<< down.output;
		EXPECT_LT(down.seconds, 3 + 5) << test.command[1];
	}
	// Nothing of that was remembered as missing.
	ASSERT_TRUE(fServer->Start());
	// The same paths as in the cases above now have to work. Entry 7 holds the single character of
	// its number, hence size 1.
	EXPECT_EQ(run({"stat", "-c", "%s",
					  fPoint + "/many/entry-with-a-longish-name-7"})
				  .output,
		"1\n");
	EXPECT_EQ(run({"ls", fPoint + "/level 0"}).output, "level 1\n");
}

TEST_F(MountTest, AFileTheServerMayNotReadIsPermissionDenied)
{
	write_file(fShare + "/private.txt", "for root only\n");
	ASSERT_EQ(chmod((fShare + "/private.txt").c_str(), 0600), 0);
	// The server is about to run as nobody, so the work folder and the configuration in it have to
	// be open to that user.
	ASSERT_EQ(chmod(fWork.c_str(), 0755), 0);
	ASSERT_EQ(chmod((fWork + "/tamsel.conf").c_str(), 0644), 0);
	// A server that does not run as root, so that its open is refused.
	fServer->Kill();
	// Has to be set while the server is down, because the prefix takes effect when the next Start
	// launches it.
	fServer->RunUnder(
		{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
	ASSERT_TRUE(fServer->Start());
	Mount();
	// This cat runs as the test's own user and not as nobody, so the test depends on the server's
	// refusal being passed on as the matching error.
	const command_result refused = run({"cat", fPoint + "/private.txt"});
	EXPECT_NE(refused.status, 0);
	EXPECT_NE(refused.output.find("Permission denied"), std::string::npos)
		<< refused.output;
	EXPECT_EQ(run({"cat", fPoint + "/with space.txt"}).output,
		"blanks in the name\n");
}

TEST_F(MountTest, NothingFailsAfterAServerRestart)
{
	Mount({"-t", "3"});
	// Makes the mount use its listing connection before the server goes away, so that there is an
	// old connection to trip over.
	ASSERT_EQ(run({"ls", fPoint + "/level 0"}).status, 0);
	fServer->Kill();
	ASSERT_TRUE(fServer->Start());
	// The listing connection died with the old server; the request that
	// finds out is sent again on a new one.
	const command_result listed = shell(
		"ls " + shell_quoted(fPoint + "/many") + " | wc -l");
	EXPECT_EQ(listed.status, 0);
	EXPECT_EQ(listed.output, "2500\n");
}

TEST_F(MountTest, BrowserListsTheServersOfThePrivateNetwork)
{
	if (shell("command -v unshare >/dev/null && unshare -n true", 10).status
		!= 0)
		GTEST_SKIP() << "no private network namespace here";
	const std::string config = fWork + "/browsable.conf";
	// Two shares under one comment, since the expected line names both after it, separated by a
	// comma.
	write_file(config,
		"global {\n  browsable yes\n  comment \"Office\"\n"
		"  guest_ok yes\n}\ndocs {\n  path \""
			+ fShare
			+ "\"\n  guest_ok yes\n}\n"
			  "music {\n  path \""
			+ fShare + "\"\n  guest_ok yes\n}\n");
	// The watcher writes here and wait_for polls it, up to 100 times with 0.1 seconds between, so
	// each wait gives up after roughly ten seconds.
	const std::string watched = fWork + "/watch.out";
	// A fixed port does no harm, as the network namespace is private to this test.
	const std::string server = std::string(TAMSELD_PROGRAM) + " --config "
		+ shell_quoted(config) + " --port 4989 --address 127.0.0.1";
	// The script first lists with no server running, then starts the watcher and the server in the
	// background and lists again. It stops the server only after the watcher has seen it come, and
	// the watcher only after it has seen the server go. Without these waits the last lines could
	// be missing from the file.
	const std::string browser = TAMSEL_MOUNT_PROGRAM;
	// Everything that broadcasts runs only inside this namespace.
	const command_result result = run(
		{"unshare", "-n", "sh", "-c",
			"set -e\n"
			"ip link set lo up\n"
			// The source address is given so that the announcements come from
			// 127.0.0.1 rather than from no address at all.
			"ip route add broadcast 255.255.255.255 dev lo src 127.0.0.1\n"
			"wait_for() { for i in $(seq 100); do grep -q \"$1\" "
				+ shell_quoted(watched)
				+ " && return 0; sleep 0.1; done; return 1; }\n"
				  "echo none; "
				+ browser + " --list --wait 0.5\n" + browser + " --watch > "
				+ shell_quoted(watched) + " & watcher=$!\n" + server
				+ " 2>/dev/null & server=$!\n"
				  "echo listed; "
				+ browser
				+ " --list\n"
				  "wait_for '^+ '\n"
				  "kill -INT $server; wait $server || true\n"
				  "wait_for '^- '\n"
				  "kill -INT $watcher; wait $watcher\n"
				  "echo watched; cat "
				+ shell_quoted(watched) + "\n"},
		60);
	EXPECT_EQ(result.status, 0) << result.output;
	// An entry consists of address, comment and share names with tabs between; the watcher puts +
	// before a server that appeared and - before one that left, the latter with the address alone.
	EXPECT_EQ(result.output,
		"none\n"
		"listed\n127.0.0.1\tOffice\tdocs,music\n"
		"watched\n+ 127.0.0.1\tOffice\tdocs,music\n- 127.0.0.1\n");
}

TEST_F(RecoveryMountTest, AnOpenFileReadsOnAfterAServerRestart)
{
	Mount({"-t", "3"});
	const int fd = open((fPoint + "/big.bin").c_str(), O_RDONLY);
	ASSERT_GE(fd, 0);
	// The same file opened directly in the share gives the bytes to compare with.
	const int local = open((fShare + "/big.bin").c_str(), O_RDONLY);
	ASSERT_GE(local, 0);
	std::vector<char> got(65536);
	std::vector<char> wanted(65536);
	ASSERT_EQ(pread(fd, got.data(), got.size(), 0), 65536);

	fServer->Kill();
	ASSERT_TRUE(fServer->Start());
	// Far beyond anything read ahead: the read meets the dead connection,
	// which is replaced, and the file opened again where it was.
	for (const off_t position : {off_t(40) << 20, off_t(20) << 20}) {
		// The first read goes to 40 MiB and the second back to 20 MiB, so the reopened file has to
		// serve any position, not just carry on forwards.
		ASSERT_EQ(pread(fd, got.data(), got.size(), position), 65536)
			<< position;
		ASSERT_EQ(pread(local, wanted.data(), wanted.size(), position), 65536);
		EXPECT_EQ(got, wanted) << position;
	}

	// With the server down the same read fails, within the time-out.
	fServer->Kill();
	const auto start = std::chrono::steady_clock::now();
	// 56 MiB is inside the file but was not read before, so no cached data can answer in place of
	// the server.
	EXPECT_LT(pread(fd, got.data(), got.size(), off_t(56) << 20), 0);
	const double seconds = std::chrono::duration<double>(
		std::chrono::steady_clock::now() - start)
							   .count();
	EXPECT_LT(seconds, 3 + 5);
	close(local);
	close(fd);
}

namespace {

// Shares one file under three names, two side by side and one in a subfolder, along with an
// unrelated file. On the server the three names have a single inode.
class HardLinkMountTest : public MountTest {
protected:
	void FillShare() override
	{
		write_file(fShare + "/original.txt", "one file, three names\n");
		ASSERT_EQ(link((fShare + "/original.txt").c_str(),
					  (fShare + "/second.txt").c_str()),
			0);
		mkdir((fShare + "/sub").c_str(), 0755);
		ASSERT_EQ(link((fShare + "/original.txt").c_str(),
					  (fShare + "/sub/third.txt").c_str()),
			0);
		write_file(fShare + "/other.txt", "another file\n");
	}
};

}  // namespace

TEST_F(HardLinkMountTest, EveryNameIsListedAndReadable)
{
	Mount();
	const command_result listing = run({"ls", "-1", fPoint}, 30);
	EXPECT_EQ(listing.output, "original.txt\nother.txt\nsecond.txt\nsub\n");
	EXPECT_EQ(run({"ls", "-1", fPoint + "/sub"}, 30).output, "third.txt\n");
	for (const char* name : {"original.txt", "second.txt", "sub/third.txt"}) {
		const command_result cmp = run({"cmp", fShare + "/original.txt",
										   fPoint + "/" + name},
			30);
		EXPECT_EQ(cmp.status, 0) << name << ": " << cmp.output;
	}
	EXPECT_EQ(run({"cmp", fShare + "/other.txt", fPoint + "/other.txt"}, 30)
				  .status,
		0);
	// Each name is a node of its own on the client, with the file's size.
	const command_result stats = run({"stat", "-c", "%i %s",
										 fPoint + "/original.txt",
										 fPoint + "/second.txt",
										 fPoint + "/sub/third.txt"},
		30);
	ASSERT_EQ(stats.status, 0) << stats.output;
	std::vector<std::string> inodes;
	size_t start = 0;
	// Splits the output into lines; the part before the blank is the inode number and the part
	// after it the size.
	for (size_t end;
		 (end = stats.output.find('\n', start)) != std::string::npos;
		 start = end + 1) {
		const std::string line = stats.output.substr(start, end - start);
		// The text written to original.txt is 22 bytes long, line break included.
		EXPECT_EQ(line.substr(line.find(" ") + 1), "22") << line;
		inodes.push_back(line.substr(0, line.find(' ')));
	}
	ASSERT_EQ(inodes.size(), 3u);
	// Three inequalities are needed, because two different neighbours say nothing about the first
	// and the last.
	EXPECT_NE(inodes[0], inodes[1]);
	EXPECT_NE(inodes[0], inodes[2]);
	EXPECT_NE(inodes[1], inodes[2]);
}

namespace {

// Counts matches that do not overlap, going on behind each one: "aa" is found twice in "aaaa". The
// word must not be empty, since the search would then never move on.
size_t
count_of(const std::string& text, const std::string& word)
{
	size_t count = 0;
	for (size_t at = text.find(word); at != std::string::npos;
		 at = text.find(word, at + word.size()))
		count++;
	return count;
}

// The mount's established connections to the server, seen from its side.
int
client_connections(uint16_t port)
{
	// Both ends of a loopback connection are on this machine. Asking for the server's port as the
	// destination picks the client's end only, so each connection counts once.
	const command_result listed = shell("ss -Htn state established"
										" '( dport = :"
			+ std::to_string(port) + " )' dst 127.0.0.1 | wc -l",
		10);
	// A failed command gives -1, which no caller waits for, so it cannot pass for a count.
	return listed.status == 0 ? std::atoi(listed.output.c_str()) : -1;
}

// Waits (bounded) until the mount holds this many connections.
bool
connections_become(uint16_t port, int wanted, double seconds)
{
	const auto start = std::chrono::steady_clock::now();
	for (;;) {
		// The count is taken before the clock is looked at, so there is at least one try however
		// short the limit.
		if (client_connections(port) == wanted)
			return true;
		if (std::chrono::duration<double>(
				std::chrono::steady_clock::now() - start)
				.count()
			> seconds)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
	}
}

}  // namespace

TEST_F(MountTest, FilesReadOneAfterAnotherShareOneLogin)
{
	Mount();
	const std::string logins = fWork + "/server.log";
	// The second name is the one from fill_share, spelled as UTF-8 bytes. The literal is split
	// before the "e" because that letter is a hexadecimal digit and would otherwise be read as
	// part of the escape.
	for (const char* file : {"with space.txt",
			 "gr\xC3\xBC\xC3\x9F"
			 "e \xE6\x96\x87\xE4\xBB\xB6.txt"}) {
		EXPECT_EQ(run({"cmp", fShare + "/" + file, fPoint + "/" + file}).status,
			0)
			<< file;
	}
	// The main connection, the node-monitor connection and one connection
	// for all the files.
	EXPECT_EQ(count_of(read_file(logins), "Welcome!"), 3u);
	// Compared with the logins just counted: three were made and the same number is still open, so
	// the file connection was kept after the second file was closed.
	EXPECT_EQ(client_connections(fServer->Port()), 3);
	// The unused one is closed after a few seconds; unmounting closes the
	// rest.
	EXPECT_TRUE(connections_become(fServer->Port(), 2, 10));
	EXPECT_EQ(fMount->Stop(), 0);
	EXPECT_TRUE(connections_become(fServer->Port(), 0, 10));
}

TEST_F(MountTest, APooledConnectionKilledWithTheServerIsReplaced)
{
	Mount({"-t", "3"});
	EXPECT_EQ(run({"cmp", fShare + "/with space.txt",
					  fPoint + "/with space.txt"})
				  .status,
		0);
	// The file connection from the cmp is still waiting for reuse when its server dies. The next
	// file is one that was not read before, so it has to go over the network and meets that dead
	// connection.
	fServer->Kill();
	ASSERT_TRUE(fServer->Start());
	const command_result read = run({"cat",
		fPoint
			+ "/level 0/level 1/level 2"
			  "/level 3/level 4/level 5/level 6/level 7/level 8/level 9/level 10"
			  "/level 11/leaf.txt"});
	EXPECT_EQ(read.status, 0) << read.output;
	EXPECT_EQ(read.output, "at the bottom\n");
}

namespace {

// Folders of small files, listed and read by many programs at once while
// the kernel chooses between plain listings and listings with attributes,
// and forgets nodes when its caches are dropped.
class StressMountTest : public MountTest {
protected:
	void FillShare() override
	{
		// Each of the six folders gets 150 files, and a subfolder with one file for every tenth of
		// them, which makes 15.
		for (int d = 0; d < 6; d++) {
			const std::string folder = fShare + "/d" + std::to_string(d);
			mkdir(folder.c_str(), 0755);
			mkdir((folder + "/sub").c_str(), 0755);
			for (int f = 0; f < 150; f++) {
				write_file(folder + "/f" + std::to_string(f),
					"file " + std::to_string(f) + "\n");
				if (f % 10 == 0)
					write_file(folder + "/sub/s" + std::to_string(f), "s\n");
			}
		}
	}
};

}  // namespace

TEST_F(StressMountTest, FindListAndReadInParallel)
{
	Mount();
	// Writing to this file takes root's rights; without them the caches are left alone and the
	// rest of the test still runs.
	const bool canDrop = access("/proc/sys/vm/drop_caches", W_OK) == 0;
	const std::string point = shell_quoted(fPoint);
	const std::vector<std::string> work = {
		"find " + point + " -type f | wc -l",
		"for d in 0 1 2 3 4 5; do ls -f " + point + "/d$d; done | wc -l",
		"cat " + point + "/d*/f* | wc -l",
		"find " + point + " -name 's*' | wc -l",
		"ls -l " + point + "/d3 | wc -l",
		"cat " + point + "/d*/sub/* | wc -l",
	};
	// In the order of the commands: 6 * (150 + 15) files; 6 * 153 names, as each folder also lists
	// sub, "." and ".."; 900 files of one line; 90 files and the 6 folders called sub; 151 names
	// and the line with the total; 90 lines from the subfolders.
	const std::vector<std::string> expected = {"990\n", "918\n", "900\n",
		"96\n", "152\n", "90\n"};
	std::atomic<int> wrong{0};
	std::vector<std::thread> workers;
	for (size_t i = 0; i < work.size(); i++) {
		workers.emplace_back([&, i] {
			for (int round = 0; round < 6; round++) {
				const command_result done = shell(work[i], 120);
				if (done.status != 0 || done.output != expected[i]) {
					ADD_FAILURE() << work[i] << ": " << done.output;
					wrong++;
				}
			}
		});
	}
	// Dropping the kernel's dentries and inodes makes it forget nodes while
	// the requests above are using them.
	for (int i = 0; canDrop && i < 5; i++) {
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
		write_file("/proc/sys/vm/drop_caches", "2\n");
	}
	// The workers use the lists and the counter of this test, so they are joined before anything
	// is checked or unmounted.
	for (auto& worker : workers)
		worker.join();
	EXPECT_EQ(wrong.load(), 0);
	EXPECT_TRUE(is_mounted(fPoint));
	EXPECT_EQ(fMount->Stop(), 0);
	// Looked at after the mount has stopped, so that reports a sanitizer prints only at exit are
	// included.
	EXPECT_EQ(fMount->Errors().find("Sanitizer"), std::string::npos)
		<< fMount->Errors();
}

TEST_F(MountTest, DiskUsageOfSmallFilesMatchesTheServer)
{
	Mount();
	// du adds up the blocks that stat reports and not the sizes, so this compares block counts.
	// Only the total is kept, because the lines above it contain the differing paths.
	const auto usage = [](const std::string& folder) {
		return shell("du -ck " + shell_quoted(folder) + "/* | tail -n 1")
			.output;
	};
	EXPECT_EQ(usage(fPoint + "/many"), usage(fShare + "/many"));
}

namespace {

// A folder of small files of every size around the page and the read-ahead
// bound, and a run of many more, read by programs that go through it in
// listing order.
class SmallFilesMountTest : public MountTest {
protected:
	void FillShare() override
	{
		const std::string folder = fShare + "/small";
		mkdir(folder.c_str(), 0755);
		const size_t sizes[] = {0, 1, 4095, 4096, 4097, 65536, 256 * 1024,
			256 * 1024 + 1};
		// Each file gets its own seed, so data that ends up under another file's name does not
		// match.
		unsigned seed = 1;
		for (const size_t size : sizes) {
			write_file(folder + "/size-" + std::to_string(size),
				random_bytes(size, seed++));
		}
		for (int i = 0; i < 300; i++) {
			std::string text;
			// Adds whole lines until a page is full: for file 17 a line has 21 bytes, so 196 lines
			// give 4116. The number in each line shows which file the data belongs to.
			while (text.size() < 4096)
				text += "file " + std::to_string(i) + " line of text\n";
			write_file(folder + "/f" + std::to_string(i), text);
		}
	}
};

}  // namespace

TEST_F(SmallFilesMountTest, FilesReadInListingOrderMatchTheServersCopy)
{
	Mount();
	const std::string copy = fWork + "/copy";
	ASSERT_EQ(mkdir(copy.c_str(), 0755), 0);
	const command_result tar = shell("tar cf - -C " + shell_quoted(fPoint)
			+ "/small . | tar xf - -C " + shell_quoted(copy),
		120);
	EXPECT_EQ(tar.status, 0) << tar.output;
	const command_result diff = run({"diff", "-r", fShare + "/small", copy},
		120);
	EXPECT_EQ(diff.status, 0) << diff.output;

	// cmp file by file, in the order of the listing, once more on the same
	// mount.
	const command_result compared = shell("cd " + shell_quoted(fPoint)
			+ "/small && ls -f | grep -v '^[.]' | while read -r f; do cmp \"$f\" "
			+ shell_quoted(fShare) + "/small/\"$f\" || exit 1; done",
		120);
	EXPECT_EQ(compared.status, 0) << compared.output;

	// The files were fetched ahead on connections side by side (more than
	// the mount's two and one for the reader), and yet no file was opened
	// twice for one reader. The second reader finds the file in the
	// kernel's cache (unless memory ran short), and it is not fetched again.
	const std::string log = read_file(fWork + "/server.log");
	EXPECT_GT(count_of(log, "Welcome!"), 3u);
	const std::string opened = "fopen " + fShare + "/small/f17\n";
	EXPECT_GE(count_of(log, opened), 1u);
	EXPECT_LE(count_of(log, opened), 2u);
	EXPECT_EQ(fMount->Stop(), 0);
	EXPECT_EQ(fMount->Errors().find("Sanitizer"), std::string::npos)
		<< fMount->Errors();
}

namespace {

// grown.txt of 15 bytes with 32 more.
const std::string kGrown = "fifteen bytes\n\n" + std::string(31, '+') + "\n";

// A share whose files change on the server while it is mounted.
class ChangingShareMountTest : public MountTest {
protected:
	void FillShare() override
	{
		write_file(fShare + "/hello.txt", "Hello world\n");
		write_file(fShare + "/grown.txt", "fifteen bytes\n\n");
		write_file(fShare + "/empty.txt", "");
		write_file(fShare + "/app.log", "line 1\nline 2\n");
		mkdir((fShare + "/docs").c_str(), 0755);
		write_file(fShare + "/docs/old.txt", "old\n");
	}

	// Replaces a file of the share the way a careful publisher does: a new
	// file renamed over the old one.
	void Publish(const std::string& name, const std::string& content)
	{
		const std::string temporary = fShare + "/." + name + ".new";
		write_file(temporary, content);
		rename(temporary.c_str(), (fShare + "/" + name).c_str());
	}

	std::string Cat(const std::string& name)
	{
		return shell("cat " + shell_quoted(fPoint + "/" + name) + " 2>&1")
			.output;
	}

	std::string Size(const std::string& name)
	{
		return shell(
			"stat -c %s " + shell_quoted(fPoint + "/" + name) + " 2>&1")
			.output;
	}

	std::string Listing(const std::string& folder)
	{
		return shell("ls -A " + shell_quoted(fPoint + "/" + folder)).output;
	}

	// Looks at every file of the share through the mount, so that the
	// kernel and the add-on know them as they are now.
	void LookAtEverything()
	{
		EXPECT_EQ(Cat("hello.txt"), "Hello world\n");
		EXPECT_EQ(Size("grown.txt"), "15\n");
		EXPECT_EQ(Listing(""),
			"app.log\ndocs\nempty.txt\ngrown.txt\nhello.txt\n");
		EXPECT_EQ(Listing("docs"), "old.txt\n");
	}

	// The changes of the table: a file rewritten in place, one grown, one
	// added and one removed.
	void ChangeEverything()
	{
		write_file(fShare + "/hello.txt", "Hello CHANGED world, 32 bytes!!\n");
		write_file(fShare + "/grown.txt", kGrown);
		write_file(fShare + "/docs/new.txt", "new\n");
		unlink((fShare + "/empty.txt").c_str());
	}
};

void
sleep_seconds(double seconds)
{
	std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace

// Within the refresh time and one second more, the mount shows what the
// server has: at the default refresh time and at one second.
TEST_F(ChangingShareMountTest, ChangesShowWithinTheRefreshTime)
{
	const struct {
		std::vector<std::string> options;
		double refresh;
	} cases[] = {
		{{"-o", "refresh=1"}, 1},
		{{}, 5},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.refresh);
		FillShare();
		unlink((fShare + "/docs/new.txt").c_str());
		Mount(test.options);
		LookAtEverything();
		ChangeEverything();
		sleep_seconds(test.refresh + 1);
		EXPECT_EQ(Cat("hello.txt"), "Hello CHANGED world, 32 bytes!!\n");
		EXPECT_EQ(Size("hello.txt"), "32\n");
		EXPECT_EQ(Cat("grown.txt"), kGrown);
		EXPECT_EQ(Size("grown.txt"), "47\n");
		EXPECT_EQ(Listing("docs"), "new.txt\nold.txt\n");
		EXPECT_EQ(Cat("docs/new.txt"), "new\n");
		EXPECT_EQ(Listing(""), "app.log\ndocs\ngrown.txt\nhello.txt\n");
		EXPECT_NE(Size("empty.txt").find("No such file"), std::string::npos);
		EXPECT_EQ(fMount->Stop(), 0);
		EXPECT_EQ(fMount->Errors().find("Sanitizer"), std::string::npos)
			<< fMount->Errors();
	}
}

// refresh=never keeps every listing as first fetched; yet a file rewritten
// on the server is never read as new bytes cut to its old length.
TEST_F(ChangingShareMountTest, RefreshNeverKeepsTheListings)
{
	Mount({"-o", "refresh=never"});
	LookAtEverything();
	ChangeEverything();
	sleep_seconds(2);
	EXPECT_EQ(Size("grown.txt"), "15\n");
	EXPECT_EQ(Listing("docs"), "old.txt\n");
	EXPECT_EQ(Listing(""), "app.log\ndocs\nempty.txt\ngrown.txt\nhello.txt\n");
	if (access("/proc/sys/vm/drop_caches", W_OK) == 0) {
		write_file("/proc/sys/vm/drop_caches", "3\n");
		EXPECT_EQ(Cat("hello.txt"), "Hello CHANGED world, 32 bytes!!\n");
	}
	EXPECT_EQ(fMount->Stop(), 0);
}

TEST_F(ChangingShareMountTest, TailFollowsAFileAppendedOnTheServer)
{
	Mount({"-o", "refresh=1"});
	std::thread appender([&] {
		sleep_seconds(1);
		std::ofstream log(fShare + "/app.log", std::ios::app);
		log << "line 3\n" << std::flush;
	});
	const command_result tail = shell(
		"timeout 5 tail -n +1 -f " + shell_quoted(fPoint + "/app.log"));
	appender.join();
	EXPECT_EQ(tail.output, "line 1\nline 2\nline 3\n");
}

// Files replaced by rename while readers cat them: every read is one whole
// version of its file, never a mix and never cut. Versions differ in
// length, so that a version read at another's length shows.
TEST_F(ChangingShareMountTest, FilesReplacedByRenameAreReadWhole)
{
	constexpr int kFiles = 200;
	constexpr int kReaders = 8;
	constexpr double kSeconds = 5;
	const auto version = [](int file, int round) {
		const std::string line = "file " + std::to_string(file) + " version "
			+ std::to_string(round) + "\n";
		std::string text;
		for (int i = 0; i < 1 + round % 9; i++)
			text += line;
		return text;
	};
	for (int f = 0; f < kFiles; f++)
		Publish("f" + std::to_string(f), version(f, 0));
	Mount({"-o", "refresh=1"});

	std::atomic<bool> writing{true};
	std::thread writer([&] {
		for (int round = 1; writing; round++) {
			for (int f = 0; f < kFiles; f++)
				Publish("f" + std::to_string(f), version(f, round));
			sleep_seconds(0.05);
		}
	});
	const std::string out = fWork + "/reads";
	ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
	std::vector<std::thread> readers;
	for (int r = 0; r < kReaders; r++) {
		readers.emplace_back([&, r] {
			shell("end=$(($(date +%s) + " + std::to_string(int(kSeconds))
					+ ")); n=" + std::to_string(r)
					+ "; while [ $(date +%s) -lt $end ]; do cat "
					+ shell_quoted(fPoint) + "/f$((n % "
					+ std::to_string(kFiles) + ")) > " + shell_quoted(out) + "/"
					+ std::to_string(r) + "-$n 2>&1; n=$((n + "
					+ std::to_string(kReaders) + ")); done",
				kSeconds + 60);
		});
	}
	// The kernel lets go of cached pages whenever it needs memory; here it
	// is made to, all the time, so that reads of files it held whole reach
	// the server again while the names are being replaced.
	std::atomic<bool> reading{true};
	std::thread evictor([&] {
		while (reading) {
			for (int f = 0; f < kFiles && reading; f++) {
				const int fd = open((fPoint + "/f" + std::to_string(f)).c_str(),
					O_RDONLY);
				if (fd < 0)
					continue;
				posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
				close(fd);
			}
			sleep_seconds(0.2);
		}
	});
	for (auto& reader : readers)
		reader.join();
	reading = false;
	evictor.join();
	writing = false;
	writer.join();

	const command_result reads = shell("ls " + shell_quoted(out));
	int checked = 0;
	std::istringstream names(reads.output);
	for (std::string name; std::getline(names, name);) {
		const int file = std::stoi(name.substr(name.find('-') + 1)) % kFiles;
		const std::string text = read_file(out + "/" + name);
		const size_t at = text.find(" version ");
		const int round = at != std::string::npos
			? std::atoi(text.c_str() + at + 9)
			: -1;
		EXPECT_GE(round, 0) << name << ": " << text;
		EXPECT_EQ(text, version(file, round)) << name;
		checked++;
	}
	EXPECT_GT(checked, 100);
	EXPECT_EQ(fMount->Stop(), 0);
	EXPECT_EQ(fMount->Errors().find("Sanitizer"), std::string::npos)
		<< fMount->Errors();
}

namespace {

// A file held open with its first page mapped and locked in memory. The
// kernel may let an unused inode go under memory pressure, and its cached
// pages with it (it then forgets the node); the next open of the file is a
// first one again and reads the file from the server. A page of the cache
// that no mapping holds may go too. Held, both stay.
class TPinnedPage {
public:
	explicit TPinnedPage(const std::string& path)
		: fFile(open(path.c_str(), O_RDONLY))
	{
		if (fFile < 0)
			return;
		void* const mapped = mmap(nullptr, kLength, PROT_READ, MAP_SHARED,
			fFile, 0);
		if (mapped == MAP_FAILED)
			return;
		fPage = mapped;
		fLocked = mlock(fPage, kLength) == 0;
		// The lock alone need not map a page of this file: reading it does.
		fFirst = *static_cast<const volatile char*>(fPage);
	}

	~TPinnedPage()
	{
		if (fPage != nullptr)
			munmap(fPage, kLength);
		if (fFile >= 0)
			close(fFile);
	}

	TPinnedPage(const TPinnedPage&) = delete;
	TPinnedPage& operator=(const TPinnedPage&) = delete;

	bool Pinned() const { return fLocked; }
	char First() const { return fFirst; }

private:
	static constexpr size_t kLength = 1;

	const int fFile;
	void* fPage = nullptr;
	bool fLocked = false;
	char fFirst = '\0';
};

}  // namespace

// A folder being fetched holds up nothing but the threads that need that
// folder: a small file is read in milliseconds while the server does not
// answer a listing for seconds.
TEST_F(ChangingShareMountTest, AFetchFromAStoppedServerHoldsUpNothingElse)
{
	Mount({"-t", "2"});
	EXPECT_EQ(Cat("hello.txt"), "Hello world\n");
	// The file's data stays in the kernel's cache while the server stops,
	// however short of memory the machine is.
	const TPinnedPage pinned(fPoint + "/hello.txt");
	ASSERT_TRUE(pinned.Pinned()) << strerror(errno);
	ASSERT_EQ(pinned.First(), 'H');
	ASSERT_EQ(kill(fServer->Pid(), SIGSTOP), 0);
	command_result listing;
	std::thread lister(
		[&] { listing = shell("ls " + shell_quoted(fPoint) + "/docs"); });
	sleep_seconds(0.5);
	const command_result cat = shell(
		"cat " + shell_quoted(fPoint + "/hello.txt"));
	kill(fServer->Pid(), SIGCONT);
	lister.join();
	EXPECT_EQ(cat.output, "Hello world\n");
	EXPECT_LT(cat.seconds, 1.0);
	// The listing waited for its server (or failed when it did not answer).
	EXPECT_GT(listing.seconds, cat.seconds);
}

namespace {

class BigFolderMountTest : public MountTest {
protected:
	static constexpr int kEntries = 300000;

	void FillShare() override
	{
		write_file(fShare + "/small.txt", "small\n");
		const std::string folder = fShare + "/big";
		mkdir(folder.c_str(), 0755);
		for (int i = 0; i < kEntries; i++) {
			const int fd = open((folder + "/" + std::to_string(i)).c_str(),
				O_WRONLY | O_CREAT, 0644);
			if (fd >= 0)
				close(fd);
		}
	}
};

}  // namespace

TEST_F(BigFolderMountTest, ASmallFileIsReadWhileABigFolderIsListed)
{
	Mount();
	EXPECT_EQ(shell("cat " + shell_quoted(fPoint + "/small.txt")).output,
		"small\n");
	command_result listing;
	std::thread lister([&] {
		listing = shell("ls -f " + shell_quoted(fPoint) + "/big | wc -l", 300);
	});
	sleep_seconds(0.1);
	const command_result cat = shell(
		"cat " + shell_quoted(fPoint + "/small.txt"));
	lister.join();
	EXPECT_EQ(listing.output, std::to_string(kEntries + 2) + "\n");
	EXPECT_EQ(cat.output, "small\n");
	EXPECT_LT(cat.seconds, listing.seconds / 2) << listing.seconds;
}
