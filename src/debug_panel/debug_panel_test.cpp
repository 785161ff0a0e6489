/*
 * These tests work in two layers. The first feeds literal text and fixed times to the parsers,
 * Readout and graph_points, so most expected figures can be worked out by hand. The second draws
 * the whole panel in a test window: open_panel renders it around a PanelState owned by the test,
 * and bounds_of looks up elements in the tree recorded by the last draw. Clicks go in at those
 * bounds, and the tests then read the outcome from the shared PanelState and the update counter.
 * The readout is reset from the app's clock before a window opens.
 */
#include "debug_panel/debug_panel.h"

#include <gtest/gtest.h>

#include "components/test_support/widget_test.h"
#include "gui/element/div.h"
#include "gui/test/test_window.h"
#include "gui/window/window.h"

namespace zephrin::debug_panel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(DebugPanel, MemoryFromProcFiles) {
    // The kernel reports kB, so 10240 becomes 10,485,760 bytes. The Pss_Anon line is there because
    // it shares the prefix of Pss and must not replace its value.
    auto rollup = parse_smaps_rollup(
        "55d0-7ffd ---p 00000000 00:00 0 [rollup]\nRss:   20480 kB\nPss:   10240 kB\n"
        "Pss_Anon: 9000 kB\n");
    ASSERT_TRUE(rollup);
    EXPECT_EQ(rollup->resident, 20480u * 1024);
    EXPECT_EQ(rollup->footprint, 10240u * 1024);
    // A value that is not a number gives no result at all rather than a zero.
    EXPECT_FALSE(parse_smaps_rollup("Rss: x kB\n"));
    // These counts are pages, and the page size is passed in so that the result does not depend on
    // the machine: 300 pages resident are 1,228,800 bytes and a footprint of 200 pages is 819,200.
    auto statm = parse_statm("1000 300 100 1 0 200 0\n", 4096);
    ASSERT_TRUE(statm);
    EXPECT_EQ(statm->resident, 300u * 4096);
    EXPECT_EQ(statm->footprint, 200u * 4096);
    EXPECT_FALSE(parse_statm("garbage", 4096));
    EXPECT_TRUE(read_memory());
}

TEST(DebugPanel, ReadoutFiguresAndStatus) {
    gui::TimePoint t0{seconds(100)};
    Readout r;
    r.reset(t0, std::nullopt);
    // Right after a reset: no figures, "On demand".
    EXPECT_EQ(fps_text(r.fps()), "\u2014");
    EXPECT_EQ(r.status(true), "On demand");
    EXPECT_EQ(r.status(false), "Inactive");
    // Scenes built but no frame presented: idle, 0 fps.
    r.add(t0 + seconds(1), 0, 1, milliseconds(2), milliseconds(2), std::nullopt);
    EXPECT_EQ(r.status(true), "Idle");
    EXPECT_EQ(fps_text(r.fps()), "0 fps");
    // The rate covers the whole span since the reset, not the last interval: 0 + 60 frames over 2
    // s give 30 fps.
    r.add(t0 + seconds(2), 60, 4, milliseconds(12), milliseconds(5),
          Memory{412u << 20, 500u << 20});
    EXPECT_EQ(fps_text(r.fps()), "30 fps");
    // The average is weighted by scenes: (2 + 12) ms over 1 + 4 scenes is 2.80 ms. The division
    // needs at least one scene, which the calls above provide.
    EXPECT_EQ(ms_text(r.scene_total / static_cast<int64_t>(r.scene_count)), "2.80 ms");
    EXPECT_EQ(ms_text(r.scene_slowest), "5.00 ms");
    EXPECT_EQ(mib_text(r.memory->footprint), "412 MiB");
    // Continuous takes precedence in the status even though frames have been counted.
    r.continuous = true;
    EXPECT_EQ(r.status(true), "Continuous");
}

TEST(DebugPanel, GraphPointsSpanThirtySeconds) {
    gui::TimePoint now{seconds(1000)};
    std::vector<std::pair<gui::TimePoint, double>> flat = {
        {now - seconds(45), 5}, {now - seconds(30), 5}, {now - seconds(15), 5}, {now, 5}};
    // With 4 px kept free at both sides, 200 of the 208 px carry 30 s. A sample 15 s old therefore
    // lies at 4 + 200 × 15 / 30 = 104, and the newest at 204.
    auto points = graph_points(flat, now, 208, 64, false);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0].x, 4);  // 45 s and 30 s old: both at the left edge
    EXPECT_EQ(points[1].x, 4);
    EXPECT_EQ(points[2].x, 104);
    EXPECT_EQ(points[3].x, 204);
    for (const auto& p : points)
        EXPECT_EQ(p.y, 60);  // equal values lie on the bottom edge
    // With the floor at zero the values 0 to 10 fill the height, so the 10 lies on the top edge, 4
    // px down.
    auto floored = graph_points({{now - seconds(1), 0}, {now, 10}}, now, 208, 64, true);
    EXPECT_EQ(floored[1].y, 4);
    EXPECT_TRUE(graph_points({{now, 1}}, now, 208, 64, true).empty());
}

