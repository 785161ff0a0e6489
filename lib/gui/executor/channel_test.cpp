/*
 * Exercises channels from both ends, with a task on a foreground executor at one end and the test
 * body or plain threads at the other. In the fixture tests a task moves when the test runs the
 * dispatcher or advances its fake clock, so state can be checked between steps. The thread tests
 * run a real loop instead, which the receiving task quits once the channel ends.
 */
#include "gui/executor/channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui/executor/executor.h"
#include "gui/executor/headless_dispatcher.h"
#include "gui/executor/test_dispatcher.h"

namespace gui {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Receives until the channel ends, recording each value.
Task<void> drain(Receiver<int>& rx, std::vector<int>& out, bool& ended) {
    // Tests the optional, not the int, so a received 0 keeps the loop going.
    while (auto v = co_await rx.recv())
        out.push_back(*v);
    ended = true;
}

struct ChannelFixture : ::testing::Test {
    TestDispatcher dispatcher;
    // Declared after the dispatcher it refers to, so it is destroyed first.
    ForegroundExecutor executor{dispatcher};
};

TEST_F(ChannelFixture, UnboundedKeepsOrderAndEndsAfterTheLastSender) {
    auto [tx, rx] = unbounded_channel<int>();
    std::vector<int> got;
    bool ended = false;
    auto task = executor.spawn(drain(rx, got, ended));
    dispatcher.run_until_parked();
    auto tx2 = tx;
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(tx.try_send(i), SendStatus::Sent);
    EXPECT_EQ(tx2.try_send(4), SendStatus::Sent);
    // The first send took the parked receiver and woke it; the later ones just queued, so one
    // wake-up delivers all four.
    dispatcher.run_until_parked();
    EXPECT_THAT(got, ElementsAre(1, 2, 3, 4));
    { auto gone = std::move(tx); }
    // The sender count went from two to one. The moved-from tx holds no state, so its own
    // destructor will not count down again.
    dispatcher.run_until_parked();
    EXPECT_FALSE(ended) << "one sender is still there";
    EXPECT_EQ(tx2.try_send(5), SendStatus::Sent);
    { auto gone = std::move(tx2); }
    dispatcher.run_until_parked();
    EXPECT_THAT(got, ElementsAre(1, 2, 3, 4, 5));
    EXPECT_TRUE(ended);
}

// Capacity one, newest wins: a slow receiver sees the latest value, never a backlog.
TEST_F(ChannelFixture, CoalescingKeepsOnlyTheNewestValue) {
    auto [tx, rx] = coalescing_channel<std::string>();
    EXPECT_EQ(tx.try_send("a"), SendStatus::Sent);
    EXPECT_EQ(tx.try_send("b"), SendStatus::Sent);
    // Replacing a waiting value reports Sent, not Full.
    EXPECT_EQ(tx.try_send("c"), SendStatus::Sent);
    EXPECT_EQ(rx.try_recv(), std::optional<std::string>("c"));
    EXPECT_EQ(rx.try_recv(), std::nullopt);
    EXPECT_EQ(tx.try_send("d"), SendStatus::Sent);
    EXPECT_EQ(rx.try_recv(), std::optional<std::string>("d"));
}

TEST_F(ChannelFixture, BoundedFailsWhenFullAndAwaitingSendersWaitForRoom) {
    auto [tx, rx] = bounded_channel<int>(2);
    EXPECT_EQ(tx.try_send(1), SendStatus::Sent);
    EXPECT_EQ(tx.try_send(2), SendStatus::Sent);
    EXPECT_EQ(tx.try_send(3), SendStatus::Full);

    std::vector<std::string> log;
    // State comes in as parameters, whose references live in the coroutine frame; the lambda
    // object itself is gone after this statement, before the task first runs.
    auto sender = executor.spawn([](Sender<int>& tx, std::vector<std::string>& log) -> Task<void> {
        bool sent = co_await tx.send(3);
        log.push_back(sent ? "sent 3" : "closed");
        sent = co_await tx.send(4);
        log.push_back(sent ? "sent 4" : "closed");
    }(tx, log));
    dispatcher.run_until_parked();
    EXPECT_TRUE(log.empty());
    // Taking 1 moves the parked 3 into the freed slot under the same lock. The queue is then 2, 3
    // and full again, which is why send(4) has to wait too.
    EXPECT_EQ(rx.try_recv(), 1);
    dispatcher.run_until_parked();
    EXPECT_THAT(log, ElementsAre("sent 3"));
    rx.close();  // the waiting sender is released with a failure
    dispatcher.run_until_parked();
    EXPECT_THAT(log, ElementsAre("sent 3", "closed"));
    EXPECT_EQ(tx.try_send(9), SendStatus::Closed);
    EXPECT_TRUE(tx.is_closed());
}

TEST_F(ChannelFixture, ClosingBySenderEndsTheReceiverAfterWhatIsQueued) {
    auto [tx, rx] = unbounded_channel<int>();
    auto keep = tx;
    EXPECT_EQ(tx.try_send(1), SendStatus::Sent);
    tx.close();
    EXPECT_EQ(keep.try_send(2), SendStatus::Closed);
    // For a receiver, closed means closed and drained, and 1 is still queued.
    EXPECT_FALSE(rx.is_closed());
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_TRUE(rx.is_closed());
}

// Whichever comes first, on the fake clock; a value is never lost to the timer.
TEST_F(ChannelFixture, ReceiveRacesATimer) {
    auto [tx, rx] = unbounded_channel<int>();
    std::vector<std::string> log;
    auto task = executor.spawn([](Receiver<int>& rx, std::vector<std::string>& log) -> Task<void> {
        for (;;) {
            // Each pass builds a new awaiter with its own timer and its own timed-out flag, so an
            // old timer cannot mark a later wait as timed out.
            auto r = co_await rx.recv_or_timeout(100ms);
            if (r.timed_out) {
                log.push_back("timeout");
            } else if (r.value) {
                log.push_back("value " + std::to_string(*r.value));
            } else {
                log.push_back("closed");
                co_return;
            }
        }
    }(rx, log));
    dispatcher.run_until_parked();
    dispatcher.advance_clock(99ms);
    EXPECT_TRUE(log.empty());
    dispatcher.advance_clock(1ms);
    EXPECT_THAT(log, ElementsAre("timeout"));
    dispatcher.advance_clock(50ms);
    EXPECT_EQ(tx.try_send(7), SendStatus::Sent);
    dispatcher.run_until_parked();
    EXPECT_THAT(log, ElementsAre("timeout", "value 7"));
    // The first wait's timer is long gone; the current wait times out 100 ms after it began.
    dispatcher.advance_clock(99ms);
    // The clock reads 249 ms. The second wait's timer came due at 200, after the value sent at 150
    // had ended that wait; the third wait began at 150 and is due at 250.
    EXPECT_THAT(log, ElementsAre("timeout", "value 7"));
    { auto gone = std::move(tx); }
    dispatcher.run_until_parked();
    EXPECT_THAT(log, ElementsAre("timeout", "value 7", "closed"));
    EXPECT_TRUE(task.is_ready());
}

TEST_F(ChannelFixture, DroppingTheReceivingTaskLeavesTheChannelUsable) {
    auto [tx, rx] = unbounded_channel<int>();
    std::vector<int> got;
    bool ended = false;
    {
        auto task = executor.spawn(drain(rx, got, ended));
        dispatcher.run_until_parked();
    }
    // Destroying the suspended task unregistered its awaiter, so this send finds nobody to wake
    // and the value stays queued.
    EXPECT_EQ(tx.try_send(1), SendStatus::Sent);
    dispatcher.run_until_parked();
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(rx.try_recv(), 1);
}

// Real threads: senders on other threads wake the task awaiting on the main loop.
TEST(ChannelThreads, SendersOnOtherThreadsWakeTheMainLoop) {
    HeadlessDispatcher dispatcher(2);
    ForegroundExecutor executor(dispatcher);
    auto [tx, rx] = bounded_channel<int>(4);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 250;
    long long sum = 0;
    int count = 0;
    auto task = executor.spawn(
        [](Receiver<int>& rx, long long& sum, int& count, HeadlessDispatcher& d) -> Task<void> {
            while (auto v = co_await rx.recv()) {
                sum += *v;
                ++count;
            }
            d.quit();
        }(rx, sum, count, dispatcher));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread copies the Sender, so the channel stays open until the last thread has
        // finished.
        threads.emplace_back([tx = tx, t] {
            for (int i = 0; i < kPerThread; ++i)
                ASSERT_TRUE(tx.send_blocking(t * kPerThread + i));
        });
    }
    { auto gone = std::move(tx); }
    // Must come before the joins: the receiving task runs inside this loop, and threads blocked on
    // a full channel need it to make room. The test's own Sender is already gone; if it were kept,
    // the channel would not end and quit() would not be reached.
    dispatcher.run();
    for (auto& t : threads)
        t.join();
    const int n = kThreads * kPerThread;
    EXPECT_EQ(count, n);
    // The threads send 0 to 999 once each, so the sum is 1000 * 999 / 2 = 499500. It catches a
    // wrong value that the count alone would miss.
    EXPECT_EQ(sum, static_cast<long long>(n) * (n - 1) / 2);
}

