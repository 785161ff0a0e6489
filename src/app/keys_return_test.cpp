// Keys in the main window never go nowhere: when what held them closes or stops being drawn, the
// window's own keys (Ctrl+K for the palette) still work without a click first.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/key_bindings.h"
#include "app/modal.h"
#include "app/test_support/app_window_fixture.h"

namespace zephrin::app {
namespace {

using namespace std::chrono_literals;

struct KeysReturnTest : testing::SettingsWindowTest {
    void SetUp() override {
        SettingsWindowTest::SetUp();
        register_global_key_bindings(cx.app());
    }
    gui::Bounds<> bounds(const gui::TestWindow& w, const std::string& element) {
        auto b = w.element_bounds(element);
        EXPECT_TRUE(b) << element << "\n" << w.element_tree();
        return b.value_or(gui::Bounds<>{});
    }
    // Lets fades and other timed steps run out.
    void settle(gui::TestWindow& w) {
        for (int i = 0; i < 30; ++i) {
            cx.advance_clock(16ms);
            w.draw();
        }
        w.run_until_parked();
    }
    bool palette_open() { return std::holds_alternative<modal::Palette>(cx.read(*entity).modal()); }
};

// The Alerts panel takes the keys while it is open; closing it, by Escape or by a press outside
// it, leaves the focus where it is, and the window's shortcuts still work at once: the keys start
// from what is still drawn.
TEST_F(KeysReturnTest, AfterTheAlertsPanelClosesTheWindowsKeysWork) {
    int quits = 0;
    for (bool by_escape : {true, false}) {
        for (const char* key : {"ctrl-k", "ctrl-q"}) {
            SCOPED_TRACE(std::string(by_escape ? "escape, " : "press outside, ") + key);
            auto w = three_tabs();
            cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>&) {
                a.set_quit([&] { ++quits; });
            });
            settle(w);
            const int quits_before = quits;
            const auto focused_before = w.window().focused();
            ASSERT_TRUE(focused_before);
            w.simulate_click(testing::centre(bounds(w, "div#alerts")));
            settle(w);
            ASSERT_TRUE(shows(w, "div#alerts-panel"));
            ASSERT_NE(w.window().focused(), focused_before) << "the panel holds the keys";
            if (by_escape) {
                w.simulate_keystroke("escape");
            } else {
                // Below the tab bar, on the page: nothing there takes the keys by a press.
                auto panel = bounds(w, "div#alerts-panel");
                w.simulate_click({panel.origin.x + panel.size.width + 200, 600});
            }
            settle(w);
            ASSERT_FALSE(shows(w, "div#alerts-panel"));
            w.simulate_keystroke(key);
            w.run_until_parked();
            if (std::string_view(key) == "ctrl-k") {
                EXPECT_TRUE(palette_open());
                w.simulate_keystroke("escape");
                w.run_until_parked();
            } else {
                EXPECT_EQ(quits, quits_before + 1);
            }
        }
    }
}

}  // namespace
}  // namespace zephrin::app
