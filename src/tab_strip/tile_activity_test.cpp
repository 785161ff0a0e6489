/*
 * Drives the fading marks of a workspace tile with chosen time points, and checks the background
 * colour given to a split tab's second icon. The fade tests pass one TileActivity to
 * update_tile_activity repeatedly, then read its busy and attention values at later points, so
 * nothing waits on a real clock. The function's result says whether the record is still needed: it
 * stays true while a mark fades out.
 */
#include <gtest/gtest.h>

#include "components/theme/colors.h"
#include "tab_strip/tab_row_parts.h"
#include "tab_strip/tab_strip.h"

namespace zephrin::tab_strip {
namespace {

using namespace std::chrono_literals;

TEST(TileActivity, MarksFadeInAndOutOverAFractionOfASecond) {
    const gui::TimePoint t0{10s};
    TileActivity tile;
    EXPECT_FALSE(update_tile_activity(tile, false, 0, t0)) << "an idle workspace keeps no record";

    // The fade that starts at t0 takes 450 ms, so it is half way at 225 ms.
    EXPECT_TRUE(update_tile_activity(tile, true, 0, t0));
    EXPECT_EQ(tile.busy.value(t0), 0);
    EXPECT_FLOAT_EQ(tile.busy.value(t0 + 225ms), 0.5f);
    EXPECT_EQ(tile.busy.value(t0 + 450ms), 1);
    EXPECT_FALSE(tile.busy.moving(t0 + 1s));

    // Idle again half way in: the fade turns back from where it stands.
    EXPECT_TRUE(update_tile_activity(tile, false, 0, t0 + 225ms));
    // The value must not jump at the turn. The record is still kept 275 ms after it and dropped by
    // 475 ms after it.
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
    // A count of zero starts the fade out but leaves 12 stored, so there is a number to draw until
    // the mark is gone.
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

// The square under a split tab's second icon is opaque: white laid over the surface once for a
// hovered or a selected sidebar row and twice for both; the bar marks hover more faintly, and its
// active tab takes its workspace's colour, darkened.
TEST(TabBadge, TheSecondIconsSquareTakesTheRowsOpaqueColour) {
    struct Case {
        const char* name;
        bool sidebar, active, hovered;
        std::optional<uint32_t> workspace;
        uint32_t expected;
    };
    // Computed with the function itself rather than written out, so the row that uses it checks
    // the colour and arguments passed, not the colour arithmetic.
    const uint32_t relit = components::theme::oklab_relight(0xF5A97D, 0.39f, 0.4f);
    // The second layer of white adds less than the first, as it covers a share of a smaller
    // distance to white: 0x0F to 0x29 is 26 steps, 0x29 to 0x41 is 24.
    const Case cases[] = {
        {"plain sidebar row", true, false, false, std::nullopt, 0x0F0F0F},
        {"hovered sidebar row", true, false, true, std::nullopt, 0x292929},
        {"selected sidebar row", true, true, false, std::nullopt, 0x292929},
        {"hovered and selected", true, true, true, std::nullopt, 0x414141},
        {"plain bar slot", false, false, false, std::nullopt, 0x0F0F0F},
        {"hovered bar slot", false, false, true, std::nullopt, 0x222222},
        {"active bar slot", false, true, false, std::nullopt, 0x292929},
        {"active bar slot of a coloured workspace", false, true, false, 0xF5A97D, relit},
        {"a coloured workspace's other slot", false, false, true, 0xF5A97D, 0x222222},
    };
    for (const auto& c : cases) {
        TabRowModel row;
        row.active = c.active;
        row.hovered = c.hovered;
        row.workspace_color = c.workspace;
        EXPECT_EQ(badge_background(row, c.sidebar), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace zephrin::tab_strip