TEST(ChannelThreads, CoalescingFromAThreadEndsWithTheNewestValue) {
    HeadlessDispatcher dispatcher(1);
    ForegroundExecutor executor(dispatcher);
    auto [tx, rx] = coalescing_channel<int>();
    std::vector<int> seen;
    auto task = executor.spawn(
        [](Receiver<int>& rx, std::vector<int>& seen, HeadlessDispatcher& d) -> Task<void> {
            while (auto v = co_await rx.recv())
                seen.push_back(*v);
            d.quit();
        }(rx, seen, dispatcher));
    std::thread producer([tx = std::move(tx)]() mutable {
        for (int i = 1; i <= 1000; ++i)
            EXPECT_EQ(tx.try_send(i), SendStatus::Sent);
    });
    dispatcher.run();
    producer.join();
    ASSERT_FALSE(seen.empty());
    // How many values are seen depends on timing, but nothing replaces 1000, and it is still
    // delivered after the producer's Sender closes the channel.
    EXPECT_EQ(seen.back(), 1000);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

void await_one_receiver_twice() {
    TestDispatcher dispatcher;
    ForegroundExecutor executor(dispatcher);
    auto channel = unbounded_channel<int>();
    auto wait = [](Receiver<int>& rx) -> Task<void> { (void)co_await rx.recv(); };
    auto a = executor.spawn(wait(channel.second));
    // The first task is registered as the receiver and has not been woken when this one tries to
    // suspend, which ends the process.
    auto b = executor.spawn(wait(channel.second));
    dispatcher.run_until_parked();
}

TEST(ChannelDeathTest, TwoTasksAwaitingOneReceiverIsABrokenInvariant) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(await_one_receiver_twice(), "two tasks awaited one channel receiver");
}

}  // namespace
}  // namespace gui
