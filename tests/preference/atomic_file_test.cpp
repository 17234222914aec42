/*
 * Checks that saving a file either succeeds completely or leaves the old text, and that
 * permissions come out as expected. The functions under test return 0 or an errno value, which
 * lets a forked child hand its outcome to the test as its exit status. Children are used where a
 * save must run as an ordinary user or under a file size limit, since neither could be undone in
 * the test process. The fixture supplies the folder, and the helpers read back text, mode and
 * inode.
 */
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

	// A failed read is recorded as a test failure but does not stop the test; the caller then
	// compares whatever text is there.
	static std::string Read(const std::string& path)
	{
		std::string text;
		EXPECT_EQ(read_whole_file(path, text), 0) << path;
		return text;
	}

	// Keeps the permission bits with set-id and sticky bits and drops the file type, so results
	// compare directly with values such as 0644.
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

	// A folder in the test's folder, owned by an ordinary user, with a file
	// "a.conf" holding "old" (unless fileMode is 0: no file).
	std::string UserFolder(mode_t folderMode, mode_t fileMode) const
	{
		// The ordinary user needs search permission on the outer folder to reach the one inside
		// it.
		EXPECT_EQ(chmod(fFolder.c_str(), 0755), 0);
		const std::string folder = Path("user");
		EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
		const std::string file = folder + "/a.conf";
		// The file is made while the folder is still 0755; folderMode comes last because it may
		// take away the right to create files.
		if (fileMode != 0) {
			EXPECT_EQ(replace_file(file, "old"), 0);
			EXPECT_EQ(chown(file.c_str(), kUser, kUser), 0);
			EXPECT_EQ(chmod(file.c_str(), fileMode), 0);
		}
		EXPECT_EQ(chown(folder.c_str(), kUser, kUser), 0);
		EXPECT_EQ(chmod(folder.c_str(), folderMode), 0);
		return file;
	}

	// Runs save_file as the ordinary user, with a file size limit when
	// `sizeLimit` is not 0; the errno value it gave.
	static int SaveAsUser(const std::string& path, const std::string& text,
		rlim_t sizeLimit = 0)
	{
		// The change of user and the size limit stay confined to the child.
		const pid_t child = fork();
		if (child == 0) {
			// The group has to change first: after setuid the process no longer has the right to
			// call setgid. 255 reports a failed switch and is apart from the errno values expected
			// here.
			if (geteuid() == 0 && (setgid(kUser) != 0 || setuid(kUser) != 0))
				_exit(255);
			if (sizeLimit != 0) {
				const rlimit limit{sizeLimit, sizeLimit};
				setrlimit(RLIMIT_FSIZE, &limit);
				// With the signal ignored, a write beyond the limit fails with EFBIG instead of
				// killing the child.
				signal(SIGXFSZ, SIG_IGN);
			}
			// _exit ends the child without running the exit handlers and stream flushes it
			// inherited from the test process.
			_exit(save_file(path, text));
		}
		int status = 0;
		// -1 stands for a child that could not be started, could not be waited for, or was killed,
		// and so matches no errno value.
		if (child < 0 || waitpid(child, &status, 0) != child
			|| !WIFEXITED(status))
			return -1;
		return WEXITSTATUS(status);
	}

	// Tells the two ways of saving apart: writing into the existing file keeps its inode, putting
	// another file in its place changes it.
	static ino_t Inode(const std::string& path)
	{
		struct stat info {};
		EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
		return info.st_ino;
	}

	static constexpr uid_t kUser = 65534;
};

