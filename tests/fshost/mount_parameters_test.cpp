/*
 * Pins down, byte by byte, the block that carries the server's address, the time-out and the login
 * to the add-on, and the reading of passwords from streams and files. build_mount_parameters fills
 * the block or refuses input that cannot be encoded, and set_refresh_time then adds an optional
 * field and returns how many bytes to hand over. resolve_server_addresses yields socket addresses,
 * a form the builder also accepts. The password file tests work on real files, since the outcome
 * depends on their mode and type.
 */
#include "mount_parameters.h"
#include "password_input.h"
#include "tcp_endpoint.h"

#include "TempFolderTest.h"
#include "file_text.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <netinet/in.h>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

using namespace fshost;

namespace {

// Reads the id as a C string, so it relies on the block holding a NUL after it.
std::string
login_id(const mount_parameters& block)
{
	return reinterpret_cast<const char*>(block.data() + kLoginIdOffset);
}

}  // namespace

TEST(MountParameters, LayoutOfTheBlock)
{
	mount_parameters block;
	// Filling the block with a non-zero pattern first proves that the builder clears the unused
	// bytes itself.
	block.fill(0xAA);
	std::string error;
	ASSERT_EQ(build_mount_parameters(htonl(0xC0A8000A), 4989,
				  0x0102030405060708, "anna", "pw", "music", &block, &error),
		B_OK)
		<< error;
	// The port is stored high byte first: 4989 is 0x137D, giving 0x13 and 0x7D. The address
	// 0xC0A8000A follows in network order as 192.168.0.10.
	const uint8 address[8] = {32, 1, 0x13, 0x7D, 192, 168, 0, 10};
	EXPECT_EQ(std::memcmp(block.data(), address, 8), 0);
	for (size_t i = 8; i < 32; i++)
		EXPECT_EQ(block[i], 0) << i;
	// Unlike the port, the time-out is stored low byte first. Eight different byte values make any
	// swap visible.
	const uint8 timeout[8] = {8, 7, 6, 5, 4, 3, 2, 1};
	EXPECT_EQ(std::memcmp(block.data() + kTimeoutOffset, timeout, 8), 0);
	EXPECT_EQ(login_id(block), "anna@pw@music");
	// "anna@pw@music" takes 4 + 1 + 2 + 1 + 5 = 13 bytes; everything after it up to the end of the
	// block must be zero.
	for (size_t i = kLoginIdOffset + 13; i < kMountParametersSize; i++)
		EXPECT_EQ(block[i], 0) << i;
}

// A refresh time follows the 108 bytes every add-on reads; without one
// (never) only those are handed over.
TEST(MountParameters, TheRefreshTimeFollowsTheBlock)
{
	mount_parameters block;
	std::string error;
	ASSERT_EQ(build_mount_parameters(uint32(0), 1, 1, "u", "p", "s", &block,
				  &error),
		B_OK);
	EXPECT_EQ(set_refresh_time(&block, -1), kMountParametersSize);
	EXPECT_EQ(set_refresh_time(&block, 0x0102030405060708),
		kMountParametersWithRefreshSize);
	const uint8 refresh[8] = {8, 7, 6, 5, 4, 3, 2, 1};
	EXPECT_EQ(std::memcmp(block.data() + kRefreshOffset, refresh, 8), 0);
	// Adding the refresh time must leave the login id before it untouched.
	EXPECT_EQ(login_id(block), "u@p@s");
}

// Both separators stay even when the parts are empty, so the share is still the third part.
TEST(MountParameters, GuestLoginHasEmptyUserAndPassword)
{
	mount_parameters block;
	std::string error;
	ASSERT_EQ(build_mount_parameters(htonl(INADDR_LOOPBACK), 1, 1, "", "",
				  "pub", &block, &error),
		B_OK);
	EXPECT_EQ(login_id(block), "@@pub");
}

