// A volume mounted from a fake share served on loopback.
#ifndef TAMSEL_TESTS_FSCLIENT_SHARE_FIXTURE_H
#define TAMSEL_TESTS_FSCLIENT_SHARE_FIXTURE_H

#include "addon_fixture.h"

#include <atomic>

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
		fPeer = std::make_unique<TScriptedPeer>([this](TPeerConnection& c) {
			if (fRefuseLogins) {
				c.AcceptLogin(13);
				return;
			}
			serve_share(c, fShare);
		});
		ASSERT_EQ(B_OK, MountShare(fPeer->Port(), fShare.login, Timeout()));
	}

	void TearDown() override
	{
		TAddonTest::TearDown();
		fPeer.reset();
	}

	// fs_read of wanted bytes at pos into *data, cut to what was stored.
	status_t Read(void* node, void* cookie, int64 pos, size_t wanted,
		bytes* data)
	{
		data->assign(wanted, 0);
		size_t length = wanted;
		const status_t result = addon_ops().read(Volume(), node, cookie, pos,
			data->data(), &length);
		data->resize(length);
		return result;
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
	// New connections are refused their login from then on.
	std::atomic<bool> fRefuseLogins = false;
	std::unique_ptr<TScriptedPeer> fPeer;
};

#endif
