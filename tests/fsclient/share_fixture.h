// A volume mounted from a fake share served on loopback.
#ifndef TAMSEL_TESTS_FSCLIENT_SHARE_FIXTURE_H
#define TAMSEL_TESTS_FSCLIENT_SHARE_FIXTURE_H

#include "addon_fixture.h"

class TShareTest : public TAddonTest {
protected:
	// Fills fShare; called before the mount.
	virtual void Describe() {}
	// The mount's time-out.
	virtual bigtime_t Timeout() const { return 2000000; }

	void SetUp() override
	{
		TAddonTest::SetUp();
		Describe();
		fPeer = std::make_unique<TScriptedPeer>(
			[this](TPeerConnection& c) { serve_share(c, fShare); });
		ASSERT_EQ(B_OK, MountShare(fPeer->Port(), fShare.login, Timeout()));
	}

	void TearDown() override
	{
		TAddonTest::TearDown();
		fPeer.reset();
	}

	// Listing requests the server has seen, by path.
	std::vector<std::string> ListingsAsked() const
	{
		std::vector<std::string> paths;
		for (const peer_request& request : fPeer->Requests(3))
			paths.emplace_back(request.payload.begin(), request.payload.end());
		return paths;
	}

	fake_share fShare;
	std::unique_ptr<TScriptedPeer> fPeer;
};

#endif
