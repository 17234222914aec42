/*
 * Checks how mount_device looks up a mount point's device number in a table laid out like
 * /proc/self/mountinfo.
 */
#include "kernel_tuning.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace fshost;

TEST(KernelTuning, DeviceOfAMountPointFromTheTable)
{
	char name[] = "/tmp/tamsel-mountinfo.XXXXXX";
	const int fd = mkstemp(name);
	ASSERT_GE(fd, 0);
	{
		std::ofstream table(name);
		table << "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
				 "97 22 0:52 / /tmp/a\\040b rw - fuse.tamsel tamsel:x/y ro\n"
				 "98 22 0:53 / /tmp/c ro - fuse.tamsel tamsel:x/z ro\n"
				 "99 22 0:54 / /tmp/c ro - fuse.tamsel tamsel:x/w ro\n";
	}
	// The table writes a blank in a path as octal \040.
	EXPECT_EQ(mount_device("/tmp/a b", name), "0:52");
	// Of two mounts on one folder the later line counts.
	EXPECT_EQ(mount_device("/tmp/c", name), "0:54");
	EXPECT_EQ(mount_device("/", name), "254:0");
	EXPECT_EQ(mount_device("/tmp/none", name), "");
	unlink(name);
}
