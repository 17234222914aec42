// Socket activation: started by systemd-socket-activate, which holds the
// port, tamseld serves on the socket it is handed instead of binding, as
// one process for every connection.
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_harness.h"
#include "test_client.h"

namespace {

std::string
program_of(pid_t pid)
{
	char target[PATH_MAX] = "";
	const std::string link = "/proc/" + std::to_string(pid) + "/exe";
	const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
	return length > 0 ? std::string(target, static_cast<size_t>(length)) : "";
}

TEST(ActivationTest, ServesOnTheHandedOverSocketAsOneProcess)
{
	if (access("/usr/bin/systemd-socket-activate", X_OK) != 0)
		GTEST_SKIP() << "systemd-socket-activate is not installed";
	TTempDir share;
	write_file(share / "f", "handed over");
	TServer server;
	// The port is systemd-socket-activate's: a server that tried to bind it
	// itself would fail.
	ASSERT_TRUE(server.StartActivated(guest_settings(share.Path())));

	TTestClient first;
	TTestClient second;
	for (TTestClient* client : {&first, &second}) {
		ASSERT_TRUE(client->Connect(server.Port()));
		ASSERT_EQ(client->Login("@@pub"), 0);
		ASSERT_EQ(client->Fopen("/f"), 0);
		EXPECT_EQ(client->Fread(0, 100).at(0).payload, "handed over");
	}
	char real[PATH_MAX] = "";
	ASSERT_NE(realpath(TAMSELD_PATH, real), nullptr);
	EXPECT_EQ(program_of(server.Pid()), real);
	bool started = false;
	for (const std::string& line : server.AuditLines()) {
		started |= line.find(" server started: listening on 127.0.0.1 port "
					   + std::to_string(server.Port()) + ", shares \"pub\"")
			!= std::string::npos;
	}
	EXPECT_TRUE(started);
	EXPECT_EQ(server.Stderr().find("bind()"), std::string::npos);

	ASSERT_EQ(kill(server.Pid(), SIGTERM), 0);
	EXPECT_EQ(server.Wait(), 0);
	const std::string err = server.Stderr();
	EXPECT_EQ(err.substr(err.size() - 13), "Terminating.\n") << err;
}

}  // namespace
