// The undo history on its own: which changes one undo takes back, and what the limits drop.

#include "components/input/history.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace zephrin::components {
namespace {

using std::chrono::milliseconds;
using HistoryClock = History::Clock;

const HistoryClock::time_point kHistoryStart = HistoryClock::time_point{} + std::chrono::hours(1);

// A change that typed `bytes` bytes at `at`; `at` tells the changes apart.
HistoryEntry typed_at(size_t at, size_t bytes = 1) {
    HistoryEntry e;
    e.selection_before = {at, at, false};
    e.selection_after = {at + bytes, at + bytes, false};
    e.old_range = {at, at};
    e.new_range = {at, at + bytes};
    return e;
}

// Where the changes of one undo (or redo) step were typed, in the order the step hands them out.
std::vector<size_t> places(const std::vector<HistoryEntry>& step) {
    std::vector<size_t> out;
    for (const auto& e : step)
        out.push_back(e.selection_before.start);
    return out;
}

// Changes pushed at the given times after the start; each undo step, newest first, until none.
TEST(History, ChangesWithinASecondOfEachOtherAreUndoneAsOneStep) {
    struct Case {
        const char* name;
        std::vector<int> pushed_at_ms;
        std::vector<std::vector<size_t>> undo_steps;
    };
    const Case cases[] = {
        {"quick typing", {0, 300, 600}, {{2, 1, 0}}},
        {"a pause of more than a second", {0, 300, 1301}, {{2}, {1, 0}}},
        {"exactly a second is still one step", {0, 1000}, {{1, 0}}},
        {"each pause starts a step", {0, 1500, 3000}, {{2}, {1}, {0}}},
        {"a clock that went backwards counts as no time", {5000, 1000}, {{1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        History h;
        for (size_t i = 0; i < c.pushed_at_ms.size(); ++i)
            h.push(typed_at(i), kHistoryStart + milliseconds(c.pushed_at_ms[i]));
        std::vector<std::vector<size_t>> steps;
        for (auto step = h.take_undo_group(); !step.empty(); step = h.take_undo_group())
            steps.push_back(places(step));
        EXPECT_EQ(steps, c.undo_steps);
    }
}

TEST(History, WithoutAnIntervalEveryChangeIsAStepOfItsOwn) {
    History h(std::nullopt);
    h.push(typed_at(0), kHistoryStart);
    h.push(typed_at(1), kHistoryStart);
    EXPECT_EQ(places(h.take_undo_group()), (std::vector<size_t>{1}));
    EXPECT_EQ(places(h.take_undo_group()), (std::vector<size_t>{0}));
}

// Redo hands the step back oldest first and returns it to the undo stack; an edit after an undo
// forgets what could be redone and starts a step of its own even within the second.
TEST(History, AnEditAfterAnUndoDropsTheRedosAndStartsAStep) {
    History h;
    h.push(typed_at(0), kHistoryStart);
    h.push(typed_at(1), kHistoryStart + milliseconds(100));
    EXPECT_EQ(places(h.take_undo_group()), (std::vector<size_t>{1, 0}));
    EXPECT_TRUE(h.undos().empty());
    EXPECT_EQ(places(h.take_redo_group()), (std::vector<size_t>{0, 1}));
    EXPECT_TRUE(h.redos().empty());
    EXPECT_EQ(h.undos().size(), 2u);
    EXPECT_TRUE(h.take_redo_group().empty());

    h.push(typed_at(2), kHistoryStart + milliseconds(200));
    EXPECT_EQ(places(h.take_undo_group()), (std::vector<size_t>{2, 1, 0}));
    EXPECT_TRUE(h.undos().empty());
    h.push(typed_at(3), kHistoryStart + milliseconds(300));
    EXPECT_TRUE(h.redos().empty()) << "the edit forgot what could be redone";
    EXPECT_EQ(places(h.take_undo_group()), (std::vector<size_t>{3}));
    EXPECT_TRUE(h.take_undo_group().empty());
    EXPECT_EQ(places(h.take_redo_group()), (std::vector<size_t>{3}));
}

// Two steps undone come back one redo at a time, the older first.
TEST(History, EachRedoBringsBackOneStep) {
    History h;
    h.push(typed_at(0), kHistoryStart);
    h.push(typed_at(1), kHistoryStart + milliseconds(100));
    h.push(typed_at(2), kHistoryStart + milliseconds(5000));
    EXPECT_EQ(places(h.take_undo_group()), (std::vector<size_t>{2}));
    EXPECT_EQ(places(h.take_undo_group()), (std::vector<size_t>{1, 0}));
    EXPECT_EQ(places(h.take_redo_group()), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(h.redos().size(), 1u);
    EXPECT_EQ(places(h.take_redo_group()), (std::vector<size_t>{2}));
    EXPECT_TRUE(h.take_redo_group().empty());
}

// A composition joins the current step whatever the time; the flag is the caller's to clear.
TEST(History, AMergingPushJoinsTheCurrentStepAfterAPause) {
    History h;
    h.push(typed_at(0), kHistoryStart);
    h.merge = true;
    h.push(typed_at(1), kHistoryStart + milliseconds(5000));
    h.merge = false;
    h.push(typed_at(2), kHistoryStart + milliseconds(5100));
    EXPECT_EQ(places(h.take_undo_group()), (std::vector<size_t>{2, 1, 0}));

    h.push(typed_at(3), kHistoryStart + milliseconds(6000));
    h.start_new_group();
    h.push(typed_at(4), kHistoryStart + milliseconds(6100));
    EXPECT_EQ(places(h.take_undo_group()), (std::vector<size_t>{4}));
}

// A thousand changes of continuous typing are one step; the next change starts a new one and the
// old step is dropped whole, so one entry is left.
TEST(History, TheThousandthChangeClosesTheStepAndTheOldStepIsDropped) {
    History h;
    for (size_t i = 0; i < 1000; ++i)
        h.push(typed_at(i), kHistoryStart);
    EXPECT_EQ(h.undos().size(), 1000u);
    EXPECT_EQ(h.undos().front().group, h.undos().back().group) << "still one step";
    h.push(typed_at(1000), kHistoryStart);
    ASSERT_EQ(h.undos().size(), 1u);
    EXPECT_EQ(h.undos().front().selection_before.start, 1000u);
}

// Past a thousand steps the oldest goes first, and only it.
TEST(History, PastAThousandStepsTheOldestIsDroppedFirst) {
    History h;
    for (size_t i = 0; i <= 1000; ++i)
        h.push(typed_at(i), kHistoryStart + std::chrono::seconds(2 * i));
    ASSERT_EQ(h.undos().size(), 1000u);
    EXPECT_EQ(h.undos().front().selection_before.start, 1u);
    EXPECT_EQ(h.undos().back().selection_before.start, 1000u);
}

// The bytes the changes touched are bounded by 64 MiB: a step that reaches the limit exactly is
// kept, one more byte closes the step, and a step past it drops the older steps; the newest step
// is never dropped, however large.
TEST(History, TheTouchedBytesAreBoundedButTheNewestStepIsKept) {
    const size_t limit = size_t{64} << 20;
    {
        History h;
        h.push(typed_at(0, limit - 1), kHistoryStart);
        h.push(typed_at(1), kHistoryStart);
        EXPECT_EQ(h.undos().size(), 2u) << "at the limit exactly: kept, one step";
        EXPECT_EQ(h.undos().front().group, h.undos().back().group);
        h.push(typed_at(2), kHistoryStart);
        ASSERT_EQ(h.undos().size(), 1u) << "over the limit: the old step is dropped";
        EXPECT_EQ(h.undos().front().selection_before.start, 2u);
    }
    {
        History h;
        h.push(typed_at(0, limit - 2), kHistoryStart);
        h.push(typed_at(1), kHistoryStart);
        h.push(typed_at(2), kHistoryStart);
        EXPECT_EQ(h.undos().size(), 3u) << "below the limit a step goes on";
    }
    {
        History h;
        h.push(typed_at(0), kHistoryStart);
        h.push(typed_at(1, limit - 1), kHistoryStart + std::chrono::seconds(5));
        EXPECT_EQ(h.undos().size(), 2u) << "two steps that reach the limit exactly are kept";
    }
    {
        // Dropping the oldest step is enough here: the step after it stays.
        History h;
        h.push(typed_at(0, limit / 2), kHistoryStart);
        h.push(typed_at(1), kHistoryStart + std::chrono::seconds(5));
        h.push(typed_at(2, limit / 2), kHistoryStart + std::chrono::seconds(10));
        ASSERT_EQ(h.undos().size(), 2u);
        EXPECT_EQ(h.undos().front().selection_before.start, 1u);
    }
    {
        History h;
        h.push(typed_at(0), kHistoryStart);
        h.push(typed_at(1, limit + 10), kHistoryStart + std::chrono::seconds(5));
        ASSERT_EQ(h.undos().size(), 1u);
        EXPECT_EQ(h.undos().front().selection_before.start, 1u) << "the newest step stays";
    }
}

// A composition joins its step even when the history is full: the composed text is never split
// from the typing it belongs to, and the step is not dropped for it.
TEST(History, AMergingPushJoinsItsStepEvenWhenTheHistoryIsFull) {
    History h;
    for (size_t i = 0; i < 1000; ++i)
        h.push(typed_at(i), kHistoryStart);
    h.merge = true;
    h.push(typed_at(1000), kHistoryStart);
    h.merge = false;
    ASSERT_EQ(h.undos().size(), 1001u);
    EXPECT_EQ(h.undos().front().group, h.undos().back().group);
}

}  // namespace
}  // namespace zephrin::components
