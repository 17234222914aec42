// Mount options as -o and fstab give them, mount(8)'s helper command line and
// the test for a mount point in use.
#include "mount_helper.h"
#include "mount_point.h"

#include <gtest/gtest.h>

using namespace fshost;

// One fstab-style list is run through the ordinary parser. Words that belong to the system, such
// as _netdev, nofail and x-systemd.automount, must be accepted although they set no field checked
// here.
TEST(MountOptionList, EveryOptionOfAnFstabLine)
{
	mount_options options;
	std::string error;
	ASSERT_EQ(
		parse_mount_options(
			{"-o",
				"rw,user=bob,password_file=/etc/bob.pw,"
				"port=5000,timeout=2.5,allow_other,default_permissions,uid=1000,gid=0,"
				"_netdev,nofail,noauto,x-systemd.automount,defaults,user,users,ro,"
				"exec,suid,dev,async,relatime,nosuid,nodev",
				"srv", "docs", "/mnt"},
			&options, &error),
		B_OK)
		<< error;
	// The bare words user and users later in the list must not wipe out the name that user=bob has
	// set.
	EXPECT_EQ(options.user, "bob");
	EXPECT_TRUE(options.userGiven);
	EXPECT_EQ(options.passwordFile, "/etc/bob.pw");
	EXPECT_EQ(options.port, 5000);
	// Seconds become microseconds, so 2.5 turns into 2.5 * 1000000 = 2500000.
	EXPECT_EQ(options.timeout, 2500000);
	EXPECT_TRUE(options.allowOther);
	EXPECT_TRUE(options.defaultPermissions);
	EXPECT_TRUE(options.uidGiven);
	EXPECT_EQ(options.uid, 1000u);
	// Group 0 is a real choice, so this flag is what tells gid=0 apart from no gid at all.
	EXPECT_TRUE(options.gidGiven);
	EXPECT_EQ(options.gid, 0u);
	// Comparing whole vectors checks the order too; of all the words in the list, only these two
	// end up as mount flags.
	EXPECT_EQ(options.mountFlags,
		(std::vector<std::string>{"nosuid", "nodev"}));
}

// The names are looked up on the running system, so it needs a user and a group called root, both
// with id 0.
TEST(MountOptionList, NamesForOwnerAndGroup)
{
	mount_options options;
	std::string error;
	ASSERT_EQ(apply_option_list("uid=root,gid=root", false, &options, &error),
		B_OK)
		<< error;
	EXPECT_EQ(options.uid, 0u);
	EXPECT_EQ(options.gid, 0u);
}

// The third argument of apply_option_list decides about unknown words: false makes them an error,
// true lets them pass.
TEST(MountOptionList, BadOptionsAreRefusedWithAReason)
{
	const struct {
		const char* list;
		const char* reasonPart;
	} cases[] = {
		{"colour=blue", "unknown mount option \"colour\""},
		{"remount", "unknown mount option \"remount\""},
		{"port=0", "invalid port"},
		{"timeout=never", "invalid time-out"},
		{"uid=nosuchuserhere", "invalid uid"},
		{"gid=-1", "invalid gid"},
		{"user=", "needs a value"},
	};
	for (const auto& test : cases) {
		mount_options options;
		std::string error;
		EXPECT_EQ(apply_option_list(test.list, false, &options, &error),
			B_BAD_VALUE)
			<< test.list;
		EXPECT_NE(error.find(test.reasonPart), std::string::npos) << error;
	}
	mount_options options;
	std::string error;
	EXPECT_EQ(apply_option_list("colour=blue,remount", true, &options, &error),
		B_OK);
}

// The last part of the program's path decides whether it acts as mount's helper.
TEST(MountHelper, CommandLineOfMount)
{
	EXPECT_TRUE(started_as_helper("/sbin/mount.tamsel"));
	EXPECT_TRUE(started_as_helper("mount.tamsel"));
	EXPECT_FALSE(started_as_helper("/usr/bin/tamsel-mount"));

	mount_options options;
	std::string error;
	ASSERT_EQ(parse_helper_arguments({"10.0.0.5:music:old", "/mnt/m", "-n",
										 "-o", "rw,user=anna,nofail", "-t",
										 "tamsel"},
				  &options, &error),
		B_OK)
		<< error;
	EXPECT_EQ(options.server, "10.0.0.5");
	EXPECT_EQ(options.share, "music:old");
	EXPECT_EQ(options.mountPoint, "/mnt/m");
	EXPECT_EQ(options.user, "anna");
	EXPECT_FALSE(options.foreground);
	EXPECT_FALSE(options.fake);

	// In this bundle f means fake, while the ordinary command line takes -f as foreground. The s
	// makes the unknown option "odd" acceptable, which is refused without it.
	ASSERT_EQ(parse_helper_arguments({"-sfv", "srv:pub", "/mnt", "-o", "odd"},
				  &options, &error),
		B_OK)
		<< error;
	EXPECT_TRUE(options.fake);

	// An IPv6 address in brackets keeps its colons.
	ASSERT_EQ(parse_helper_arguments({"[fe80::1%eth0]:docs", "/mnt", "-o",
										 "tls"},
				  &options, &error),
		B_OK)
		<< error;
	EXPECT_EQ(options.server, "[fe80::1%eth0]");
	EXPECT_EQ(options.share, "docs");
	EXPECT_TRUE(options.tls);
}