TEST(MountParameters, LoginIdMustFitItsSixtyEightBytes)
{
	mount_parameters block;
	std::string error;
	// 67 bytes of id and the NUL fit exactly.
	const std::string user(60, 'u');
	// The id is 60 + 1 + 2 + 1 + 3 = 67 bytes long, so the terminating NUL lands on the last byte
	// of the block.
	EXPECT_EQ(build_mount_parameters(uint32(0), 1, 1, user, "pw", "abc", &block,
				  &error),
		B_OK);
	EXPECT_EQ(login_id(block).size(), 67u);
	EXPECT_EQ(block[kMountParametersSize - 1], 0);

	// One more letter in the share makes 68 bytes and leaves no room for the NUL; the id must be
	// refused, not cut short.
	EXPECT_EQ(build_mount_parameters(uint32(0), 1, 1, user, "pw", "abcd",
				  &block, &error),
		B_BAD_VALUE);
	EXPECT_NE(error.find("68"), std::string::npos);
	EXPECT_NE(error.find("at most 67"), std::string::npos) << error;
}

// The id has no escaping, so an "@" inside a part would move the borders: user "a@b" would give
// "a@b@pw@s", which reads as user "a" with password "b".
TEST(MountParameters, PartsWithTheSeparatorOrEmptyShareAreRefused)
{
	const struct {
		const char* user;
		const char* password;
		const char* share;
	} cases[] = {
		{"a@b", "pw", "s"},
		{"a", "p@w", "s"},
		{"a", "pw", "s@t"},
		{"a", "pw", ""},
	};
	for (const auto& c : cases) {
		mount_parameters block;
		std::string error;
		EXPECT_EQ(build_mount_parameters(uint32(0), 1, 1, c.user, c.password,
					  c.share, &block, &error),
			B_BAD_VALUE)
			<< c.user << c.password << c.share;
		EXPECT_FALSE(error.empty());
	}
}

TEST(MountParameters, ResolvesIPv4AndIPv6Literals)
{
	// Brackets around an IPv6 address are dropped, and a zone such as %lo becomes the interface's
	// index. That index is asked from the running system, which needs an interface called lo.
	struct {
		const char* server;
		int family;
		uint32 scope;
	} const cases[] = {
		{"127.0.0.1", AF_INET, 0},
		{"::1", AF_INET6, 0},
		{"[::1]", AF_INET6, 0},
		{"[fe80::1%lo]", AF_INET6, if_nametoindex("lo")},
	};
	for (const auto& c : cases) {
		std::vector<sockaddr_storage> addresses;
		std::string error;
		ASSERT_EQ(resolve_server_addresses(c.server, &addresses, &error), B_OK)
			<< c.server << ": " << error;
		ASSERT_EQ(addresses.size(), 1u) << c.server;
		EXPECT_EQ(addresses[0].ss_family, c.family) << c.server;
		if (c.family == AF_INET6) {
			EXPECT_EQ(reinterpret_cast<const sockaddr_in6*>(&addresses[0])
						  ->sin6_scope_id,
				c.scope)
				<< c.server;
		}
	}
	std::vector<sockaddr_storage> addresses;
	std::string error;
	// Names under .invalid are reserved and never resolve, so this fails with or without a
	// network.
	EXPECT_EQ(resolve_server_addresses("no-such-host.invalid", &addresses,
				  &error),
		B_ENTRY_NOT_FOUND);
	EXPECT_NE(error.find("no-such-host.invalid"), std::string::npos);
}

// The port inside the socket address is left at 0; the one passed as an argument must be used,
// here 4990 or 0x137E.
TEST(MountParameters, IPv6AddressTakesThePortGiven)
{
	sockaddr_in6 six{};
	six.sin6_family = AF_INET6;
	six.sin6_addr = in6addr_loopback;
	mount_parameters block;
	std::string error;
	ASSERT_EQ(build_mount_parameters(reinterpret_cast<const sockaddr*>(&six),
				  4990, 1, "", "", "pub", &block, &error),
		B_OK);
	EXPECT_EQ(block[1], kFamilyInet6);
	EXPECT_EQ(block[2], 0x13);
	EXPECT_EQ(block[3], 0x7E);
	// The loopback address ::1 is zero except for its last byte, so this fixes where the address
	// ends in the block.
	EXPECT_EQ(block[23], 1);
}

