// The known-servers file: one fingerprint per server and port, recorded
// once and found again; comments and other servers' lines left alone.
#include "known_servers.h"

#include "TempFolderTest.h"
#include "file_text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace fshost;

namespace {

class KnownServers : public TTempFolderTest {};

TEST_F(KnownServers, RecordedServerIsFoundByNameAndPort)
{
	// The test makes neither "new" nor "folder", so the first lookup meets a missing file, which
	// must count as an unknown server and not as an error.
	const std::string path = fFolder + "/new/folder/known_servers";
	// Starts non-empty so that the check for "" proves the lookup clears it.
	std::string fingerprint = "none";
	std::string error;
	ASSERT_EQ(find_known_server(path, "srv", 4990, &fingerprint, &error), B_OK);
	EXPECT_EQ(fingerprint, "");

	ASSERT_EQ(record_known_server(path, "srv", 4990, "SHA256:one", &error),
		B_OK)
		<< error;
	// A name with colons of its own must still be kept apart from its port.
	ASSERT_EQ(record_known_server(path, "::1", 4990, "SHA256:two", &error),
		B_OK);
	struct stat folder {};
	ASSERT_EQ(stat((fFolder + "/new/folder").c_str(), &folder), 0);
	EXPECT_EQ(folder.st_mode & 0777, 0700u);

	struct {
		const char* server;
		uint16 port;
		const char* expected;
	} const cases[] = {
		{"srv", 4990, "SHA256:one"},
		{"::1", 4990, "SHA256:two"},
		{"srv", 4991, ""},
		{"other", 4990, ""},
	};
	// The string carries over between cases: port 4991 is looked up while it still holds
	// "SHA256:two", so a miss must overwrite it.
	for (const auto& c : cases) {
		ASSERT_EQ(find_known_server(path, c.server, c.port, &fingerprint,
					  &error),
			B_OK);
		EXPECT_EQ(fingerprint, c.expected) << c.server << " " << c.port;
	}
}

TEST_F(KnownServers, CommentsAndBrokenLinesAreSkipped)
{
	const std::string path = fFolder + "/known_servers";
	// The one valid line comes last, with extra blanks, so the search must get past every broken
	// one.
	write_file(path,
		"# srv 4990 SHA256:comment\n\nsrv\nsrv x SHA256:bad\n"
		"  srv   4990   SHA256:kept  \n");
	std::string fingerprint;
	std::string error;
	ASSERT_EQ(find_known_server(path, "srv", 4990, &fingerprint, &error), B_OK);
	EXPECT_EQ(fingerprint, "SHA256:kept");
}

}  // namespace
