// The session loop against a request source of the test's own: requests are
// packets on a socket pair, and serving one can be held up at will.
#include "kernel_log.h"
#include "session_loop.h"

#include <gtest/gtest.h>

#include <linux/fuse.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

using namespace fshost;
using namespace std::chrono_literals;

namespace {

// Opcodes the source gives a meaning of its own.
constexpr uint32_t kHeld = FUSE_READ;  // served once released
constexpr uint32_t kQuick = FUSE_GETATTR;
constexpr uint32_t kDeviceError = 0xffff;  // the device fails to read it
// Larger than the bare fuse_in_header that Send writes, so no request is cut short.
constexpr size_t kBufferSize = 256;
// The upper limit of a wait, not a delay: a wait returns as soon as its condition holds, so only a
// failing test takes this long.
constexpr auto kPatience = 10s;

// Process may run on several threads at once, so the counters and the release flag are kept under
// fLock and each change is announced through fChanged. The exit flag is read without that lock and
// is atomic instead.
class TScriptedSource : public TRequestSource {
public:
	TScriptedSource()
	{
		// Sequenced packets keep their boundaries, so one recv takes exactly one request. On a
		// stream socket two headers could arrive joined.
		if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fFds) != 0)
			fFds[0] = fFds[1] = -1;
	}
	~TScriptedSource() override
	{
		for (int fd : fFds) {
			if (fd >= 0)
				close(fd);
		}
	}

	int Fd() const override { return fFds[0]; }

	int Receive(fuse_buf* buffer) override
	{
		// Memory is allocated only for a buffer that has none; a caller that comes back with the
		// same buffer has it reused. This class does not free it.
		if (buffer->mem == nullptr) {
			buffer->mem = malloc(kBufferSize);
			buffer->size = kBufferSize;
		}
		// Several threads may go for the same packet. The one that comes too late gets -EAGAIN
		// instead of blocking here.
		const ssize_t got = recv(fFds[0], buffer->mem, kBufferSize,
			MSG_DONTWAIT);
		if (got < 0)
			return -errno;
		// Zero means that Unmount closed the other end. Packets already queued are delivered
		// first.
		if (got == 0)
			return 0;
		// The packet has left the socket by now, so one such request gives one failure.
		if (opcode_of(*buffer) == kDeviceError)
			return -EIO;
		return static_cast<int>(got);
	}

	void Process(const fuse_buf& buffer) override
	{
		std::unique_lock lock(fLock);
		fInside++;
		fChanged.notify_all();
		// The wait gives up the lock, so further threads can enter and be counted in fInside.
		// Since fReleased stays true, held requests that arrive after Release pass straight
		// through.
		if (opcode_of(buffer) == kHeld)
			fChanged.wait(lock, [this] { return fReleased; });
		fInside--;
		fServed++;
		fChanged.notify_all();
	}

	void Exit() override { fExited = true; }
	bool Exited() const override { return fExited; }

	void Send(uint32_t opcode, int count = 1)
	{
		fuse_in_header header = {};
		header.len = sizeof(header);
		header.opcode = opcode;
		for (int i = 0; i < count; i++)
			ASSERT_EQ(send(fFds[1], &header, sizeof(header), 0),
				static_cast<ssize_t>(sizeof(header)));
	}

	// The kernel's side goes away, as at an unmount.
	void Unmount()
	{
		close(fFds[1]);
		fFds[1] = -1;
	}

	void Release()
	{
		std::lock_guard lock(fLock);
		fReleased = true;
		fChanged.notify_all();
	}

	// fInside falls again when a request is done, so this is dependable for held requests only;
	// quick ones may be gone before the waiter looks. fServed only grows and has no such limit.
	bool WaitForInside(int count)
	{
		std::unique_lock lock(fLock);
		return fChanged.wait_for(lock, kPatience,
			[&] { return fInside >= count; });
	}

	bool WaitForServed(int count)
	{
		std::unique_lock lock(fLock);
		return fChanged.wait_for(lock, kPatience,
			[&] { return fServed >= count; });
	}

