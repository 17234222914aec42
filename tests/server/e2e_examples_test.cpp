// The shipped example settings and share work as their comments say.
#include <gtest/gtest.h>

#include <string>

#include "server_harness.h"
#include "test_client.h"

namespace {

const std::string kExamples = TAMSEL_SOURCE_DIR "/examples";

TEST(ExamplesTest, ExampleSettingsServeTheExampleShare)
{
	std::string settings = read_file(kExamples + "/tamsel.conf");
	const std::string relative = "path examples/";
	for (size_t at = settings.find(relative); at != std::string::npos;
		at = settings.find(relative, at)) {
		settings.replace(at, relative.size(), "path " + kExamples + "/");
	}
	const std::string logfile = "/tmp/tamseld-example.log";
	ASSERT_NE(settings.find(logfile), std::string::npos);
	settings.replace(settings.find(logfile), logfile.size(), "LOGFILE");
	EXPECT_NE(settings.find("browsable no"), std::string::npos);

	TServer server;
	ASSERT_TRUE(server.Start(settings));
	for (const char* login : { "@@example", "demo@tamsel-demo@example",
			"demo@tamsel-demo@private" }) {
		SCOPED_TRACE(login);
		TTestClient client;
		ASSERT_TRUE(client.Connect(server.Port()));
		ASSERT_EQ(client.Login(login), 0);
		const bool docs = std::string(login).find("private") != std::string::npos;
		std::vector<listing_entry> entries;
		ASSERT_TRUE(parse_listing(joined_payload(client.Readdir(
			docs ? "/" : "/docs")), &entries));
		EXPECT_EQ(entries.size(), 4u);
		ASSERT_EQ(client.Fopen(docs ? "/notes.txt" : "/docs/notes.txt"), 0);
		EXPECT_EQ(client.Fread(0, 1000).at(0).payload,
			read_file(kExamples + "/share/docs/notes.txt"));
	}
	EXPECT_TRUE(server.WaitForLogLine("Checking username and password."));

	TTestClient stranger;
	ASSERT_TRUE(stranger.Connect(server.Port()));
	EXPECT_EQ(stranger.Login("demo@wrong@private"), 13);
}

}	// namespace
