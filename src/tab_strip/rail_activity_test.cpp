// The busy mark on the rail's workspace tiles: the activity border, drawn over the tile in a layer
// named after the workspace's place in the rail, that re-renders the rail's view at a fade's
// throttled rate while it fades and goes once it has faded out.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "assets/test_support/ui_environment.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "tab_strip/rail.h"
#include "tab_strip/tab_strip.h"
#include "workbench/test_support/fixture.h"

namespace zephrin::tab_strip {
namespace {

using namespace std::chrono_literals;

struct RailView {};

TEST(RailActivity, AFadingBusyMarkRedrawsTheRailsViewAtThirtyFramesASecondUntilItGoes) {
    gui::TestAppContext cx;
    testing::install_ui_environment(cx.app());
    workbench::testing::WindowFixture f;
    TabStripState state;
    auto view = cx.new_entity<RailView>(RailView{});
    int notified = 0;
    auto watch = cx.app().observe(view, [&](const auto&, gui::App&) { ++notified; });
    RailContext ctx;
    ctx.emit = std::make_shared<std::function<void(TabStripEvent)>>([](TabStripEvent) {});
    ctx.update = std::make_shared<std::function<void(std::function<void(TabStripState&)>)>>(
        [&](std::function<void(TabStripState&)> change) { change(state); });
    ctx.view = view.id();
    // The second workspace's agents just went quiet: its mark stood at full strength.
    const gui::TimePoint shown_since = cx.app().now() - 10s;
    state.tile_state[2].busy = Fade{shown_since, 1, true};
    auto w = gui::TestWindow::open(cx,
                                   [&](gui::Window& window, gui::App& app) -> gui::AnyElement {
                                       (void)app.read(view);  // its notice renders the rail again
                                       return render_rail(f.wb, state, ctx, window);
                                   },
                                   {200, 600});
    std::string tree = w.element_tree();
    EXPECT_NE(tree.find("workspace-activity#1"), std::string::npos)
        << "the layer carries the tile's place in the rail\n"
        << tree;
    EXPECT_EQ(tree.find("workspace-activity#0"), std::string::npos) << "the idle tile has none";

    EXPECT_EQ(notified, 0);
    cx.advance_clock(33ms);
    cx.run_until_parked();
    EXPECT_EQ(notified, 1) << "the fade asked for the view to render again after 33 ms";

    for (int i = 0; i < 20; ++i) {
        cx.advance_clock(33ms);
        cx.run_until_parked();
        w.draw();
    }
    EXPECT_EQ(w.element_tree().find("workspace-activity"), std::string::npos)
        << "faded out, the layer is gone";
    EXPECT_FALSE(state.tile_state.count(2)) << "and so is the tile's record";
    const int settled = notified;
    cx.advance_clock(200ms);
    cx.run_until_parked();
    EXPECT_EQ(notified, settled) << "nothing asks for redraws at rest";
}

}  // namespace
}  // namespace zephrin::tab_strip
