#include <gtest/gtest.h>

#include "tab_strip/tab_strip.h"

namespace zephrin::tab_strip {
namespace {

using namespace std::chrono_literals;

TEST(TileActivity, MarksFadeInAndOutOverAFractionOfASecond) {
    const gui::TimePoint t0{10s};
    TileActivity tile;
    EXPECT_FALSE(update_tile_activity(tile, false, 0, t0)) << "an idle workspace keeps no record";

    EXPECT_TRUE(update_tile_activity(tile, true, 0, t0));
    EXPECT_EQ(tile.busy.value(t0), 0);
    EXPECT_FLOAT_EQ(tile.busy.value(t0 + 225ms), 0.5f);
    EXPECT_EQ(tile.busy.value(t0 + 450ms), 1);
    EXPECT_FALSE(tile.busy.moving(t0 + 1s));

    // Idle again half way in: the fade turns back from where it stands.
    EXPECT_TRUE(update_tile_activity(tile, false, 0, t0 + 225ms));
    EXPECT_FLOAT_EQ(tile.busy.value(t0 + 225ms), 0.5f);
    EXPECT_TRUE(update_tile_activity(tile, false, 0, t0 + 500ms)) << "kept while it fades";
    EXPECT_FALSE(update_tile_activity(tile, false, 0, t0 + 700ms)) << "dropped once faded out";
}

TEST(TileActivity, TheCountStaysWhileItFadesBackToTheSymbol) {
    const gui::TimePoint t0{10s};
    TileActivity tile;
    update_tile_activity(tile, false, 3, t0);
    EXPECT_EQ(tile.attention_count, 3u);
    update_tile_activity(tile, false, 12, t0 + 1s);
    EXPECT_EQ(tile.attention_count, 12u) << "no cap";
    EXPECT_TRUE(update_tile_activity(tile, false, 0, t0 + 2s));
    EXPECT_EQ(tile.attention_count, 12u);
    EXPECT_GT(tile.attention.value(t0 + 2s + 100ms), 0.5f) << "the number still shows";
    EXPECT_FALSE(update_tile_activity(tile, false, 0, t0 + 3s));
}

TEST(TileActivity, AClockThatWentBackHoldsTheFadeAtItsStart) {
    const gui::TimePoint t0{10s};
    TileActivity tile;
    update_tile_activity(tile, true, 0, t0);
    EXPECT_EQ(tile.busy.value(t0 - 1s), 0);
}

}  // namespace
}  // namespace zephrin::tab_strip