TEST_F(AtomicFileTest, SaveGoesWhereOpeningForWritingWould)
{
	// The file's own write permission decides whether a save is allowed, the folder's decides how.
	// A 0444 file is refused even in a writable folder, where a replacement would be possible; a
	// 0644 file in a 0555 folder is written in place.
	const struct {
		const char* what;
		mode_t folderMode;
		mode_t fileMode;  // 0: no file yet
		int error;
		const char* text;  // what the file holds afterwards; nullptr: none
		bool inPlace;
	} cases[] = {
		{"read-only file", 0755, 0444, EACCES, "old", true},
		{"writable file, read-only folder", 0555, 0644, 0, "new", true},
		{"writable file and folder", 0755, 0644, 0, "new", false},
		{"new file", 0755, 0, 0, "new", false},
		{"new file, read-only folder", 0555, 0, EACCES, nullptr, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const std::string file = UserFolder(c.folderMode, c.fileMode);
		// Taken before the save for the comparison below; 0 is a filler when there is no file yet.
		const ino_t before = c.fileMode != 0 ? Inode(file) : 0;
		EXPECT_EQ(SaveAsUser(file, "new"), c.error);
		if (c.text == nullptr) {
			EXPECT_NE(access(file.c_str(), F_OK), 0);
		} else {
			EXPECT_EQ(Read(file), c.text);
			EXPECT_EQ(Mode(file), c.fileMode != 0 ? c.fileMode : 0644u);
		}
		if (c.inPlace) {
			EXPECT_EQ(Inode(file), before);
		} else if (c.fileMode != 0) {
			EXPECT_NE(Inode(file), before);
		}
		// Removing the file needs a writable folder, and the folder must be gone before the next
		// case because UserFolder expects its mkdir to succeed.
		chmod(Path("user").c_str(), 0755);
		EXPECT_EQ(CountOtherEntries("user"), 0);
		std::system(("rm -rf '" + Path("user") + "'").c_str());
	}
}

TEST_F(AtomicFileTest, InPlaceSaveThatFailsPartWayPutsTheOldTextBack)
{
	const std::string file = UserFolder(0555, 0644);
	// The 0555 folder forces writing in place, and the limit of 4096 bytes stops the 100000 byte
	// text part way. By then the old content has been touched, so "old" has to be restored.
	EXPECT_EQ(SaveAsUser(file, std::string(100000, 'x'), 4096), EFBIG);
	EXPECT_EQ(Read(file), "old");
}

TEST_F(AtomicFileTest, NewFileGetsDefaultPermissions)
{
	// Fixes the umask so that the expected mode is 0666 without 022, that is 0644, whatever the
	// caller's setting; the old mask is put back before any check.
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
	// 0640 differs from the 0644 a new file would get, so a mode that was reset would show.
	ASSERT_EQ(chmod(Path("a.conf").c_str(), 0640), 0);
	EXPECT_EQ(replace_file(Path("a.conf"), "new text"), 0);
	EXPECT_EQ(Read(Path("a.conf")), "new text");
	EXPECT_EQ(Mode(Path("a.conf")), 0640u);
}

TEST_F(AtomicFileTest, ExactModeWinsOverUmaskAndOldMode)
{
	ASSERT_EQ(replace_file(Path("m.conf"), "old"), 0);
	ASSERT_EQ(chmod(Path("m.conf").c_str(), 0666), 0);
	// The requested 0600 has to replace the looser 0666 of the existing file; n.conf below covers
	// a file with no earlier mode.
	EXPECT_EQ(replace_file(Path("m.conf"), "secret", TFileMode{true, 0600}), 0);
	EXPECT_EQ(Mode(Path("m.conf")), 0600u);
	EXPECT_EQ(replace_file(Path("n.conf"), "secret", TFileMode{true, 0600}), 0);
	EXPECT_EQ(Mode(Path("n.conf")), 0600u);
}

TEST_F(AtomicFileTest, FolderThatCannotBeWrittenGivesItsError)
{
	ASSERT_EQ(replace_file(Path("plainfile"), "x"), 0);
	// The parent is a regular file in the first case and absent in the second, and each gives its
	// own errno value.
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
	// The old file must be in place before the folder loses its write permission on the next line.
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
	// Far longer than the 4096 byte limit set in the child, so the write cannot complete.
	const std::string longText(100000, 'x');
	// The file size limit stops the write part way: once by killing the
	// process in the middle of it, once as a failed write.
	for (const bool killed : {true, false}) {
		const pid_t child = fork();
		ASSERT_GE(child, 0);
		if (child == 0) {
			// SIGXFSZ dumps core by default; a limit of 0 keeps the killed child from leaving a
			// core file.
			const rlimit noCore{0, 0};
			setrlimit(RLIMIT_CORE, &noCore);
			const rlimit small{4096, 4096};
			setrlimit(RLIMIT_FSIZE, &small);
			// The default action kills the child during the write, with no chance to clean up;
			// ignoring the signal lets the write return EFBIG to replace_file.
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
	// An unusual mode, so that the backup cannot match it through default permissions.
	ASSERT_EQ(chmod(target.c_str(), 0604), 0);
	EXPECT_EQ(keep_backup_copy(target), 0);
	EXPECT_EQ(Read(target + ".bak"), "broken {");
	EXPECT_EQ(Mode(target + ".bak"), 0604u);
	EXPECT_EQ(keep_backup_copy(Path("missing.conf")), ENOENT);
}

}  // namespace
