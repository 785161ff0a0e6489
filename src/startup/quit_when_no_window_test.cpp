#include "startup/quit_when_no_window.h"

#include <gtest/gtest.h>

#include "gui/element/div.h"
#include "gui/test/test_window.h"
#include "gui/window/window.h"

namespace zephrin::startup {
namespace {

// A window closing while another stays open changes nothing; closing the last one quits, on a
// later turn of the main loop rather than inside the closing.
TEST(QuitWhenNoWindow, QuitsOnlyAfterTheLastWindow) {
    gui::TestAppContext cx;
    auto blank = [](gui::Window&, gui::App&) -> gui::AnyElement { return gui::div(); };
    auto main = gui::TestWindow::open(cx, blank);
    auto popout = gui::TestWindow::open(cx, blank);
    gui::on_window_closed(cx.app(), [](uint64_t, gui::App& app) { quit_when_no_window(app); });

    popout.window().remove();
    cx.run_until_parked();
    EXPECT_FALSE(cx.app().is_quitting());

    bool quit_inside = false;
    gui::on_window_closed(cx.app(),
                          [&](uint64_t, gui::App& app) { quit_inside = app.is_quitting(); });
    main.window().remove();
    EXPECT_FALSE(quit_inside);
    cx.run_until_parked();
    EXPECT_TRUE(cx.app().is_quitting());
}

}  // namespace
}  // namespace zephrin::startup
