// A test suite that shares one running tamseld over one guest share; every
// test of it starts with a client logged in as a guest.
#ifndef TAMSEL_TESTS_GUEST_SHARE_SUITE_H
#define TAMSEL_TESTS_GUEST_SHARE_SUITE_H

#include <gtest/gtest.h>

#include <memory>

#include "server_harness.h"
#include "test_client.h"

// `Suite` is the deriving fixture, so that each suite has a server of its
// own. Its SetUpTestSuite fills `share` and starts `server`.
template <class Suite>
class TGuestShareSuite : public testing::Test {
protected:
	static void TearDownTestSuite()
	{
		server.reset();
		share.reset();
	}

	void SetUp() override
	{
		ASSERT_TRUE(client.Connect(server->Port()));
		ASSERT_EQ(client.Login("@@pub"), 0);
	}

	inline static std::unique_ptr<TTempDir> share;
	inline static std::unique_ptr<TServer> server;
	TTestClient client;
};

#endif