// The panel at the right edge of an 800 × 600 window; `updates` counts the panel's state changes.
gui::TestWindow open_panel(gui::TestAppContext& cx, PanelState& state, int& updates) {
    // The callbacks keep references to `state` and `updates`, so both must outlive the returned
    // window.
    auto window = gui::TestWindow::open(
        cx,
        [&state, &updates](gui::Window& w, gui::App& a) -> gui::AnyElement {
            return gui::div().size_full().relative().child(render_panel(
                state, 600, w, a, [&state, &updates, &w](std::function<void(PanelState&)> f) {
                    // The change is applied before the refresh, so the next draw already shows it.
                    f(state);
                    ++updates;
                    w.refresh();
                }));
        },
        {800, 600});
    // Recording has to be on before the draw, because bounds_of searches the tree which that draw
    // leaves behind.
    window.window().set_record_element_tree(true);
    window.draw();
    return window;
}

// Matches by substring and returns the first hit. A missing name fails the test but does not stop
// it: the caller goes on with empty bounds.
gui::Bounds<> bounds_of(gui::TestWindow& window, const std::string& name) {
    for (const auto& e : window.window().rendered_debug_tree())
        if (e.name.find(name) != std::string::npos)
            return e.bounds;
    ADD_FAILURE() << "no " << name << " in\n" << window.element_tree();
    return {};
}

TEST(DebugPanel, TheControlsStayInsideThePanel) {
    gui::TestAppContext cx;
    components::testing::install_widget_environment(cx.app());
    PanelState state;
    state.readout.reset(cx.app().now(), std::nullopt);
    int updates = 0;
    // Both states are laid out, since the setting may change what the controls show and how wide
    // they are.
    for (bool continuous : {false, true}) {
        state.readout.continuous = continuous;
        auto window = open_panel(cx, state, updates);
        gui::Bounds<> panel = bounds_of(window, "#developer-tools");
        for (const char* control : {"continuous-render", "reset-metrics"}) {
            gui::Bounds<> b = bounds_of(window, std::string("#") + control);
            // An element without width could satisfy the two edge checks below, so it is ruled out
            // first.
            EXPECT_GT(b.size.width, 0) << control;
            EXPECT_GE(b.origin.x, panel.origin.x + 12) << control;
            EXPECT_LE(b.origin.x + b.size.width, panel.origin.x + panel.size.width - 12) << control;
        }
    }
}

TEST(DebugPanel, PageSwitchShowsTheOtherPageAndStartsTheFiguresAfresh) {
    gui::TestAppContext cx;
    components::testing::install_widget_environment(cx.app());
    PanelState state;
    state.readout.reset(cx.app().now(), std::nullopt);
    state.readout.add(cx.app().now() + seconds(1), 60, 60, milliseconds(60), milliseconds(4),
                      std::nullopt);
    state.readout.continuous = true;
    int updates = 0;
    auto window = open_panel(cx, state, updates);
    auto segment = [&](const std::string& name) { return bounds_of(window, name); };
    // The page switch is the segmented control, the Performance page chosen.
    gui::Bounds<> second = segment("segment#1");
    // Confirms there is something to clear; otherwise the empty samples after the click would
    // prove nothing.
    ASSERT_FALSE(state.readout.samples.empty());
    gui::Point<> middle{second.origin.x + second.size.width / 2,
                        second.origin.y + second.size.height / 2};
    window.simulate_mouse_down(middle);
    window.simulate_mouse_up(middle);
    EXPECT_TRUE(state.simulations);
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(state.readout.samples.empty());
    // Changing the page also ends continuous rendering, as part of the same single update.
    EXPECT_FALSE(state.readout.continuous);
    EXPECT_EQ(state.readout.presented_frames, 0u);
    // A click on the chosen page changes nothing.
    window.draw();
    window.simulate_mouse_down(middle);
    window.simulate_mouse_up(middle);
    // The count still being 1 shows that the second click did not reach the update callback, so
    // figures gathered since would survive it.
    EXPECT_EQ(updates, 1);
}

// The Simulations page has its search row over "No matching simulations"; what is typed is the
// page's query, and with no simulation in the table nothing matches.
TEST(DebugPanel, SimulationsPageSearch) {
    gui::TestAppContext cx;
    components::testing::install_widget_environment(cx.app());
    PanelState state;
    state.readout.reset(cx.app().now(), std::nullopt);
    state.simulations = true;
    int updates = 0;
    auto window = open_panel(cx, state, updates);
    gui::Bounds<> search = bounds_of(window, "#developer-search");
    EXPECT_GT(search.size.width, 0);
    // The field is created while the page is drawn, so it exists only after open_panel. Stopping
    // here avoids using a null pointer below.
    ASSERT_TRUE(state.search);
    state.search->set_text("agents", cx.app());
    window.draw();
    // The test sets only the field's text, so an equal query shows that the panel carried it over.
    EXPECT_EQ(state.query, "agents");
    EXPECT_NE(window.element_tree().find("No matching simulations"), std::string::npos);
}

}  // namespace
}  // namespace zephrin::debug_panel
