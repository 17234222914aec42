/*
 * Checks the making, recognising and checking of stored passwords. The fixture hashes two
 * passwords once, and the tests compare these shared strings with right, wrong and damaged input.
 * They read the strings without changing them, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "StoredPassword.h"

namespace {

class StoredPassword : public ::testing::Test {
protected:
	// Hashing is slow on purpose: make each stored form once for the suite.
	static void SetUpTestSuite()
	{
		// The password contains '=' and ',', which also occur between the fields of the stored
		// form.
		sSecret = new std::string(make_stored_password("s3cret=,\"x"));
		sEmpty = new std::string(make_stored_password(""));
	}

	static void TearDownTestSuite()
	{
		delete sSecret;
		delete sEmpty;
		sSecret = sEmpty = nullptr;
	}

	static std::string* sSecret;
	static std::string* sEmpty;
};

std::string* StoredPassword::sSecret = nullptr;
std::string* StoredPassword::sEmpty = nullptr;

TEST_F(StoredPassword, StoredFormIsTheMarkedArgon2idString)
{
	ASSERT_FALSE(sSecret->empty());
	EXPECT_TRUE(sSecret->starts_with("$argon2id$v=19$m="));
	EXPECT_TRUE(is_stored_password(*sSecret));
	EXPECT_EQ(std::string::npos, sSecret->find("s3cret"));
	// A fresh salt each time.
	EXPECT_NE(*sSecret, make_stored_password("s3cret=,\"x"));
}

TEST_F(StoredPassword, ChecksOfferedPasswords)
{
	struct Case {
		const char* what;
		std::string stored_or_plain;
		std::string offered;
		bool matches;
	};
	// The pair with a NUL differs only behind it, so a comparison that stops at the NUL would
	// wrongly match. The last case shows that knowing the stored form is not enough to log in with
	// it.
	const Case cases[] = {
		{"stored, right", *sSecret, "s3cret=,\"x", true},
		{"stored, wrong", *sSecret, "s3cret=,\"X", false},
		{"stored, prefix of right", *sSecret, "s3cret", false},
		{"stored, empty offered", *sSecret, "", false},
		{"stored empty, empty offered", *sEmpty, "", true},
		{"stored empty, something offered", *sEmpty, " ", false},
		{"plain, equal", "hunter2", "hunter2", true},
		{"plain, case differs", "hunter2", "Hunter2", false},
		{"plain, offered longer", "hunter2", "hunter22", false},
		{"plain, offered shorter", "hunter2", "hunter", false},
		{"plain, with NUL", std::string("a\0b", 3), std::string("a\0c", 3),
			false},
		{"plain empty, empty offered", "", "", true},
		{"plain empty, something offered", "", "x", false},
		{"plain, empty offered", "hunter2", "", false},
		{"offered is the stored form itself", *sSecret, *sSecret, false},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(c.matches, check_password(c.stored_or_plain, c.offered))
			<< c.what;
	}
}

TEST_F(StoredPassword, TellsStoredFromPlain)
{
	struct Case {
		const char* value;
		bool stored;
	};
	// The marker at the very start decides, whatever follows it; a leading space or capital
	// letters make the value a plain password.
	const Case cases[] = {
		{"$argon2id$", true},
		{"$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA", true},
		{"$argon2i$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA", false},
		{"$ARGON2ID$", false},
		{" $argon2id$", false},
		{"argon2id", false},
		{"", false},
		{"secret", false},
	};
	for (const Case& c : cases)
		EXPECT_EQ(c.stored, is_stored_password(c.value)) << c.value;
}

TEST_F(StoredPassword, DamagedStoredFormMatchesNothing)
{
	// These values all keep the marker, so they count as stored and must not fall back to a plain
	// comparison: "$argon2id$" does not even match itself. The NUL goes in at index 20, behind the
	// 17 characters of "$argon2id$v=19$m=".
	const std::string garbage[] = {
		"$argon2id$",
		"$argon2id$garbage",
		"$argon2id$v=19$m=65536,t=2,p=1$!!!$???",
		sSecret->substr(0, sSecret->size() - 4),
		*sSecret + "AAAA",
		std::string(*sSecret).insert(20, 1, '\0'),
		"$argon2id$" + std::string(300, 'A'),
	};
	for (const std::string& stored : garbage) {
		for (const char* offered : {"", "garbage", "s3cret=,\"x", "$argon2id$"})
			EXPECT_FALSE(check_password(stored, offered)) << stored;
	}
}

}  // namespace
