// The queue in front of the costly password checks: a bound on those that
// run, a bound on those that wait, and a refusal at once beyond both.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "StoredPassword.h"
#include "password_checks.h"

namespace {

// Bounded wait until `condition` holds.
template <typename Condition>
bool
eventually(Condition condition)
{
	for (int i = 0; i < 1000; i++) {
		if (condition())
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return false;
}

TEST(CheckQueueTest, RunsAtMostItsSlotsAndRefusesBeyondItsWaitingRoom)
{
	TCheckQueue queue(2, 2);  // 2 running, 4 waiting
	std::promise<void> gate;
	const std::shared_future<void> open = gate.get_future().share();
	std::atomic<int> inside{0};
	std::atomic<int> mostInside{0};
	auto check = [&](bool answer) {
		return [&, answer] {
			const int now = ++inside;
			int seen = mostInside.load();
			while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {
			}
			open.wait();
			--inside;
			return answer;
		};
	};

	std::vector<std::future<check_result>> admitted;
	for (int i = 0; i < 6; i++) {
		admitted.push_back(std::async(std::launch::async,
			[&, i] { return queue.Run(check(i % 2 == 0)); }));
		const int running = std::min(i + 1, 2);
		const int waiting = std::max(i + 1 - 2, 0);
		ASSERT_TRUE(eventually([&] {
			return queue.Running() == running && queue.Waiting() == waiting;
		})) << i;
	}

	bool ran = false;
	EXPECT_EQ(queue.Run([&] { return ran = true; }), check_result::queue_full);
	EXPECT_FALSE(ran);

	gate.set_value();
	for (size_t i = 0; i < admitted.size(); i++) {
		EXPECT_EQ(admitted[i].get(),
			i % 2 == 0 ? check_result::match : check_result::no_match)
			<< i;
	}
	EXPECT_EQ(mostInside.load(), 2);
	EXPECT_EQ(queue.Running(), 0);
	EXPECT_EQ(queue.Waiting(), 0);
	EXPECT_EQ(queue.Run([] { return true; }), check_result::match);
}

// An unknown user never matches, whatever is offered, and pays one full
// check in the queue, as a wrong password of a known user does: the answer
// cannot tell the two apart.
TEST(CheckQueueTest, UnknownUsersNeverMatchAndPayTheSameCheck)
{
	TCheckQueue& queue = password_check_queue();
	const std::string stored = make_stored_password("right");
	for (const char* offered : {"", "right", "$argon2id$"}) {
		const int before = queue.Completed();
		EXPECT_EQ(check_unknown_user_password(offered), check_result::no_match)
			<< offered;
		EXPECT_EQ(queue.Completed(), before + 1) << offered;
	}
	const int before = queue.Completed();
	EXPECT_EQ(bounded_check_password(stored, "wrong"), check_result::no_match);
	EXPECT_EQ(queue.Completed(), before + 1);
}

}  // namespace
