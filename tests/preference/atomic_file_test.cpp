#include <gtest/gtest.h>

#include "TempFolderTest.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AtomicFile.h"

namespace {

class AtomicFileTest : public TTempFolderTest {
protected:
	std::string Path(const char* leaf) const { return fFolder + "/" + leaf; }

	static std::string Read(const std::string& path)
	{
		std::string text;
		EXPECT_EQ(read_whole_file(path, text), 0) << path;
		return text;
	}

	static mode_t Mode(const std::string& path)
	{
		struct stat info {};
		EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
		return info.st_mode & 07777;
	}

	// Names in the folder other than the given one: leftovers of a save.
	int CountOtherEntries(const char* keep) const
	{
		int count = 0;
		DIR* dir = opendir(fFolder.c_str());
		while (dirent* entry = readdir(dir)) {
			const std::string name = entry->d_name;
			if (name != "." && name != ".." && name != keep)
				count++;
		}
		closedir(dir);
		return count;
	}

};

TEST_F(AtomicFileTest, NewFileGetsDefaultPermissions)
{
	const mode_t saved = umask(022);
	EXPECT_EQ(replace_file(Path("a.conf"), "hello\n"), 0);
	umask(saved);
	EXPECT_EQ(Read(Path("a.conf")), "hello\n");
	EXPECT_EQ(Mode(Path("a.conf")), 0644u);
	EXPECT_EQ(CountOtherEntries("a.conf"), 0);
}

TEST_F(AtomicFileTest, ExistingFileKeepsItsPermissions)
{
	ASSERT_EQ(replace_file(Path("a.conf"), "old"), 0);
	ASSERT_EQ(chmod(Path("a.conf").c_str(), 0640), 0);
	EXPECT_EQ(replace_file(Path("a.conf"), "new text"), 0);
	EXPECT_EQ(Read(Path("a.conf")), "new text");
	EXPECT_EQ(Mode(Path("a.conf")), 0640u);
}

TEST_F(AtomicFileTest, ExactModeWinsOverUmaskAndOldMode)
{
	ASSERT_EQ(replace_file(Path("m.conf"), "old"), 0);
	ASSERT_EQ(chmod(Path("m.conf").c_str(), 0666), 0);
	EXPECT_EQ(replace_file(Path("m.conf"), "secret", TFileMode{true, 0600}), 0);
	EXPECT_EQ(Mode(Path("m.conf")), 0600u);
	EXPECT_EQ(replace_file(Path("n.conf"), "secret", TFileMode{true, 0600}), 0);
	EXPECT_EQ(Mode(Path("n.conf")), 0600u);
}

TEST_F(AtomicFileTest, FolderThatCannotBeWrittenGivesItsError)
{
	ASSERT_EQ(replace_file(Path("plainfile"), "x"), 0);
	const struct {
		std::string path;
		int error;
	} cases[] = {
		{Path("plainfile") + "/a.conf", ENOTDIR},
		{Path("missing") + "/a.conf", ENOENT},
	};
	for (const auto& c : cases)
		EXPECT_EQ(replace_file(c.path, "text"), c.error) << c.path;
}

TEST_F(AtomicFileTest, FolderWithoutWriteRightGivesPermissionDenied)
{
	ASSERT_EQ(mkdir(Path("locked").c_str(), 0755), 0);
	const std::string target = Path("locked") + "/a.conf";
	ASSERT_EQ(replace_file(target, "old"), 0);
	ASSERT_EQ(chmod(Path("locked").c_str(), 0555), 0);
	// Root may write anywhere: the attempt is made as an ordinary user.
	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
			_exit(255);
		_exit(replace_file(target, "new"));
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), EACCES);
	EXPECT_EQ(Read(target), "old");
}

TEST_F(AtomicFileTest, InterruptedSaveLeavesOldFileIntact)
{
	const std::string target = Path("a.conf");
	ASSERT_EQ(replace_file(target, "the old settings\n"), 0);
	const std::string longText(100000, 'x');
	// The file size limit stops the write part way: once by killing the
	// process in the middle of it, once as a failed write.
	for (const bool killed : {true, false}) {
		const pid_t child = fork();
		ASSERT_GE(child, 0);
		if (child == 0) {
			const rlimit noCore{0, 0};
			setrlimit(RLIMIT_CORE, &noCore);
			const rlimit small{4096, 4096};
			setrlimit(RLIMIT_FSIZE, &small);
			signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
			_exit(replace_file(target, longText));
		}
		int status = 0;
		ASSERT_EQ(waitpid(child, &status, 0), child);
		if (killed) {
			ASSERT_TRUE(WIFSIGNALED(status));
			EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
		} else {
			ASSERT_TRUE(WIFEXITED(status));
			EXPECT_EQ(WEXITSTATUS(status), EFBIG);
		}
		EXPECT_EQ(Read(target), "the old settings\n");
	}
}

TEST_F(AtomicFileTest, BackupCopyKeepsTextAndPermissions)
{
	const std::string target = Path("a.conf");
	ASSERT_EQ(replace_file(target, "broken {"), 0);
	ASSERT_EQ(chmod(target.c_str(), 0604), 0);
	EXPECT_EQ(keep_backup_copy(target), 0);
	EXPECT_EQ(Read(target + ".bak"), "broken {");
	EXPECT_EQ(Mode(target + ".bak"), 0604u);
	EXPECT_EQ(keep_backup_copy(Path("missing.conf")), ENOENT);
}

} // namespace
