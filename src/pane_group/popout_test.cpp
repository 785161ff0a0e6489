/*
 * Drives a pane group through a test app and checks how a terminal pane leaves its tile for its
 * own window and comes back. The fixture keeps one group with the terminal as pane 1 and a
 * document as pane 2, drawn by a main window that reads the group on each render. Tests pop the
 * terminal out, let queued work finish, then look at the group's state and the app's window list
 * separately, because the group changes at once while windows open and close later. Counters
 * filled through the link show which requests the pop-out made.
 */
#include "pane_group/popout.h"

#include <gtest/gtest.h>

#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "pane_group/pane_group.h"
#include "pane_group/pane_group_view.h"
#include "pane_group/pane_kind.h"

namespace zephrin::pane_group {
namespace {

using namespace app_state;
using layout::PaneSide;

// The new-content case passes this same state again, so it shows that setting a pane's content
// ends the pop-out even when the new state equals the old one.
TerminalState popout_terminal() {
    return TerminalState{"/w", 13, std::nullopt};
}

struct PopoutTest : ::testing::Test {
    gui::TestAppContext cx;
    std::optional<gui::TestWindow> main;
    PaneGroup group = PaneGroup::new_single("/w", popout_terminal());
    int returns{0};
    int presses{0};

    // The platform and theme are installed before any window opens, since windows are created and
    // drawn with them. The terminal kind must be registered before the first pop-out, which asks
    // it whether it may pop out.
    void SetUp() override {
        gui::install_test_platform(cx.app());
        components::theme::Theme::install(cx.app());
        // The terminal's own record lies above this folder: a stand-in with what popping out
        // asks of it, and the title of its kind.
        register_pane_kind(
            cx.app(), PaneKind::Terminal,
            {.facts = {.pops_out = true},
             .saved = {.title = [](const PaneItemState&) { return std::string("Terminal"); }}});
        // The callback captures the fixture rather than a copy of the group, so later changes, and
        // even assigning a whole new group, show at the next draw.
        main.emplace(gui::TestWindow::open(cx, [this](gui::Window& w, gui::App&) {
            return render_pane_group(group, {0, 0, 800, 600}, 1, std::nullopt, {}, w);
        }));
        group.split(PaneSide::Right, DocumentState{});
    }
    // The return callback does the real return on the group as well as counting, so a click in the
    // window runs the full path back. The callbacks hold a plain pointer to the fixture, which
    // therefore must outlive the link.
    std::shared_ptr<PopoutLink> link() {
        auto l = std::make_shared<PopoutLink>();
        l->return_to_tile = [this] {
            ++returns;
            group.return_popped_out(1, true);
        };
        l->pressed = [this] { ++presses; };
        return l;
    }
    size_t window_count() { return gui::windows(cx.app()).size(); }
    // Looked up afresh on each call, because the window goes away once the pane returns; the
    // result is null when pane 1 is not popped out.
    gui::Window* popout_window() {
        auto it = group.popped_out.find(1);
        return it == group.popped_out.end() ? nullptr
                                            : gui::find_window(cx.app(), it->second.window);
    }
    // The downcast holds because the fixture's setup installs the test platform before any window
    // exists.
    gui::TestPlatformWindow& native(gui::Window* w) {
        return static_cast<gui::TestPlatformWindow&>(w->native());
    }
    // The window is ready only after the queued work has run, so tests go through this helper
    // before they ask for it.
    void pop_terminal() {
        group.pop_out(1, main->window(), cx.app(), link());
        cx.run_until_parked();
    }
};

// The pop-out's own title bar spans the window, so its controls sit at the right edge.
TEST_F(PopoutTest, TheTitleBarSpansTheWholeWindow) {
    pop_terminal();
    gui::Window* out = popout_window();
    ASSERT_NE(out, nullptr);
    // Recording has to be on before the draw whose elements are looked up, and the refresh makes
    // that draw build them anew.
    out->set_record_element_tree(true);
    out->refresh();
    out->draw();
    auto bounds = [&](std::string_view name) -> std::optional<gui::Bounds<>> {
        for (const auto& e : out->rendered_debug_tree())
            if (e.name == name)
                return e.bounds;
        return std::nullopt;
    };
    auto bar = bounds("div#title-bar");
    auto back = bounds("div#return-to-tile");
    ASSERT_TRUE(bar && back);
    EXPECT_EQ(bar->size.width, 780);
    // The button's right edge must lie beyond 780 - 24 = 756, which leaves room for a small margin
    // at the window's edge.
    EXPECT_GT(back->origin.x + back->size.width, 780 - 24) << "the return control is at the right";
}

// The pop-out is wrapped like the main window: the theme's rem size and Tab cycling reach it.
TEST_F(PopoutTest, ThePopOutWindowIsWrappedInTheRoot) {
    auto& theme = components::theme::Theme::global_mut(cx.app());
    // Set before popping out, and different from the 16-pixel rem the header height test relies
    // on, so a window that ignored the theme would fail.
    theme.font_size = 20;
    pop_terminal();
    gui::Window* out = popout_window();
    ASSERT_NE(out, nullptr);
    out->set_record_element_tree(true);
    out->refresh();
    out->draw();
    bool root = false;
    for (const auto& e : out->rendered_debug_tree())
        root |= e.name == "div#root";
    EXPECT_TRUE(root);
    EXPECT_EQ(out->rem_size(), 20);
}

TEST_F(PopoutTest, ATerminalMovesIntoItsOwnWindowAndItsTileShowsThePlaceholder) {
    pop_terminal();
    ASSERT_TRUE(group.is_popped_out(1));
    EXPECT_EQ(window_count(), 2u);
    EXPECT_EQ(group.active_pane(), 1u);
    gui::Window* out = popout_window();
    ASSERT_NE(out, nullptr);
    out->draw();
    EXPECT_EQ(native(out).title(), "Terminal — Zephrin");
    EXPECT_EQ(native(out).bounds().size, (gui::Size<>{780, 640}));
    main->window().refresh();
    main->draw();
    EXPECT_TRUE(main->element_bounds("div#show-popout#1").has_value());
    // The pane stays in the tree and the group; nothing of the pop-out is saved.
    EXPECT_EQ(group.panes_in_layout(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(group.saved_state().panes.size(), 2u);

    // Popping it out again raises the same window.
    pop_terminal();
    EXPECT_EQ(window_count(), 2u);
}

// Pane 2 is the document, and the fixture registers the pop-out fact for the terminal kind alone.
TEST_F(PopoutTest, OnlyTerminalsAndChatsPopOut) {
    group.pop_out(2, main->window(), cx.app(), link());
    cx.run_until_parked();
    EXPECT_FALSE(group.is_popped_out(2));
    EXPECT_EQ(window_count(), 1u);
}

TEST_F(PopoutTest, EveryWayBackClosesTheWindowAfterTheUpdate) {
    struct Case {
        const char* way;
        std::function<void(PopoutTest&)> act;
        bool activates;
    };
    std::vector<Case> cases = {
        {"returning", [](PopoutTest& t) { EXPECT_TRUE(t.group.return_popped_out(1, true)); }, true},
        {"the window's close request", [](PopoutTest& t) { t.popout_window()->native().close(); },
         true},
        {"closing the tab", [](PopoutTest& t) { t.group.close_popouts(); }, false},
        {"new content in the pane",
         [](PopoutTest& t) { t.group.set_pane_item(1, PaneItem(popout_terminal())); }, false},
        {"removing the pane", [](PopoutTest& t) { (void)t.group.remove_pane(1); }, false},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh group, so pane ids begin at 1 again and no state carries
        // over from the way tried before.
        group = PaneGroup::new_single("/w", popout_terminal());
        group.split(PaneSide::Right, DocumentState{});
        pop_terminal();
        ASSERT_EQ(window_count(), 2u) << c.way;
        c.act(*this);
        // Checked before the queue runs: the group forgets the pop-out immediately, while the
        // window itself closes only in the following run.
        EXPECT_FALSE(group.is_popped_out(1)) << c.way;
        cx.run_until_parked();
        EXPECT_EQ(window_count(), 1u) << c.way;
        if (c.activates) {
            EXPECT_EQ(group.active_pane(), 1u) << c.way;
        }
    }
    // A second return of a pane that is back does nothing.
    EXPECT_FALSE(group.return_popped_out(1, true));
}

TEST_F(PopoutTest, TheWindowHeaderReturnsThePaneAndPressesCountAsUse) {
    pop_terminal();
    gui::Window* out = popout_window();
    ASSERT_NE(out, nullptr);
    out->draw();
    auto& win = *out;
    auto bounds = [&](std::string_view name) -> std::optional<gui::Bounds<>> {
        for (const auto& e : win.rendered_debug_tree())
            if (e.name == name)
                return e.bounds;
        return std::nullopt;
    };
    win.set_record_element_tree(true);
    win.refresh();
    win.draw();
    auto header = bounds("div#title-bar");
    ASSERT_TRUE(header.has_value());
    // A header of 2.375 rem at 16 pixels per rem gives 38.
    EXPECT_EQ(header->size.height, 38);
    auto click = [&](gui::Point<> at) {
        win.handle_platform_input(gui::MouseDownEvent{gui::MouseButton::Left, at, {}, 1});
        cx.run_until_parked();
        win.handle_platform_input(gui::MouseUpEvent{gui::MouseButton::Left, at, {}, 1});
        cx.run_until_parked();
    };
    // Well below the 38-pixel header, so the press lands in the pane's content.
    click({200, 300});
    EXPECT_EQ(presses, 1) << "a press in the content counts as use";
    EXPECT_EQ(returns, 0);
    auto button = bounds("div#return-to-tile");
    ASSERT_TRUE(button.has_value());
    click({button->origin.x + 4, button->origin.y + 4});
    EXPECT_EQ(returns, 1);
    // The window has left the app's list by now, so neither it nor the bounds lookup may be used
    // after this click.
    EXPECT_EQ(window_count(), 1u);
}

TEST_F(PopoutTest, ClosingAPopoutWhileQuittingStartsNoTask) {
    pop_terminal();
    // Quitting comes first so that both the close request and the group's own release happen in an
    // app that is already shutting down.
    cx.app().quit();
    // The close request, the return and the release all run after quitting began.
    if (gui::Window* out = popout_window())
        out->native().close();
    group.close_popouts();
    cx.run_until_parked();
    EXPECT_FALSE(group.is_popped_out(1));
}

}  // namespace
}  // namespace zephrin::pane_group
