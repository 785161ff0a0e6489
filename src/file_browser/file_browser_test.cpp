// A Files pane in its frame: the header keeps clear of the frame's controls at its right end.

#include "file_browser/file_browser.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/testing/env.h"
#include "base/testing/wait.h"
#include "components/test_support/widget_test.h"
#include "gui/test/test_window.h"
#include "pane_group/pane_group.h"
#include "pane_group/pane_group_view.h"

namespace zephrin::file_browser {
namespace {

// The chip's own padding (0.4375 rem at a 16 px rem): its label and switch lie inside it.
constexpr float kChipPadding = 7;

struct FileBrowserPaneTest : ::testing::Test {
    gui::TestAppContext cx;
    zephrin::testing::TempDir dir{"file-browser"};
    std::shared_ptr<pane_group::PaneGroup> group;

    void SetUp() override {
        components::testing::install_widget_environment(cx.app());
        register_file_browser_pane(cx.app());
        group = std::make_shared<pane_group::PaneGroup>(
            pane_group::PaneGroup::new_single(dir.path(), app_state::FilesState{dir.path()}));
    }
    gui::TestWindow open() {
        return gui::TestWindow::open(cx, [group = group](gui::Window& window, gui::App& app) {
            group->attach_contents(window, app);
            return pane_group::render_pane_group(*group, {0, 0, 640, 400}, 1, std::nullopt, {},
                                                 window);
        });
    }
};

// The "Dotfiles" chip stays clear of the frame's controls, whether they are folded into the
// "more" button or unfolded by the pointer, and in a tab shared with another pane.
TEST_F(FileBrowserPaneTest, TheDotfilesChipStaysClearOfThePaneControls) {
    gui::TestWindow w = open();
    struct Case {
        bool hovered;
        bool shared;
        const char* controls;
    };
    for (const Case c : {Case{false, false, "div#reveal-pane-controls#1"},
                         Case{true, false, "div#pane-controls-row#1"},
                         Case{true, true, "div#pane-controls-row#1"}}) {
        if (c.shared && group->panes_in_layout().size() == 1)
            (void)group->split(layout::PaneSide::Down, app_state::FilesState{dir.path()});
        group->hovered_pane = c.hovered ? std::optional<uint32_t>(1) : std::nullopt;
        w.window().refresh();
        // The first frame tells the browser its inset, the next one draws with it.
        w.run_until_parked();
        const std::string tree = w.element_tree();
        auto chip = w.element_bounds("div#browser-dotfiles");
        auto controls = w.element_bounds(c.controls);
        ASSERT_TRUE(chip && controls) << tree;
        EXPECT_LE(chip->origin.x + chip->size.width - kChipPadding, controls->origin.x)
            << "hovered " << c.hovered << " shared " << c.shared << "\n"
            << tree;
    }
}

// The frame tells the browser its inset on every render: only a changed value draws it again,
// so an unchanged layout does not keep the frame and the browser drawing each other.
TEST_F(FileBrowserPaneTest, OnlyAChangedInsetDrawsTheBrowserAgain) {
    gui::TestWindow w = open();
    auto browser = cx.new_entity<FileBrowser>(
        [&](gui::Context<FileBrowser>& c) { return FileBrowser(dir.path(), w.window(), c); });
    // The browser's first navigation settles first: it draws the browser again too.
    // The listing runs on a worker thread; its result comes back through the test's loop.
    (void)zephrin::testing::wait_until(
        [&] {
            const auto& tree = cx.read(cx.read(browser).tree());
            return !tree.navigating() && !tree.loading();
        },
        [&] { w.run_until_parked(); });
    w.run_until_parked();
    int notified = 0;
    auto observed = cx.app().observe(browser, [&](const auto&, gui::App&) { ++notified; });
    auto set = [&](float inset) {
        cx.update(browser, [&](FileBrowser& b, gui::Context<FileBrowser>& c) {
            b.set_header_inset(inset, c);
        });
        w.run_until_parked();
    };
    const int before = notified;
    set(30);
    EXPECT_EQ(notified, before + 1);
    set(30);
    EXPECT_EQ(notified, before + 1) << "the same value again";
    set(88);
    EXPECT_EQ(notified, before + 2);
    EXPECT_FLOAT_EQ(cx.read(browser).header_inset(), 88);
}

}  // namespace
}  // namespace zephrin::file_browser
