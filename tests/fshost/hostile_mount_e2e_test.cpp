// The real tamsel-mount against a server stand-in that stops answering in
// the middle of a request: each program's operation ends within a few
// time-outs however the server misbehaves, and the mount spends no
// processor time while it waits.
#include "mount_harness.h"
#include "scripted_peer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace mount_test;

namespace {

enum class misbehaviour {
	trickle,  // a byte now and then, each within the time-out
	stall,  // nothing at all
	endless  // replies that always say another one follows
};

const char* const kLogin = "anna@secret@docs";

bytes
listing_of_one()
{
	return listing_payload({{91, 0100644, 1, "never"}});
}

class HostileMountTest : public testing::Test {
protected:
	void SetUp() override
	{
		if (!fuse_available())
			GTEST_SKIP() << "FUSE is not available here";
		ASSERT_TRUE(make_work_folder(&fWork, &fPoint));
		fShare.login = kLogin;
		fShare.directories["/"] = {{10, 0100644, 100000, "bad.txt"},
			{11, 040755, 0, "bad"}, {12, 0100644, 5, "good.txt"}};
		fShare.files["/bad.txt"] = bytes(100000, 'b');
		fShare.files["/good.txt"] = bytes(5, 'g');
		fShare.answer = [this](TPeerConnection& c, const peer_request& request,
							const std::string& path) {
			if (path != "/bad" && path != "/bad.txt")
				return false;
			Misbehave(c,
				request.command == 3 ? listing_of_one() : bytes(4096, 'b'));
			return true;
		};
		fPeer = std::make_unique<TScriptedPeer>(
			[this](TPeerConnection& c) { serve_share(c, fShare); });
	}

	void TearDown() override
	{
		fMount.reset();
		remove_work_folder("", fPoint);
		fPeer.reset();
		remove_work_folder(fWork, "");
	}

	void Misbehave(TPeerConnection& c, const bytes& payload)
	{
		switch (fMode.load()) {
		case misbehaviour::trickle:
			c.SendSlowly(reply_frame(0, payload), fTimeoutSeconds * 750);
			break;
		case misbehaviour::stall:
			c.WaitForClose(60000);
			break;
		case misbehaviour::endless:
			for (int i = 0; i < 1000000 && c.Reply(0, payload, 1); i++) {
			}
			break;
		}
	}

	void Mount(int timeoutSeconds)
	{
		fTimeoutSeconds = timeoutSeconds;
		fMount = std::make_unique<TMount>(fPoint);
		ASSERT_TRUE(fMount->Start(fPeer->Port(),
			{"-t", std::to_string(timeoutSeconds)}))
			<< fMount->Errors();
	}

	std::string fWork;
	std::string fPoint;
	fake_share fShare;
	std::atomic<misbehaviour> fMode = misbehaviour::stall;
	int fTimeoutSeconds = 1;
	std::unique_ptr<TScriptedPeer> fPeer;
	std::unique_ptr<TMount> fMount;
};

}  // namespace

TEST_F(HostileMountTest, EveryOperationEndsWithinFiveTimeOuts)
{
	constexpr int kTimeout = 1;
	Mount(kTimeout);
	const std::string lines[] = {
		"cat '" + fPoint + "/bad.txt' > /dev/null",
		"ls '" + fPoint + "/bad'",
		"stat '" + fPoint + "/bad/never'",
	};
	for (const misbehaviour mode :
		{misbehaviour::trickle, misbehaviour::stall, misbehaviour::endless}) {
		fMode = mode;
		std::vector<std::future<command_result>> programs;
		for (const std::string& line : lines) {
			programs.push_back(std::async(std::launch::async,
				[line] { return shell(line, 60); }));
		}
		for (size_t i = 0; i < programs.size(); i++) {
			const command_result result = programs[i].get();
			const std::string what = lines[i] + " (mode "
				+ std::to_string(static_cast<int>(mode)) + ")";
			EXPECT_NE(result.status, 0) << what;
			EXPECT_LT(result.seconds, 5 * kTimeout) << what;
		}
	}
	// The share's good parts read on.
	const command_result good = run({"cat", fPoint + "/good.txt"}, 10);
	EXPECT_EQ(good.status, 0);
	EXPECT_EQ(good.output, "ggggg");
}

TEST_F(HostileMountTest, AMountWaitingForASilentServerUsesNoProcessorTime)
{
	Mount(4);
	fMode = misbehaviour::stall;
	auto reader = std::async(std::launch::async, [this] {
		return shell("cat '" + fPoint + "/bad.txt' > /dev/null", 60);
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	const double before = processor_seconds(fMount->Pid());
	std::this_thread::sleep_for(std::chrono::seconds(3));
	const double used = processor_seconds(fMount->Pid()) - before;
	ASSERT_GE(before, 0);
	// A few clock ticks at most (a sanitizer's own threads take some); a
	// wait that polls takes a whole processor.
	EXPECT_LE(used, 0.1) << used << " s of processor time in 3 s";
	EXPECT_NE(reader.get().status, 0);
}

TEST_F(HostileMountTest, AnUnmountEndsTheWaitForASilentServer)
{
	Mount(10);
	fMode = misbehaviour::stall;
	auto reader = std::async(std::launch::async, [this] {
		return shell("cat '" + fPoint + "/bad.txt' > /dev/null", 60);
	});
	std::this_thread::sleep_for(std::chrono::seconds(1));
	const auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(fMount->Stop(), 0) << fMount->Errors();
	const double seconds = std::chrono::duration<double>(
		std::chrono::steady_clock::now() - start)
							   .count();
	// Far less than the read's deadline of two time-outs.
	EXPECT_LT(seconds, 5);
	EXPECT_NE(reader.get().status, 0);
}
