// The shipped example settings and share work as their comments say.
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "server_harness.h"
#include "test_client.h"

namespace {

// Runs a server on the example settings and reads the example shares through it, then has
// systemd-analyze check the example units. Both tests take the files from the source tree and
// adapt only their paths: the share paths and log file in the settings, the binary in the service
// unit. The settings test compares what clients receive with the files on disk; the unit test
// looks at both exit status and printed text.
const std::string kExamples = TAMSEL_SOURCE_DIR "/examples";

TEST(ExamplesTest, ExampleSettingsServeTheExampleShare)
{
	std::string settings = read_file(kExamples + "/tamsel.conf");
	const std::string relative = "path examples/";
	// Searching again from the same place ends, because the inserted source folder now stands
	// between "path " and "examples/".
	for (size_t at = settings.find(relative); at != std::string::npos;
		 at = settings.find(relative, at)) {
		settings.replace(at, relative.size(), "path " + kExamples + "/");
	}
	const std::string logfile = "/tmp/tamseld-example.log";
	// With no match, the replace below would get npos as its position and throw.
	ASSERT_NE(settings.find(logfile), std::string::npos);
	settings.replace(settings.find(logfile), logfile.size(), "LOGFILE");
	EXPECT_NE(settings.find("browsable no"), std::string::npos);

	TServer server;
	ASSERT_TRUE(server.Start(settings));
	for (const char* login :
		{"@@example", "demo@tamsel-demo@example", "demo@tamsel-demo@private"}) {
		SCOPED_TRACE(login);
		TTestClient client;
		ASSERT_TRUE(client.Connect(server.Port()));
		ASSERT_EQ(client.Login(login), 0);
		const bool docs = std::string(login).find("private")
			!= std::string::npos;
		std::vector<listing_entry> entries;
		ASSERT_TRUE(
			parse_listing(joined_payload(client.Readdir(docs ? "/" : "/docs")),
				&entries));
		EXPECT_EQ(entries.size(), 4u);
		ASSERT_EQ(client.Fopen(docs ? "/notes.txt" : "/docs/notes.txt"), 0);
		EXPECT_EQ(client.Fread(0, 1000).at(0).payload,
			read_file(kExamples + "/share/docs/notes.txt"));
	}
	EXPECT_TRUE(server.WaitForLogLine("Checking username and password."));

	TTestClient stranger;
	ASSERT_TRUE(stranger.Connect(server.Port()));
	EXPECT_EQ(stranger.Login("demo@wrong@private"), 13);
	// Nothing in the example is amiss.
	EXPECT_EQ(server.Stderr(), "");
}

// A shell command's exit status; what it printed, in *output.
int
run(const std::string& command, std::string* output)
{
	// Both streams are joined, so an empty *output means silence on either.
	const run_result result = run_shell(command);
	*output = result.out + result.err;
	return result.code;
}

TEST(ExamplesTest, ServiceUnitsVerifyAndRateAsOk)
{
	if (access("/usr/bin/systemd-analyze", X_OK) != 0)
		GTEST_SKIP() << "systemd-analyze is not installed";
	// The units as installed, with the binary where ExecStart names it.
	TTempDir dir;
	std::string service = read_file(kExamples + "/tamseld.service");
	const std::string installed = "/usr/local/sbin/tamseld";
	ASSERT_NE(service.find(installed), std::string::npos);
	write_file(dir / "tamseld.service",
		replace_all(service, installed, TAMSELD_PATH));
	for (const char* socket : {"tamseld.socket", "tamseld-tls.socket"})
		write_file(dir / socket, read_file(kExamples + "/" + socket));

	std::string output;
	EXPECT_EQ(run("systemd-analyze verify '" + (dir / "tamseld.service") + "' '"
					  + (dir / "tamseld.socket") + "' '"
					  + (dir / "tamseld-tls.socket") + "'",
				  &output),
		0)
		<< output;
	// Warnings can leave the exit status at 0, so silence is checked too.
	EXPECT_EQ(output, "");

	// The threshold counts tenths: 30 is an exposure of 3.0.
	EXPECT_EQ(run("systemd-analyze security --offline=true --threshold=30 '"
					  + (dir / "tamseld.service") + "'",
				  &output),
		0)
		<< output;
	// The match points into output, which must stay unchanged until level[1] is read.
	std::smatch level;
	ASSERT_TRUE(std::regex_search(output, level,
		std::regex("Overall exposure level for tamseld.service: ([0-9.]+) OK")))
		<< output;
	EXPECT_LE(std::stod(level[1]), 3.0);
}

}  // namespace