private:
	static uint32_t opcode_of(const fuse_buf& buffer)
	{
		// Copied rather than cast, so the read does not depend on how buffer.mem is aligned.
		fuse_in_header header;
		memcpy(&header, buffer.mem, sizeof(header));
		return header.opcode;
	}

	int fFds[2] = {-1, -1};
	std::mutex fLock;
	std::condition_variable fChanged;
	int fInside = 0;
	int fServed = 0;
	bool fReleased = false;
	std::atomic<bool> fExited = false;
};

class SessionLoopTest : public testing::Test {
protected:
	void SetUp() override
	{
		// The handler captures the fixture, so TearDown has to remove it before the fixture goes.
		// The lock is there because lines may come from the loop's threads.
		set_kernel_log_handler([this](std::string_view line) {
			std::lock_guard lock(fLinesLock);
			fLines.emplace_back(line);
		});
	}
	void TearDown() override { set_kernel_log_handler({}); }

	void Start(int maxThreads, thread_starter starter = {})
	{
		fLoop = std::make_unique<TSessionLoop>(&fSource, maxThreads,
			std::move(starter));
		// The async policy gives Run a thread of its own at once. A deferred call would start only
		// at get(), and wait_for would not report ready.
		fResult = std::async(std::launch::async,
			[this] { return fLoop->Run(); });
	}

	int Result()
	{
		EXPECT_EQ(fResult.wait_for(kPatience), std::future_status::ready);
		return fResult.get();
	}

	// The loop's threads end by themselves, a moment after their request.
	bool ThreadsComeDownTo(int count)
	{
		const auto until = std::chrono::steady_clock::now() + kPatience;
		// Polled, because nothing signals the end of a thread.
		while (fLoop->CountThreads() > count) {
			if (std::chrono::steady_clock::now() > until)
				return false;
			std::this_thread::sleep_for(1ms);
		}
		return true;
	}

	std::vector<std::string> Lines()
	{
		std::lock_guard lock(fLinesLock);
		return fLines;
	}

	TScriptedSource fSource;
	std::unique_ptr<TSessionLoop> fLoop;
	// Destroyed before fLoop and fSource, as it is declared after them. The future's destructor
	// waits for Run to return, so neither is pulled away from under a running loop.
	std::future<int> fResult;
	std::mutex fLinesLock;
	std::vector<std::string> fLines;
};

TEST_F(SessionLoopTest, ServesUntilUnmountedAndEndsEveryThread)
{
	bool stopHookCalled = false;
	// Built by hand instead of through Start, so that the hook is set before Run begins.
	fLoop = std::make_unique<TSessionLoop>(&fSource, 8);
	fLoop->SetStopHook([&] { stopHookCalled = true; });
	fResult = std::async(std::launch::async, [this] { return fLoop->Run(); });
	fSource.Send(kQuick, 3);
	EXPECT_TRUE(fSource.WaitForServed(3));
	fSource.Unmount();
	EXPECT_EQ(Result(), 0);
	EXPECT_EQ(fLoop->CountThreads(), 0);
	EXPECT_TRUE(fSource.Exited());
	EXPECT_TRUE(stopHookCalled);
}

TEST_F(SessionLoopTest, GrowsWhileRequestsOverlapAndLetsIdleThreadsGo)
{
	constexpr int kOverlapping = 10;
	Start(16);
	fSource.Send(kHeld, kOverlapping);
	// Each request found a thread of its own.
	ASSERT_TRUE(fSource.WaitForInside(kOverlapping));
	// Ten held requests occupy ten threads, and one more must exist to read whatever comes next.
	// The limit of 16 leaves room for it.
	EXPECT_GT(fLoop->MostThreads(), kOverlapping);
	fSource.Release();
	ASSERT_TRUE(fSource.WaitForServed(kOverlapping));
	EXPECT_TRUE(ThreadsComeDownTo(TSessionLoop::kMaxIdleThreads));
	fSource.Unmount();
	EXPECT_EQ(Result(), 0);
}

