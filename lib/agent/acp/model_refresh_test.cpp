#include "agent/acp/model_refresh.h"

#include <gtest/gtest.h>

#include "agent/runtime/channel.h"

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

TEST(ModelRefreshTest, FailureLineNamesTheHarness) {
    EXPECT_EQ(model_refresh_failure_line(Harness::Claude, Error("Model discovery timed out")),
              "Refreshing Claude Code models: Model discovery timed out");
}

}  // namespace
}  // namespace zephrin::agent