// Only the line end is removed, as "\n" or "\r\n"; a trailing space belongs to the password. Empty
// input is a valid empty password, not an error.
TEST(PasswordInput, FirstLineWithoutItsEnd)
{
	const struct {
		const char* content;
		const char* expected;
	} cases[] = {
		{"secret\n", "secret"},
		{"secret", "secret"},
		{"secret\r\nsecond line\n", "secret"},
		{"", ""},
		{"\n", ""},
		{"with space \n", "with space "},
	};
	for (const auto& c : cases) {
		FILE* stream = fmemopen(const_cast<char*>(c.content),
			std::strlen(c.content), "r");
		// fmemopen may refuse a size of zero, so /dev/null supplies the empty input.
		if (std::strlen(c.content) == 0)
			stream = fopen("/dev/null", "r");
		ASSERT_NE(stream, nullptr);
		std::string password;
		std::string error;
		EXPECT_EQ(read_password_line(stream, &password, &error), B_OK);
		EXPECT_EQ(password, c.expected);
		fclose(stream);
	}
}

TEST(PasswordInput, MissingFileIsNamedInTheReason)
{
	std::string password;
	std::string error;
	std::string warning;
	EXPECT_NE(read_password_file("/nonexistent/pw", &password, &error,
				  &warning),
		B_OK);
	EXPECT_NE(error.find("/nonexistent/pw"), std::string::npos);
}

// Makes a password file with a chosen mode in the temporary folder. The mode is set with chmod
// because the umask would take bits away from one given at creation.
class PasswordFile : public TTempFolderTest {
protected:
	std::string WriteFile(mode_t mode)
	{
		const std::string path = fFolder + "/pw";
		write_file(path, "secret\n");
		EXPECT_EQ(chmod(path.c_str(), mode), 0);
		return path;
	}
};

// Only read permission for group or others counts: 0640 has such a bit, 0620 has none. The warning
// does not stop the password from being read.
TEST_F(PasswordFile, ReadersOtherThanTheOwnerAreWarnedAbout)
{
	const struct {
		mode_t mode;
		bool warned;
	} cases[] = {
		{0600, false}, {0400, false}, {0640, true}, {0604, true}, {0644, true},
		{0620, false},  // writable by the group, but not readable
	};
	for (const auto& c : cases) {
		const std::string path = WriteFile(c.mode);
		std::string password;
		std::string error;
		// The old text shows that the warning is cleared when there is nothing to warn about.
		std::string warning = "left over";
		EXPECT_EQ(read_password_file(path, &password, &error, &warning), B_OK)
			<< std::oct << c.mode;
		EXPECT_EQ(password, "secret");
		EXPECT_EQ(!warning.empty(), c.warned) << std::oct << c.mode;
		if (c.warned) {
			EXPECT_NE(warning.find(path), std::string::npos);
		}
	}
}

TEST_F(PasswordFile, OnlyARegularFileIsTaken)
{
	// A FIFO with no writer would block an ordinary open for ever.
	const std::string fifo = fFolder + "/fifo";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	// /dev/null opens and reads without trouble and would pass for an empty password, so the type
	// must be checked and not just the result of opening.
	for (const std::string& path : {fifo, fFolder, std::string("/dev/null")}) {
		std::string password;
		std::string error;
		std::string warning;
		EXPECT_EQ(read_password_file(path, &password, &error, &warning),
			B_BAD_VALUE)
			<< path;
		EXPECT_NE(error.find("not a regular file"), std::string::npos) << path;
		EXPECT_TRUE(password.empty());
	}
}
