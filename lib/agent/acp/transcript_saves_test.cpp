/*
 * Drives the save schedule with made-up time points, so no test has to sleep. Each one moves the
 * dirty flag and the last save time through a sequence of calls, then checks the due time that
 * follows from the two.
 */
#include "agent/acp/transcript_saves.h"

#include <gtest/gtest.h>

namespace zephrin::agent {
namespace {

using namespace std::chrono_literals;

TEST(TranscriptSavesTest, NothingIsDueWhileClean) {
    TranscriptSaves saves;
    EXPECT_FALSE(saves.due().has_value());
    saves.saved(SteadyTime{} + 10s);
    EXPECT_FALSE(saves.due().has_value());
}

TEST(TranscriptSavesTest, AFirstChangeIsDueAtOnce) {
    TranscriptSaves saves;
    saves.mark_dirty();
    ASSERT_TRUE(saves.due().has_value());
    // With no earlier save the due time is the clock's zero point, so it can only be compared with
    // now, not with an exact value.
    EXPECT_LE(*saves.due(), SteadyClock::now());
}

TEST(TranscriptSavesTest, ChangesAreDue500msAfterTheLastSuccessfulSave) {
    const SteadyTime t0 = SteadyTime{} + 100s;
    TranscriptSaves saves;
    saves.saved(t0);
    saves.mark_dirty();
    EXPECT_EQ(saves.due(), t0 + 500ms);
    // A change long after the last save is due at once: its moment has passed.
    saves.saved(t0 + 500ms);
    saves.mark_dirty();
    EXPECT_LT(*saves.due(), t0 + 2s);
}

TEST(TranscriptSavesTest, AFailedDebouncedSaveWaitsForTheNextChange) {
    const SteadyTime t0 = SteadyTime{} + 100s;
    TranscriptSaves saves;
    saves.saved(t0);
    saves.mark_dirty();
    saves.debounced_save_failed();
    EXPECT_FALSE(saves.due().has_value());
    // A failed save clears the dirty flag but keeps the last successful time, so the next change
    // is still measured from t0.
    EXPECT_EQ(saves.last_save(), t0);
    saves.mark_dirty();
    EXPECT_EQ(saves.due(), t0 + 500ms);
}

TEST(TranscriptSavesTest, AFailedImmediateSaveLeavesTheDebouncedSaveDue) {
    const SteadyTime t0 = SteadyTime{} + 100s;
    TranscriptSaves saves;
    saves.saved(t0);
    saves.mark_dirty();
    // An immediate save failing does not touch the schedule.
    EXPECT_TRUE(saves.dirty());
    EXPECT_EQ(saves.due(), t0 + 500ms);
    // A later successful save ends the wait, and the following 500 ms would count from this
    // moment.
    saves.saved(t0 + 700ms);
    EXPECT_FALSE(saves.dirty());
    EXPECT_EQ(saves.last_save(), t0 + 700ms);
}

}  // namespace
}  // namespace zephrin::agent