TEST_F(SessionLoopTest, GrowsNoFurtherThanItsMost)
{
	Start(3);
	fSource.Send(kHeld, 5);
	// All three threads are held now, so the other two requests are served only after Release.
	ASSERT_TRUE(fSource.WaitForInside(3));
	EXPECT_EQ(fLoop->MostThreads(), 3);
	fSource.Release();
	EXPECT_TRUE(fSource.WaitForServed(5));
	fSource.Unmount();
	EXPECT_EQ(Result(), 0);
}

TEST_F(SessionLoopTest, ForgetsStartNoThread)
{
	Start(8);
	fSource.Send(FUSE_FORGET, 20);
	fSource.Send(FUSE_BATCH_FORGET, 20);
	ASSERT_TRUE(fSource.WaitForServed(40));
	EXPECT_EQ(fLoop->MostThreads(), 1);
	// Other work does: the next request must not wait for this one.
	fSource.Send(kQuick);
	ASSERT_TRUE(fSource.WaitForServed(41));
	// Read right after the 41st request is served, so the second thread must have been started
	// before that request was processed.
	EXPECT_EQ(fLoop->MostThreads(), 2);
	fSource.Unmount();
	EXPECT_EQ(Result(), 0);
}

TEST_F(SessionLoopTest, AThreadThatCannotStartIsReportedOnceAndTheLoopGoesOn)
{
	std::atomic<int> starts = 0;
	// The first call starts a real thread, and each later one throws.
	Start(8, [&starts](std::function<void()> body) {
		if (starts++ > 0)
			throw std::system_error(EAGAIN, std::generic_category(),
				"no thread");
		return std::thread(std::move(body));
	});
	fSource.Send(kQuick, 5);
	ASSERT_TRUE(fSource.WaitForServed(5));
	EXPECT_EQ(fLoop->MostThreads(), 1);
	// One success and at least two failures: the loop tries again after a failure, yet logs a
	// single line for all of them.
	EXPECT_GT(starts.load(), 2);
	const std::vector<std::string> lines = Lines();
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_NE(lines[0].find("cannot start another thread"), std::string::npos);
	fSource.Unmount();
	EXPECT_EQ(Result(), 0);
}

TEST_F(SessionLoopTest, WithoutAnyThreadTheLoopFailsAtOnce)
{
	Start(8, [](std::function<void()>) -> std::thread {
		throw std::system_error(EAGAIN, std::generic_category(), "no thread");
	});
	// The code of the system_error comes back negated as the result of Run.
	EXPECT_EQ(Result(), -EAGAIN);
}

TEST_F(SessionLoopTest, ADeviceErrorEndsTheLoopWithIt)
{
	Start(8);
	fSource.Send(kQuick);
	ASSERT_TRUE(fSource.WaitForServed(1));
	fSource.Send(kDeviceError);
	EXPECT_EQ(Result(), -EIO);
	EXPECT_TRUE(fSource.Exited());
}

TEST_F(SessionLoopTest, StopSignalsEndTheLoop)
{
	for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
		// The source stays connected throughout, so the signal alone ends the loop, with the same
		// result 0 as an unmount.
		TScriptedSource source;
		TSessionLoop loop(&source, 8);
		auto result = std::async(std::launch::async,
			[&] { return loop.Run(); });
		// A request served: the loop's handlers are in place.
		source.Send(kQuick);
		ASSERT_TRUE(source.WaitForServed(1));
		kill(getpid(), signal);
		ASSERT_EQ(result.wait_for(kPatience), std::future_status::ready)
			<< signal;
		EXPECT_EQ(result.get(), 0) << signal;
		EXPECT_TRUE(source.Exited()) << signal;
	}
}

}  // namespace
