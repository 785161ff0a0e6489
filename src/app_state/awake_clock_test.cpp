/*
 * Checks the clock against a raw source moved by hand, so pauses, deadlines and restores come out
 * to the exact second without waiting. Each clock gets a fixed run id, which decides whether
 * `restore` sees its own checkpoint or another process's. The last test alone reads the real
 * process run id.
 */
#include "app_state/awake_clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

namespace zephrin::app_state {
namespace {

// A raw clock the test moves by hand.
struct FakeRaw {
    // Starts at 1000 rather than zero, so a clock that passed the raw reading through would fail
    // the first test.
    std::shared_ptr<AwakeTime> value = std::make_shared<AwakeTime>(AwakeTime{1000, 0});
    AwakeClock::RawSource source() const {
        // Captures the shared pointer, so the clock's copy of the source still sees what `advance`
        // writes.
        return [v = value] { return *v; };
    }
    void advance(uint64_t secs) { *value = awake_add(*value, {secs, 0}); }
};

TEST(AwakeClock, StartsNearZeroAndAdvancesWithTheRawClock) {
    FakeRaw raw;
    AwakeClock clock(raw.source(), "run-a");
    EXPECT_EQ(clock.now(), (AwakeTime{0, 0}));
    raw.advance(90);
    EXPECT_EQ(clock.now(), (AwakeTime{90, 0}));
}

TEST(AwakeClock, APausedClockKeepsItsReadingAndContinuesFromIt) {
    FakeRaw raw;
    AwakeClock clock(raw.source(), "run-a");
    raw.advance(10);
    clock.set_running(false);
    raw.advance(5000);  // asleep or locked
    EXPECT_EQ(clock.now(), (AwakeTime{10, 0}));
    EXPECT_FALSE(clock.time_until(AwakeTime{0, 0})) << "no time until anything while paused";
    clock.set_running(true);
    raw.advance(7);
    EXPECT_EQ(clock.now(), (AwakeTime{17, 0}));
    // The pause and the resume count one each.
    EXPECT_EQ(clock.checkpoint().revision, 2u);
}

TEST(AwakeClock, ResumingARunningClockChangesNothingButStillSignals) {
    FakeRaw raw;
    AwakeClock clock(raw.source(), "run-a");
    int signals = 0;
    clock.set_signal([&] { ++signals; });
    raw.advance(3);
    clock.set_running(true);
    EXPECT_EQ(clock.checkpoint().revision, 0u);
    EXPECT_EQ(clock.now(), (AwakeTime{3, 0}));
    EXPECT_EQ(signals, 1);
}

TEST(AwakeClock, DeadlinesSaturateAtNeverAndAreDueWhenReached) {
    FakeRaw raw;
    AwakeClock clock(raw.source(), "run-a");
    raw.advance(1);
    // The clock reads 1, so adding the largest second count overflows.
    EXPECT_EQ(clock.deadline(UINT64_MAX), kNever);
    raw.advance(4);
    EXPECT_TRUE(clock.is_due(AwakeTime{5, 0}));
    // The clock reads 5: a deadline equal to now is due, one a nanosecond later is not.
    EXPECT_FALSE(clock.is_due(AwakeTime{5, 1}));
    EXPECT_EQ(clock.time_until(AwakeTime{2, 0}), (AwakeTime{0, 0}));
    EXPECT_EQ(clock.time_until(AwakeTime{9, 0}), (AwakeTime{4, 0}));
}

TEST(AwakeClock, RestoreCarriesTheRemainingAwakeTimeOver) {
    struct Case {
        const char* why;
        AwakeTime saved_deadline;
        AwakeTime restored;
    };
    // Saved at awake time 100; the new process reads 40 when it restores.
    std::vector<Case> cases = {
        {"three hours left stay three hours", {100 + 10'800, 0}, {40 + 10'800, 0}},
        {"a deadline before the checkpoint is due at once", {20, 0}, {40, 0}},
        {"never stays never", kNever, kNever},
    };
    for (const auto& c : cases) {
        FakeRaw raw;
        AwakeClock clock(raw.source(), "run-new");
        // Moves the raw value from 1000 to 1040, so the clock itself reads 40.
        raw.advance(40);
        std::vector<TabState> tabs(1);
        tabs[0].idle_deadline = c.saved_deadline;
        std::vector<ClosedChatState> chats(1);
        chats[0].tab.idle_deadline = c.saved_deadline;
        // In the second case 20 lies before 100, so nothing is left and the deadline lands on 40,
        // this clock's now.
        clock.restore({{100, 0}, "run-old", 3}, tabs, chats);
        EXPECT_EQ(tabs[0].idle_deadline, c.restored) << c.why;
        EXPECT_EQ(chats[0].tab.idle_deadline, c.restored) << c.why << " (closed chat)";
    }
}

TEST(AwakeClock, RestoreWithThisProcesssOwnCheckpointChangesNothing) {
    FakeRaw raw;
    AwakeClock clock(raw.source(), "run-a");
    std::vector<TabState> tabs(1);
    tabs[0].idle_deadline = {77, 0};
    std::vector<ClosedChatState> chats;
    // The matching run id alone stops the shift; otherwise 77 would become 72, as 72 seconds were
    // left at 5 and the clock reads 0.
    clock.restore({{5, 0}, "run-a", 0}, tabs, chats);
    EXPECT_EQ(tabs[0].idle_deadline, (AwakeTime{77, 0}));
}

TEST(AwakeClock, TheProcessRunIdIsPidColonWallNanoseconds) {
    const std::string& id = AwakeClock::process_run_id();
    auto colon = id.find(':');
    ASSERT_NE(colon, std::string::npos);
    EXPECT_EQ(id.substr(0, colon), std::to_string(::getpid()));
    // Means at least 19 digits, which nanoseconds since the epoch have had since 2001.
    EXPECT_GT(id.size() - colon - 1, 18u);
    // Compares addresses: both calls must return the same string object.
    EXPECT_EQ(&id, &AwakeClock::process_run_id());
}

}  // namespace
}  // namespace zephrin::app_state
