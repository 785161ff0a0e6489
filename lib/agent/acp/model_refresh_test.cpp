#include "agent/acp/model_refresh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "agent/runtime/channel.h"
#include "agent/runtime/runtime.h"

namespace zephrin::agent {
namespace {

using namespace std::chrono_literals;

TEST(ModelRefreshTest, StartRefreshesAtOnceExceptForPi) {
    const SteadyTime t0 = SteadyClock::now();
    ModelRefresh claude;
    claude.start(Harness::Claude, t0);
    EXPECT_TRUE(claude.due(t0));
    ModelRefresh pi;
    pi.start(Harness::Pi, t0);
    EXPECT_FALSE(pi.requested());
    EXPECT_EQ(pi.deadline(), std::nullopt);
    EXPECT_FALSE(pi.due(t0 + 1h));
    // A start forgets a discovery the previous run of the connection left running.
    claude.begin(t0);
    claude.start(Harness::Claude, t0 + 1s);
    EXPECT_FALSE(claude.running());
    EXPECT_TRUE(claude.due(t0 + 1s));
}

TEST(ModelRefreshTest, RefreshesAreSpacedAndRequestsDuringARunAreDropped) {
    const SteadyTime t0 = SteadyClock::now();
    ModelRefresh r;
    r.start(Harness::Codex, t0);
    r.begin(t0);
    EXPECT_FALSE(r.requested());
    // Asked again while the discovery runs: nothing is scheduled, and the end drops the request.
    r.request();
    EXPECT_EQ(r.deadline(), std::nullopt);
    EXPECT_FALSE(r.due(t0 + 1h));
    r.end(t0 + 5s);
    EXPECT_FALSE(r.requested());
    EXPECT_EQ(r.deadline(), std::nullopt);
    // Asked after the end: runs 30 s after the end, not before.
    r.request();
    EXPECT_EQ(r.deadline(), t0 + 35s);
    EXPECT_FALSE(r.due(t0 + 34s));
    EXPECT_TRUE(r.due(t0 + 35s));
}

// A running discovery is given up at its bound, counted from its start; none is given up while
// none runs.
TEST(ModelRefreshTest, ARunningDiscoveryIsGivenUpAtItsBound) {
    const SteadyTime t0 = SteadyClock::now();
    ModelRefresh r;
    r.start(Harness::Codex, t0);
    EXPECT_EQ(r.give_up_at(), std::nullopt);
    r.begin(t0 + 1s);
    EXPECT_EQ(r.give_up_at(), t0 + 1s + kDiscoveryWaitBound);
    r.end(t0 + 2s);
    EXPECT_EQ(r.give_up_at(), std::nullopt);
}

TEST(ModelRefreshTest, AbandonedRunKeepsTheRequestCleared) {
    const SteadyTime t0 = SteadyClock::now();
    ModelRefresh r;
    r.start(Harness::Claude, t0);
    r.begin(t0);
    r.abandon();
    EXPECT_FALSE(r.running());
    EXPECT_FALSE(r.requested());
    r.request();
    EXPECT_EQ(r.deadline(), t0 + 30s);
}

// The discovery a connection drops is told so through its cancel; one it read to the end is not
// affected by the drop.
TEST(ModelRefreshTest, DroppingTheSlotCancelsItsDiscovery) {
    auto slot = std::make_shared<DiscoverySlot>(std::make_shared<Waker>());
    ChildCancel cancel = slot->cancel();
    EXPECT_FALSE(cancel.cancelled());
    slot.reset();
    EXPECT_TRUE(cancel.cancelled());
}

// A discovery runs on the blocking pool with the chat's harness and folder, leaves its result in
// the slot, to be taken once, and wakes the connection that waits for it.
TEST(ModelRefreshTest, ADiscoveryLeavesItsResultInTheSlotAndWakesTheWaiter) {
    auto waker = std::make_shared<Waker>();
    auto slot = std::make_shared<DiscoverySlot>(waker);
    BlockingPool pool(1);
    start_discovery(
        pool, slot,
        [](Harness harness, const std::filesystem::path& directory,
           const ChildCancel&) -> Result<nlohmann::json> {
            return nlohmann::json{{"harness", harness_display_name(harness)},
                                  {"folder", directory.string()}};
        },
        Harness::Codex, "/home/user/project");
    bool woken = false;
    asio::io_context io;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            woken = co_await waker->wait_until(SteadyClock::now() + 30s);
        },
        asio::detached);
    io.run();
    ASSERT_TRUE(woken) << "the waiting connection was never woken";
    std::optional<Result<nlohmann::json>> got = slot->take();
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(got->ok());
    EXPECT_EQ(got->value(),
              (nlohmann::json{{"harness", "Codex"}, {"folder", "/home/user/project"}}));
    EXPECT_FALSE(slot->take().has_value()) << "a result is taken once";
}

// A connection that stopped waiting has dropped its slot: a discovery still queued is not run.
TEST(ModelRefreshTest, ADiscoveryWhoseSlotWasDroppedIsNotRun) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> after;
    std::atomic<int> runs{0};
    BlockingPool pool(1);  // one thread: the jobs run in the order they were posted
    pool.post([released] { released.wait(); });
    auto slot = std::make_shared<DiscoverySlot>(std::make_shared<Waker>());
    start_discovery(
        pool, slot,
        [&](Harness, const std::filesystem::path&, const ChildCancel&) -> Result<nlohmann::json> {
            ++runs;
            return nlohmann::json::array();
        },
        Harness::Claude, "/home/user/project");
    pool.post([&after] { after.set_value(); });
    slot.reset();
    release.set_value();
    ASSERT_EQ(after.get_future().wait_for(30s), std::future_status::ready)
        << "the pool never ran the job posted after the discovery";
    EXPECT_EQ(runs.load(), 0);
}

TEST(ModelRefreshTest, FailureLineNamesTheHarness) {
    EXPECT_EQ(model_refresh_failure_line(Harness::Claude, Error("Model discovery timed out")),
              "Refreshing Claude Code models: Model discovery timed out");
}

}  // namespace
}  // namespace zephrin::agent
