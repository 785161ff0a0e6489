/*
 * Checks the model map from its arithmetic up to its drawn elements. The split tests lay weights
 * out in a unit square, so an expected coordinate is a share of the whole; the folding test goes
 * through layout_model_tiles and checks names, token sums and total area. The hover test drives
 * Lifts with hand-made time points, and the last test sets a Home global, renders the dashboard in
 * a test window and measures elements by their ids.
 */
#include "home/model_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "components/test_support/widget_test.h"
#include "gui/element/div.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "home/usage_dashboard.h"
#include "usage_history/usage_state.h"

namespace zephrin::home {
namespace {

using agent::usage_history::ModelUsage;
using namespace std::chrono_literals;

// Names the weights m0, m1 and so on and passes them on in the given order, unsorted, so a test
// can choose an order such as 1, 2, 1 and find each tile by its index.
std::vector<ModelTile> split(std::vector<uint64_t> weights) {
    std::vector<std::pair<std::string, uint64_t>> items;
    for (size_t i = 0; i < weights.size(); ++i)
        items.emplace_back("m" + std::to_string(i), weights[i]);
    std::vector<ModelTile> out;
    split_model_tiles(items, 0, 0, 1, 1, out);
    return out;
}

// The tolerance absorbs float rounding. EXPECT rather than ASSERT lets one wrong tile report all
// four of its values.
void expect_rect(const ModelTile& t, float x, float y, float w, float h, const char* why) {
    EXPECT_NEAR(t.x, x, 1e-6) << why;
    EXPECT_NEAR(t.y, y, 1e-6) << why;
    EXPECT_NEAR(t.w, w, 1e-6) << why;
    EXPECT_NEAR(t.h, h, 1e-6) << why;
}

TEST(ModelMap, TilesAreCutWhereTheRunningSumComesNearestHalf) {
    auto one = split({7});
    ASSERT_EQ(one.size(), 1u);
    expect_rect(one[0], 0, 0, 1, 1, "one model fills the map");

    auto two = split({3, 1});
    ASSERT_EQ(two.size(), 2u);
    // The weights add up to 4, so the first tile is 3 / 4 wide and the second begins at 0.75.
    expect_rect(two[0], 0, 0, 0.75f, 1, "3 : 1, the larger");
    expect_rect(two[1], 0.75f, 0, 0.25f, 1, "3 : 1, the smaller");

    // Prefixes 1 and 3 are equally far from 2: the first cut wins.
    auto three = split({1, 2, 1});
    ASSERT_EQ(three.size(), 3u);
    expect_rect(three[0], 0, 0, 0.25f, 1, "1, 2, 1: the first alone");
    // The 0.75 left after the first cut is divided 2 : 1, so the middle is 0.5 wide and the last
    // tile starts at 0.25 + 0.5 = 0.75.
    expect_rect(three[1], 0.25f, 0, 0.5f, 1, "1, 2, 1: the middle");
    expect_rect(three[2], 0.75f, 0, 0.25f, 1, "1, 2, 1: the last");

    // A remainder more than 2.5 times as tall as wide is cut across.
    std::vector<ModelTile> tall;
    // The area is 1 / 0.1 = 10 times as tall as wide, so the equal weights halve its height and
    // keep the width of 0.1.
    split_model_tiles({{"a", 1}, {"b", 1}}, 0, 0, 0.1f, 1, tall);
    ASSERT_EQ(tall.size(), 2u);
    expect_rect(tall[0], 0, 0, 0.1f, 0.5f, "tall: the upper");
    expect_rect(tall[1], 0, 0.5f, 0.1f, 0.5f, "tall: the lower");

    EXPECT_TRUE(split({}).empty());
}

TEST(ModelMap, ElevenModelsStandAloneAndTheRestAreFoldedIntoOtherModels) {
    struct Case {
        size_t models;
        size_t tiles;
        bool other;
    };
    // Eleven is the last count without folding. At twelve the folded tile holds a single model, at
    // thirty it holds 19.
    for (const Case& c :
         {Case{1, 1, false}, Case{11, 11, false}, Case{12, 12, true}, Case{30, 12, true}}) {
        std::vector<ModelUsage> models;  // most tokens first, as the store gives them
        // Totals fall from 1000 by one, so the order has no ties and tile i can be compared with
        // model i.
        for (size_t i = 0; i < c.models; ++i)
            models.push_back(
                ModelUsage{"model " + std::to_string(i), static_cast<int64_t>(1000 - i)});
        auto tiles = layout_model_tiles(models);
        ASSERT_EQ(tiles.size(), c.tiles) << c.models;
        for (size_t i = 0; i < std::min(c.models, kOwnTiles); ++i)
            EXPECT_EQ(tiles[i].name, models[i].model) << c.models;
        if (c.other) {
            uint64_t rest = 0;
            for (size_t i = kOwnTiles; i < models.size(); ++i)
                rest += static_cast<uint64_t>(models[i].total);
            EXPECT_EQ(tiles.back().name, kOtherModels) << c.models;
            EXPECT_EQ(tiles.back().tokens, rest) << c.models;
        }
        double area = 0;
        // Folded or not, the tiles have to cover the whole unit square.
        for (const auto& t : tiles)
            area += static_cast<double>(t.w) * t.h;
        EXPECT_NEAR(area, 1.0, 1e-5) << c.models;
    }
}

TEST(ModelMap, HoverLiftsATileAndMovingOnLowersItFromWhereItWas) {
    gui::TimePoint t0{};
    Lifts lifts;
    EXPECT_TRUE(lifts.set_hovered(0, true, t0));
    // The repeated call must not restart the lift either: it is complete 160 ms after the first
    // call, not after this one.
    EXPECT_FALSE(lifts.set_hovered(0, true, t0 + 10ms)) << "already hovered";
    EXPECT_FLOAT_EQ(lifts.value(0, t0), 0.f);
    EXPECT_FLOAT_EQ(lifts.value(0, t0 + 160ms), 1.f);
    EXPECT_TRUE(lifts.animating(t0 + 159ms));
    EXPECT_FALSE(lifts.animating(t0 + 160ms));

    // Halfway up, the pointer moves on to tile 1: tile 0 comes down from where it was.
    const float halfway = lifts.value(0, t0 + 80ms);
    // Half of the 160 ms has passed, which gives 1 - 0.5^5 = 0.96875: the lift covers most of its
    // way early.
    EXPECT_NEAR(halfway, 1 - std::pow(0.5f, 5.f), 1e-5);
    EXPECT_TRUE(lifts.set_hovered(1, true, t0 + 80ms));
    EXPECT_EQ(lifts.hovered, 1u);
    EXPECT_NEAR(lifts.value(0, t0 + 80ms), halfway, 1e-6) << "no jump";
    // Both movements began at 80 ms and last 160 ms, so both are over at 240 ms.
    EXPECT_FLOAT_EQ(lifts.value(0, t0 + 240ms), 0.f);
    EXPECT_FLOAT_EQ(lifts.value(1, t0 + 240ms), 1.f);

    // Leaving a tile that is not the hovered one changes nothing; leaving the hovered one lowers
    // it.
    EXPECT_FALSE(lifts.set_hovered(0, false, t0 + 300ms));
    EXPECT_TRUE(lifts.set_hovered(1, false, t0 + 300ms));
    EXPECT_FALSE(lifts.hovered);
    EXPECT_FLOAT_EQ(lifts.value(1, t0 + 460ms), 0.f);
}

// On the home page: one tile per model sized by its share, lifted under the pointer.
TEST(ModelMap, TheDashboardDrawsTheMapAndLiftsTheTileUnderThePointer) {
    gui::TestAppContext cx;
    components::testing::install_widget_environment(cx.app());
    usage_history::Home home;
    home.loading = false;
    home.refreshing = false;
    home.snapshot =
        std::make_shared<const agent::usage_history::UsageTotals>(agent::usage_history::UsageTotals{
            {{"2025-03-03", 10, 0, 0, 10}}, {{"opus", 3000}, {"haiku", 1000}}, false});
    cx.app().set_global(std::move(home));
    auto w = gui::TestWindow::open(
        cx,
        [](gui::Window&, gui::App& app) -> gui::AnyElement {
            return gui::div().w(gui::px(1000)).child(render_usage_dashboard(app));
        },
        {1000, 1400});
    auto opus = w.element_bounds("div#Usage model opus");
    auto haiku = w.element_bounds("div#Usage model haiku");
    ASSERT_TRUE(opus && haiku) << w.element_tree();
    EXPECT_NEAR(opus->size.width, 3 * haiku->size.width, 1.0);
    EXPECT_FLOAT_EQ(opus->size.height, haiku->size.height);
    // Looks the bounds up anew on each call, since a later draw changes them; the resting width
    // has to be read before the pointer moves.
    auto surface = [&] { return w.element_bounds("div#Usage model surface haiku")->size.width; };
    const float resting = surface();
    w.simulate_mouse_move(
        {haiku->origin.x + haiku->size.width / 2, haiku->origin.y + haiku->size.height / 2});
    // 200 ms is longer than the 160 ms lift, so the frame drawn next shows the tile fully raised.
    cx.advance_clock(std::chrono::milliseconds(200));
    w.run_until_parked();
    w.draw();
    // At 16 px per rem the surface grows by 2 * 0.1875 * 16 = 6 px in width.
    EXPECT_NEAR(surface(), resting + 2 * 0.1875f * 16, 0.5) << "lifted by 0.1875 rem on each side";
}

}  // namespace
}  // namespace zephrin::home