TEST(MountHelper, VersionIsAnOption)
{
	mount_options options;
	std::string error;
	EXPECT_EQ(parse_helper_arguments({"--version"}, &options, &error), B_OK)
		<< error;
	EXPECT_TRUE(options.version);
}

// Colons inside brackets do not count as the separator: "[::1" never closes its bracket and
// "[::1]" has no share after it, so both are refused.
TEST(MountHelper, BadCommandLinesAreRefused)
{
	const struct {
		std::vector<std::string> arguments;
		const char* reasonPart;
	} cases[] = {
		{{"srv", "/mnt"}, "give SERVER:SHARE"},
		{{":pub", "/mnt"}, "give SERVER:SHARE"},
		{{"srv:", "/mnt"}, "give SERVER:SHARE"},
		{{"srv:pub"}, "give SERVER:SHARE and MOUNTPOINT"},
		{{"[::1", "/mnt"}, "give SERVER:SHARE"},
		{{"[::1]", "/mnt"}, "give SERVER:SHARE"},
		{{"srv:pub", "/mnt", "-o"}, "needs a value"},
		{{"srv:pub", "/mnt", "-o", "odd"}, "unknown mount option"},
		{{"srv:pub", "/mnt", "-N", "/proc/1/ns/mnt"}, "not supported"},
		{{"srv:pub", "/mnt", "-x"}, "unknown option -x"},
		{{"srv:pub", "/mnt", "--bogus"}, "unknown option --bogus"},
	};
	for (const auto& test : cases) {
		mount_options options;
		std::string error;
		EXPECT_EQ(parse_helper_arguments(test.arguments, &options, &error),
			B_BAD_VALUE)
			<< test.reasonPart;
		EXPECT_NE(error.find(test.reasonPart), std::string::npos) << error;
	}
}

// The table has the form of /proc/self/mountinfo. Optional fields such as shared:1 vary in number,
// so the type has to be found after the lone "-" and not at a fixed position.
TEST(MountPoint, TypeOfTheLastMountAtAPath)
{
	const std::string table =
		"22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
		"40 22 0:35 / /mnt/with\\040space rw shared:1 - fuse.tamsel tamsel:a/b ro\n"
		"41 1 0:36 / /mnt/x rw - autofs systemd-1 rw\n"
		"42 41 0:37 / /mnt/x rw - fuse.tamsel tamsel:a/b ro\n"
		"43 1 0:38 / /mnt/y rw - autofs systemd-1 rw\n";
	EXPECT_EQ(mount_type_at(table, "/proc"), "proc");
	// The table writes a space as the octal escape \040, which must be decoded before paths are
	// compared.
	EXPECT_EQ(mount_type_at(table, "/mnt/with space"), "fuse.tamsel");
	// The later line wins: fuse.tamsel is mounted on top of the autofs entry for the same path.
	EXPECT_EQ(mount_type_at(table, "/mnt/x"), "fuse.tamsel");
	EXPECT_EQ(mount_type_at(table, "/mnt/y"), "autofs");
	// Only a whole path matches; being the parent folder of other mount points is not enough.
	EXPECT_EQ(mount_type_at(table, "/mnt"), "");
}

// This asks the live system and needs /proc mounted. A path inside a mount is not itself a mount
// point, and a missing path counts as free.
TEST(MountPoint, InUseOrFree)
{
	EXPECT_TRUE(is_mount_point("/proc"));
	EXPECT_TRUE(is_mount_point("/proc/"));
	EXPECT_FALSE(is_mount_point("/proc/self"));
	EXPECT_FALSE(is_mount_point("/no/such/folder/here"));
}
