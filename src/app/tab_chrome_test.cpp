// The window's tab chrome: its part's own rules (the filter field, the inline rename), then the
// chrome as the user meets it: the horizontal tab bar when the tabs are not in the sidebar, and the
// rail with its bell, its tiles and its buttons.

#include "app/tab_chrome.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <tuple>
#include <vector>

#include "app/key_bindings.h"
#include "app/test_support/app_window_fixture.h"
#include "assets/asset_source.h"
#include "components/input/input_state.h"
#include "components/test_support/widget_test.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/test/test_window.h"

namespace zephrin::app {
namespace {

using tab_strip::RenameTarget;

// A window to make the chrome's fields in; the chrome itself draws nothing here.
struct TabChromePart : ::testing::Test {
    // Members are destroyed in reverse order: the chrome lets go of its entities and subscriptions
    // first, then the window goes, and the app context they were made in goes last. Keep `cx`
    // first when adding members.
    gui::TestAppContext cx;
    std::optional<gui::TestWindow> window;
    TabChrome chrome;
    void SetUp() override {
        components::testing::install_widget_environment(cx);
        window.emplace(gui::TestWindow::open(
            cx, [](gui::Window&, gui::App&) -> gui::AnyElement { return gui::div(); }));
    }
    gui::Window& w() { return window->window(); }
    // Raises the event from the field entity directly, without a key press or a focus change, so a
    // test exercises the subscription alone. The chrome defers its callbacks, so their effect is
    // checked only after cx.run_until_parked().
    void emit(const gui::Entity<components::InputState>& input, components::InputEvent e) {
        input.update(cx.app(),
                     [&](components::InputState&, gui::Context<components::InputState>& c) {
                         c.emit(std::move(e));
                     });
    }
    std::string text_of(const gui::Entity<components::InputState>& input) {
        return cx.read(input).text_string();
    }
};

// The filter field is made once; Enter in it submits, other events do not, and clearing empties
// it.
TEST_F(TabChromePart, TheFilterFieldIsMadeOnceAndOnlyEnterSubmits) {
    int submitted = 0;
    EXPECT_EQ(chrome.filter(cx.app()), "") << "no field yet";
    chrome.clear_filter(cx.app());  // nothing to clear, nothing happens
    chrome.ensure_filter(w(), cx.app(), [&](gui::App&) { ++submitted; });
    ASSERT_TRUE(chrome.state().filter_input);
    auto field = *chrome.state().filter_input;
    // The second callback adds 100, so the final count tells the cases apart: 1 means only the
    // first submit ran, once. A count of 2 would mean that the blur submitted as well, and 100 or
    // more that the second callback was attached.
    chrome.ensure_filter(w(), cx.app(), [&](gui::App&) { submitted += 100; });
    EXPECT_TRUE(*chrome.state().filter_input == field) << "the same field";

    field.update(cx.app(), [](components::InputState& i, gui::Context<components::InputState>& c) {
        i.set_value("  Chat ", c);
    });
    // TabChrome::filter only forwards to current_filter, so the trimming and lowercasing are that
    // function's work. The filter is what the list is matched with, not the literal text of the
    // field.
    EXPECT_EQ(chrome.filter(cx.app()), "chat") << "trimmed and lowercased";
    emit(field, {components::InputEvent::Blur{}});
    emit(field, {components::InputEvent::PressEnter{}});
    cx.run_until_parked();
    EXPECT_EQ(submitted, 1) << "Enter only, and the first submit only";

    chrome.clear_filter(cx.app());
    EXPECT_EQ(text_of(field), "");
}

// A rename ends with its text trimmed, once; its field's Enter or blur is reported for the rename
// it was opened for, and nothing after the rename ended.
TEST_F(TabChromePart, ARenameEndsOnceWithItsTrimmedTextAndReportsItsKeys) {
    std::vector<std::tuple<RenameTarget, uint32_t, TabChrome::RenameKey>> ended;
    auto record = [&](RenameTarget target, uint32_t id, TabChrome::RenameKey key, gui::App&) {
        ended.emplace_back(target, id, key);
    };
    EXPECT_FALSE(chrome.end_rename(cx.app())) << "no rename in progress";
    // This chrome was never given a window through install, so the test ends the rename with
    // end_rename, which needs only the app. finish_rename goes through the window pointer and
    // cannot be used in this fixture.
    chrome.start_rename(RenameTarget::Workspace, 7, "  Work  ", w(), cx.app(), record);
    EXPECT_TRUE(chrome.renaming());
    EXPECT_TRUE(chrome.renaming(RenameTarget::Workspace, 7));
    EXPECT_FALSE(chrome.renaming(RenameTarget::Tab, 7)) << "a tab of the same id is another";
    EXPECT_FALSE(chrome.renaming(RenameTarget::Workspace, 8));
    auto field = chrome.state().rename->input;
    EXPECT_TRUE(cx.read(field).is_focused(w())) << "the field takes the keys";

    // The selection change must leave no entry, while Enter and blur leave one each, in the order
    // they were raised. Both arrive because the recorder does not end the rename: the chrome
    // reports a key and leaves the ending to its owner.
    emit(field, {components::InputEvent::SelectionChange{}});
    emit(field, {components::InputEvent::PressEnter{}});
    emit(field, {components::InputEvent::Blur{}});
    cx.run_until_parked();
    using Key = TabChrome::RenameKey;
    const std::vector<std::tuple<RenameTarget, uint32_t, Key>> keys = {
        {RenameTarget::Workspace, 7, Key::Enter}, {RenameTarget::Workspace, 7, Key::Blur}};
    EXPECT_EQ(ended, keys);

    auto renamed = chrome.end_rename(cx.app());
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->target, RenameTarget::Workspace);
    EXPECT_EQ(renamed->id, 7u);
    EXPECT_EQ(renamed->text, "Work");
    EXPECT_FALSE(chrome.renaming());
    EXPECT_FALSE(chrome.end_rename(cx.app())) << "ended once";

    // The local handle keeps the field entity alive, so it can still emit after the rename ended.
    // The count stays at 2 because end_rename dropped the subscription, not because the field is
    // gone.
    emit(field, {components::InputEvent::PressEnter{}});
    cx.run_until_parked();
    EXPECT_EQ(ended.size(), 2u) << "an ended rename's field is no longer heard";
}

// The list's hover, armed trash control and pending reveal go together; the divider's drag
// keeps the pointer's grab until it ends.
TEST_F(TabChromePart, TheListResetsTogetherAndTheDividerDragKeepsItsGrab) {
    chrome.state().hovered = 3;
    chrome.state().armed_trash = 3;
    chrome.reveal(4);
    EXPECT_EQ(chrome.state().reveal_tab, 4u);
    chrome.reset_list();
    EXPECT_FALSE(chrome.state().hovered);
    EXPECT_FALSE(chrome.state().armed_trash);
    EXPECT_FALSE(chrome.state().reveal_tab);

    EXPECT_FALSE(chrome.divider_grab());
    // The grab is a signed distance, so a pointer on the other side of the divider gives a
    // negative one. An empty optional marks that nothing is dragged, which keeps a grab of exactly
    // 0 a valid drag.
    chrome.begin_divider_drag(-2.5f);
    EXPECT_EQ(chrome.divider_grab(), -2.5f);
    chrome.end_divider_drag();
    EXPECT_FALSE(chrome.divider_grab());
}

using testing::centre;
using testing::SidebarTest;

// Helpers for tests that drive a whole window. Elements are found by the id path in the element
// tree, and positions are taken from the last drawn frame, so a test looks them up again after
// anything that may move them.
struct TabChromeTest : testing::SettingsWindowTest {
    // A missing element fails the test with the tree printed, yet the test goes on with empty
    // bounds. Where the later steps make no sense without the element, the tests assert its
    // presence first.
    gui::Bounds<> bounds(const gui::TestWindow& w, const std::string& element) {
        auto b = w.element_bounds(element);
        EXPECT_TRUE(b) << element << "\n" << w.element_tree();
        return b.value_or(gui::Bounds<>{});
    }
    // Draws 30 frames 16 ms apart, 480 ms on the test clock, so that animations pass through their
    // frames as they do on screen. Pending tasks are a different matter: callers use
    // run_until_parked for those.
    void settle(gui::TestWindow& w) {
        for (int i = 0; i < 30; ++i) {
            cx.advance_clock(std::chrono::milliseconds(16));
            w.draw();
        }
    }
    std::string slot(uint32_t tab) { return "div#tab-slot#" + std::to_string(tab); }
};

// This fixture starts with the tabs in the bar, which is why no setting is changed before the
// first checks. The second half goes the other way through the toggle and looks at both the stored
// setting and the elements that follow from it.
TEST_F(TabChromeTest, WithoutVerticalTabsTheTabsStandInABarAboveThePanes) {
    auto w = three_tabs();
    EXPECT_FALSE(shows(w, "div#tab-list-region")) << "no tab column";
    auto bar = bounds(w, "div#tab-bar");
    EXPECT_FLOAT_EQ(bar.origin.x, 49) << "right of the rail and its divider";
    EXPECT_FLOAT_EQ(bar.origin.y, 0);
    EXPECT_FLOAT_EQ(bar.size.height, 32);
    // Each slot has to lie within the bar's 32 px from top to bottom, whichever workspace order
    // the window gives the tabs.
    for (uint32_t id : order()) {
        auto s = bounds(w, slot(id));
        EXPECT_GE(s.origin.y, 0);
        EXPECT_LE(s.origin.y + s.size.height, 32);
    }
    EXPECT_TRUE(shows(w, "div#bar-new-tab"));
    EXPECT_TRUE(shows(w, "div#new-tab"));
    EXPECT_TRUE(shows(w, "div#toggle-file-tree"));
    auto pane = bounds(w, "div#pane#1");
    EXPECT_GE(pane.origin.y, 33) << "the panes start below the bar";

    // A click on a slot shows its tab.
    uint32_t third = order()[2];
    // The slot is looked up by the id that order() gives for the third place, so the click and the
    // check below name the same tab even if the list is arranged differently from the session.
    w.simulate_click(centre(bounds(w, slot(third))));
    w.run_until_parked();
    EXPECT_EQ(wb().active_tab, third);

    // The toggle puts the tabs back into the sidebar.
    w.simulate_click(centre(bounds(w, "div#toggle-tab-sidebar")));
    w.run_until_parked();
    // The click has to change the setting itself, not just the layout of this window; the element
    // checks then show that the open window followed the new value.
    EXPECT_TRUE(settings::current_config(cx.app()).vertical_tabs);
    EXPECT_TRUE(shows(w, "div#tab-list-region"));
    EXPECT_FALSE(shows(w, "div#tab-bar"));
    EXPECT_TRUE(shows(w, "div#toggle-tab-sidebar")) << "the header offers the way back";
}

// Compares the stored setting rather than the sidebar on screen. The video could hide a sidebar
// whose setting had changed, and that sidebar would then pop up on the next tab.
TEST_F(TabChromeTest, TheFileTreeToggleIsOffWhileTheTabShowsALoneVideo) {
    app_state::SessionState s = three_tab_session();
    // The first tab becomes a single pane with an .mp4 document, which the window shows as the
    // lone video checked for below. The second tab keeps its tiles and serves as the
    // counterexample.
    s.tabs[0].pane_group.panes[0].second =
        app_state::DocumentState{"/tmp/app", "/tmp/app/clip.mp4", std::nullopt};
    auto w = open(s);
    ASSERT_TRUE(shows(w, "div#video-tab"));
    // The value is remembered instead of being assumed, so both halves hold whichever way the
    // setting starts: the first click must leave it equal, the second must make it differ.
    const bool before = settings::current_config(cx.app()).file_tree_visible;
    w.simulate_click(centre(bounds(w, "div#toggle-file-tree")));
    w.run_until_parked();
    EXPECT_EQ(settings::current_config(cx.app()).file_tree_visible, before)
        << "the video covers the file sidebar's place";

    w.simulate_click(centre(bounds(w, slot(order()[1]))));
    w.run_until_parked();
    ASSERT_FALSE(shows(w, "div#video-tab"));
    w.simulate_click(centre(bounds(w, "div#toggle-file-tree")));
    w.run_until_parked();
    EXPECT_NE(settings::current_config(cx.app()).file_tree_visible, before)
        << "a tab of tiles lets the sidebar open";
}

// A file's icon in the bar is drawn at three quarters of its strength until its tab is hovered,
// shown or has news; other icons keep theirs.
TEST_F(TabChromeTest, AFilesIconInTheBarIsTonedDownUntilItsTabWantsNotice) {
    app_state::SessionState s = three_tab_session();
    s.tabs[1].pane_group.panes[0].second =
        app_state::DocumentState{"/tmp/app", "/tmp/app/notes.txt", std::nullopt};
    // The test reads painted pixels, so the embedded icons are made available before the window
    // opens. Without icon pixels, `peak` would measure only the background of the bar.
    cx.app().set_global(gui::AssetSourceGlobal{assets::embedded_asset_source()});
    auto w = open(s);
    const uint32_t doc = order()[1];
    const uint32_t files = order()[2];
    // The tab shown has its icon at full strength, so the quiet measurement needs a document tab
    // that is not the active one.
    ASSERT_NE(wb().active_tab, doc);
    // The strongest channel inside a tab's icon, over the dark bar.
    auto peak = [&](uint32_t tab) {
        // A fresh frame comes first, so the icon's bounds and the pixels read below belong to the
        // same state of the window.
        w.draw();
        auto icon = bounds(w, "div#tab-icon#" + std::to_string(tab));
        auto rgba = w.render_rgba();
        // The viewport width serves as the row stride of the RGBA buffer, so this relies on one
        // device pixel for each logical pixel. Pixel (x, y) starts at byte (y * width + x) * 4,
        // and the loop leaves out the fourth byte, the alpha.
        const size_t width = static_cast<size_t>(w.window().viewport_size().width);
        int best = 0;
        for (int y = static_cast<int>(icon.origin.y); y < icon.origin.y + icon.size.height; ++y)
            for (int x = static_cast<int>(icon.origin.x); x < icon.origin.x + icon.size.width; ++x)
                for (int c = 0; c < 3; ++c)
                    best = std::max<int>(best, rgba[(y * width + x) * 4 + c]);
        return best;
    };
    const int quiet = peak(doc);
    const int other = peak(files);
    // Marking the active pane as unseen gives the tab news without showing it, so nothing but the
    // news can strengthen the icon. The model is changed directly here, hence the explicit notify
    // to have the window drawn again.
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        auto& group = *a.workbench().tab(doc)->pane_group;
        group.unseen.insert(group.active_pane());
        c.notify();
    });
    w.run_until_parked();
    // Toned down, the glyph comes to 0.75 * 158 + 0.25 * 15 = 122.25. The quiet icon may lie 3
    // either side of that, up to 125.25, and the unseen one must exceed 125.25, so no single value
    // passes both checks. The folder icon stays near 158.
    const int unseen = peak(doc);
    // The file's own icon at full strength; toned down, the muted glyph at 75 % over the 0x0F bar.
    EXPECT_GT(unseen, 0.75 * 0x9E + 0.25 * 0x0F + 3);
    EXPECT_NEAR(quiet, 0.75 * 0x9E + 0.25 * 0x0F, 3);
    EXPECT_NEAR(other, 0x9E, 3) << "a folder's icon is not a file's";
}

// The session pins its second tab and adds one in workspace 2. The first shows that pinned tabs
// lead whatever their place in the session, the second that the bar is limited to the active
// workspace.
TEST_F(TabChromeTest, TheBarShowsPinnedTabsFirstBehindASeparatorAndNeverOtherWorkspaces) {
    app_state::SessionState s = three_tab_session();
    s.tabs[1].pinned = true;
    s.tabs.push_back(app_state::testing::tab_in(2, app_state::FilesState{"/tmp/app/delta"}));
    auto w = open(s);
    auto ids = order();
    uint32_t pinned = ids[0];
    EXPECT_TRUE(wb().tab(pinned)->pinned) << "the pinned tab leads";
    auto separator = bounds(w, "div#bar-separator");
    EXPECT_LT(bounds(w, slot(pinned)).origin.x, separator.origin.x);
    for (uint32_t id : ids) {
        bool here = wb().tab(id)->workspace == wb().active_workspace;
        // The equality checks both directions: a tab of the active workspace must have a slot, and
        // a tab of another one must have none. Only slots that exist are then compared with the
        // separator, since `bounds` fails for an absent one.
        EXPECT_EQ(shows(w, slot(id)), here) << id;
        if (here && id != pinned) {
            EXPECT_GT(bounds(w, slot(id)).origin.x, separator.origin.x);
        }
    }
}

// The drag has two stages that are checked apart: while the button is held only the drawn slots
// move, and the drop writes the new order to the window model.
TEST_F(TabChromeTest, DraggingASlotAlongTheBarMovesItsTab) {
    auto w = three_tabs();
    auto ids = order();
    auto first = bounds(w, slot(ids[0]));
    auto second = bounds(w, slot(ids[1]));
    gui::Point<> grab = centre(first);
    w.simulate_mouse_down(grab);
    // A short move with the button held starts the drag before the pointer goes to its goal. The
    // later distances are still measured from the point of the press, not from here.
    w.simulate_mouse_move({grab.x + 8, grab.y}, gui::MouseButton::Left);
    w.run_until_parked();
    // Past the neighbour's centre by more than the hysteresis: the neighbour makes room.
    gui::Point<> past{grab.x + second.size.width * 0.5f + 12, grab.y};
    // The goal lies half the neighbour's width plus 12 px from the grab point. The slots start to
    // slide after this move, so the order is checked at once but the positions only after
    // settling.
    w.simulate_mouse_move(past, gui::MouseButton::Left);
    w.run_until_parked();
    EXPECT_EQ(order(), ids) << "nothing moves in the window model before the drop";
    settle(w);
    auto moved = bounds(w, slot(ids[1]));
    EXPECT_NEAR(moved.origin.x, first.origin.x, 1) << "the neighbour slid into the first place";
    EXPECT_NEAR(moved.size.width, second.size.width, 1) << "every slot keeps its size";
    EXPECT_NEAR(bounds(w, slot(ids[0])).size.width, first.size.width, 1);
    // The drop happens at the same point as the last move, so what was previewed is what gets
    // applied: the first two ids swap and the third keeps its place.
    w.simulate_mouse_up(past);
    w.run_until_parked();
    EXPECT_EQ(order(), (std::vector<uint32_t>{ids[1], ids[0], ids[2]}));
    // The order is already final at the drop, while the reorder state lives on until the slots
    // have come to rest. Checking it before these frames would find it still set.
    settle(w);
    EXPECT_FALSE(cx.read(*entity).parts().chrome.state().bar_reorder)
        << "settled, the reorder ends";
}

// Goes from the tabs to the settings page and from there to the home page, checking the page in
// the window model after each click.
TEST_F(TabChromeTest, TheRailsButtonsShowTheSettingsTheHomePageAndTheHistory) {
    auto w = three_tabs();
    EXPECT_TRUE(shows(w, "div#keyboard-shortcuts"));
    EXPECT_TRUE(shows(w, "div#chat-history"));
    w.simulate_click(centre(bounds(w, "div#settings")));
    w.run_until_parked();
    EXPECT_EQ(wb().page, workbench::Page::Settings);
    // The home button is looked up while the settings page is showing, so this also requires the
    // rail to stay in place on that page.
    w.simulate_click(centre(bounds(w, "div#home")));
    w.run_until_parked();
    EXPECT_EQ(wb().page, workbench::Page::Home);
}

// Hovers each button in turn and requires the name to stand inside the tooltip card, not merely
// somewhere in the window.
TEST_F(TabChromeTest, TheHistoryAndSettingsButtonsNameThemselvesInTooltipCards) {
    auto w = three_tabs();
    for (const auto& [button, tip] :
         {std::pair{"div#chat-history", "History"}, std::pair{"div#settings", "Settings"}}) {
        w.simulate_mouse_move(centre(bounds(w, button)));
        // The clock is moved by exactly the tooltip delay, and running the pending tasks then lets
        // the due timer show the card. Without the step the test clock would stand still and no
        // card would appear.
        cx.advance_clock(gui::kTooltipDelay);
        w.run_until_parked();
        auto card = w.element_bounds("div#tooltip-card");
        ASSERT_TRUE(card) << button;
        auto text = w.element_bounds(std::string("text \"") + tip + "\"");
        ASSERT_TRUE(text) << button;
        // The text is searched in the whole window, where the same word may stand elsewhere. Its
        // centre has to fall inside the card for it to count as the card's label.
        EXPECT_TRUE(card->contains(text->center())) << button;
        // The pointer leaves the button before the next round, so the card found there cannot be
        // the one left over from this button.
        w.simulate_mouse_move({600, 400});
        w.run_until_parked();
    }
}

// The label opens towards the window's content, so its side depends on where the rail stands. Both
// placements are tried, each in a window opened after the setting was changed.
TEST_F(TabChromeTest, AHoveredRailItemNamesItselfOnTheRailsInnerSide) {
    for (bool rail_on_right : {false, true}) {
        // The setting names the side of the file tree, and the rail takes the opposite one: a file
        // tree on the left means a rail on the right.
        settings::update_settings(
            cx.app(), [&](settings::Config& c) { c.file_tree_on_left = rail_on_right; });
        app_state::SessionState s = three_tab_session();
        s.workspaces[0].name = "zephrin";
        auto w = open(s);
        auto home = bounds(w, "div#home");
        w.simulate_mouse_move(centre(home));
        w.run_until_parked();
        auto label = bounds(w, "div#rail-hover-label");
        // The window is 1100 px wide and the rail 48 px, so a rail on the right begins at 1052.
        // The label must end before that, while for a rail on the left it must begin after 48.
        if (rail_on_right) {
            EXPECT_GT(home.origin.x, 1000) << "the rail stands at the right edge";
            EXPECT_LT(label.origin.x + label.size.width, 1100 - 48) << "left of the rail";
        } else {
            EXPECT_GT(label.origin.x, 48) << "right of the rail";
        }
        EXPECT_NE(w.element_tree().find("Home"), std::string::npos);
        w.simulate_mouse_move(centre(bounds(w, "div#workspace#1")));
        w.run_until_parked();
        EXPECT_NE(w.element_tree().find("zephrin"), std::string::npos);
        // A point over the content is neither a rail item nor the label, so the label has to
        // disappear once the pointer is there.
        w.simulate_mouse_move({700, 500});
        w.run_until_parked();
        EXPECT_FALSE(shows(w, "div#rail-hover-label"));
    }
}

// A sidebar on the right keeps the rail at the window's edge, with or without the tab column, and
// the bell's panel opens to its left.
TEST_F(TabChromeTest, ARightHandSidebarKeepsTheRailAtTheWindowsEdge) {
    for (bool vertical : {false, true}) {
        // Both settings are in place before the window opens. The tab column may be drawn beside
        // the rail or be absent, and the rail has to keep the outermost 48 px, from 1052 to 1100,
        // either way.
        settings::update_settings(cx.app(), [&](settings::Config& c) {
            c.file_tree_on_left = true;
            c.vertical_tabs = vertical;
        });
        auto w = three_tabs();
        auto home = bounds(w, "div#home");
        EXPECT_GT(home.origin.x, 1100 - 48) << vertical;
        if (vertical) {
            EXPECT_LE(bounds(w, "div#tab-column").origin.x + bounds(w, "div#tab-column").size.width,
                      home.origin.x);
        }
        auto bell = bounds(w, "div#alerts");
        w.simulate_click(centre(bell));
        w.run_until_parked();
        auto panel = bounds(w, "div#alerts-panel");
        // The panel's right edge may touch the bell's left edge but not pass it; opening to the
        // right would run out of the window.
        EXPECT_LE(panel.origin.x + panel.size.width, bell.origin.x) << vertical;
    }
}

// The tour points at the new-workspace button first, then, once a workspace is made, at the
// new-tab button of the sidebar or of the bar; it stands back while the dialog is open and ends
// when a tab opens.
TEST_F(TabChromeTest, TheToursCalloutsPointAtNewWorkspaceThenNewTab) {
    namespace fs = std::filesystem;
    // mkdtemp replaces the trailing X characters in place and creates the directory, so the
    // pattern has to be a writable string, and it holds the real path afterwards.
    std::string pattern = (fs::temp_directory_path() / "zephrin-tour-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    fs::path folder = fs::canonical(pattern);
    auto w = three_tabs();
    EXPECT_FALSE(shows(w, "div#tour-callout")) << "no tour before the intro cards are left";
    // Showing the last onboarding page and then no modal stands for a user who leaves the intro
    // cards, which is what starts the tour. Both steps and the notify happen within one update, so
    // the cards are never drawn.
    cx.update(*entity, [](AppWindow& a, gui::Context<AppWindow>& c) {
        a.parts().modal.show(modal::Onboarding{kLastOnboardingPage});
        a.parts().modal.show(modal::None{});
        c.notify();
    });
    w.run_until_parked();
    // Checks that the callout's top lies within one button height of the button's vertical centre,
    // and returns the callout's bounds for checks of the horizontal place.
    auto beside = [&](const char* control) {
        auto callout = bounds(w, "div#tour-callout");
        auto button = bounds(w, control);
        EXPECT_NEAR(callout.origin.y, button.origin.y + button.size.height / 2, button.size.height)
            << control;
        return callout;
    };
    EXPECT_GE(beside("div#new-workspace").origin.x, bounds(w, "div#new-workspace").origin.x);
    EXPECT_NE(w.element_tree().find("Create a workspace"), std::string::npos);

    w.simulate_click(centre(bounds(w, "div#new-workspace")));
    w.run_until_parked();
    ASSERT_TRUE(shows(w, "div#workspace-dialog"));
    EXPECT_EQ(w.element_tree().find("Create a workspace"), std::string::npos)
        << "not over the dialog";
    // The path field already holds text, so it is all selected first and the typed folder replaces
    // it instead of being added to it.
    w.simulate_keystroke("ctrl-a");
    w.simulate_input(folder.string());
    w.simulate_keystroke("enter");
    w.run_until_parked();
    ASSERT_EQ(wb().workspaces.size(), 2u);
    EXPECT_EQ(cx.read(*entity).parts().tour.step(), 3);
    ASSERT_TRUE(shows(w, "div#workspace-new-tab#" + std::to_string(wb().active_workspace)))
        << "the second workspace brings the sidebar";
    // The pointer from c_str() belongs to a temporary string that lives until the end of the full
    // expression, which covers the whole call of `beside`.
    beside(("div#workspace-new-tab#" + std::to_string(wb().active_workspace)).c_str());
    EXPECT_NE(w.element_tree().find("Open a tab"), std::string::npos);

    // Moving the tabs to the bar removes the sidebar's button that the callout was pointing at.
    // The callout has to find the bar's button instead and stand below it, since the bar lies at
    // the top edge.
    settings::update_settings(cx.app(), [](settings::Config& c) { c.vertical_tabs = false; });
    settle(w);
    auto below = bounds(w, "div#tour-callout");
    auto new_tab = bounds(w, "div#new-tab");
    EXPECT_GE(below.origin.y, new_tab.origin.y + new_tab.size.height) << "below the bar's button";

    // The tab is opened by key rather than through the button the callout points at, so the tour
    // must react to the new tab itself and not to a click on that button.
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
    EXPECT_EQ(cx.read(*entity).parts().tour.step(), 6);
    EXPECT_EQ(w.element_tree().find("Open a tab"), std::string::npos);
    fs::remove_all(folder);
}

// The rail's counterpart of the slot drag: the tiles make room while the button is held, the
// workspaces are reordered on the drop, and the drag state ends once the tiles have settled.
TEST_F(TabChromeTest, ATileDraggedAboveAnotherTakesItsPlaceAndSettles) {
    app_state::SessionState s = three_tab_session();
    s.workspaces.push_back(s.workspaces[0]);
    // The second workspace starts as a copy of the first, so it needs an id of its own: the tiles
    // and the order are both told apart by id.
    s.workspaces[1].id = 2;
    s.workspaces[1].name = "second";
    auto w = open(s);
    ASSERT_EQ(wb().workspaces.size(), 2u);
    auto top = bounds(w, "div#workspace#1");
    auto lower = bounds(w, "div#workspace#2");
    gui::Point<> grab = centre(lower);
    w.simulate_mouse_down(grab);
    w.simulate_mouse_move({grab.x, grab.y - 8}, gui::MouseButton::Left);
    w.run_until_parked();
    // The pointer goes to 4 px below the upper tile's top edge, well above that tile's centre, so
    // the dragged tile belongs in front of it.
    gui::Point<> over{grab.x, top.origin.y + 4};
    w.simulate_mouse_move(over, gui::MouseButton::Left);
    w.run_until_parked();
    settle(w);
    // Measured while the button is still held: the upper tile has already slid down to the place
    // the dragged one left.
    EXPECT_NEAR(bounds(w, "div#workspace#1").origin.y, lower.origin.y, 1)
        << "the other tile made room";
    w.simulate_mouse_up(over);
    w.run_until_parked();
    ASSERT_EQ(wb().workspaces.size(), 2u);
    EXPECT_EQ(wb().workspaces[0].id, 2u);
    EXPECT_EQ(wb().workspaces[1].id, 1u);
    // A tile grows under the pointer, which would shift its top edge. The pointer is moved off the
    // rail so that the last check compares a tile at its resting size.
    w.simulate_mouse_move({700, 500});
    settle(w);
    EXPECT_FALSE(cx.read(*entity).parts().chrome.state().rail_drag) << "settled, the drag ends";
    EXPECT_NEAR(bounds(w, "div#workspace#2").origin.y, top.origin.y, 1);
}

app_state::SessionState two_workspaces() {
    app_state::SessionState s = testing::SettingsWindowTest::three_tab_session();
    s.workspaces.push_back(s.workspaces[0]);
    s.workspaces[1].id = 2;
    s.workspaces[1].name = "second";
    return s;
}

// Tiles grow under the pointer, but not under a menu; the home item lies outside the tile
// column and stays as it is. The rail's sizes follow the zoom.
TEST_F(TabChromeTest, OnlyTheTilesInViewGrowUnderThePointerAndTheRailFollowsTheZoom) {
    auto w = open(two_workspaces());
    auto rest = bounds(w, "div#workspace#1");
    // This resting width is the reference for the checks below: a grown tile has to exceed 36 px,
    // and tiles at rest have to stay within half a pixel of 32.
    EXPECT_NEAR(rest.size.width, 32, 0.5);
    w.simulate_mouse_move(centre(bounds(w, "div#home")));
    settle(w);
    EXPECT_NEAR(bounds(w, "div#home").size.width, 32, 0.5) << "the home item is no tile";
    w.simulate_mouse_move(centre(rest));
    settle(w);
    EXPECT_GT(bounds(w, "div#workspace#1").size.width, 36) << "the tile under the pointer grows";

    // A tab's menu stands over the window: the tiles rest.
    const gui::Point<> tab = centre(bounds(w, slot(wb().tabs[0].id)));
    w.simulate_mouse_down(tab, gui::MouseButton::Right);
    w.simulate_mouse_up(tab, gui::MouseButton::Right);
    w.run_until_parked();
    // The menu has to be open at this point. Otherwise the unchanged tile sizes below could come
    // from a click that missed, and would say nothing about menus.
    ASSERT_NE(w.element_tree().find("Close Tab"), std::string::npos) << w.element_tree();
    // The pointer moves onto the other tile while the menu is open. Tile 1 must have shrunk back
    // and tile 2 must not have grown, so both are measured.
    w.simulate_mouse_move(centre(bounds(w, "div#workspace#2")));
    settle(w);
    EXPECT_NEAR(bounds(w, "div#workspace#1").size.width, 32, 0.5);
    EXPECT_NEAR(bounds(w, "div#workspace#2").size.width, 32, 0.5);

    w.simulate_click({700, 500});
    w.run_until_parked();
    ASSERT_EQ(w.element_tree().find("Close Tab"), std::string::npos);
    w.simulate_mouse_move({700, 500});
    // What the app's root does with a 20 px base size.
    w.window().set_rem_size(20);
    w.window().refresh();
    settle(w);
    auto one = bounds(w, "div#workspace#1");
    auto two = bounds(w, "div#workspace#2");
    // The sizes are kept in rem: 32 px at the usual 16 px base is 2 rem, so a base of 20 gives 40
    // px. The distance between tiles is 2.375 rem, which makes 38 px before and 47.5 px now.
    EXPECT_NEAR(one.size.width, 40, 0.5) << "2 rem";
    EXPECT_NEAR(two.origin.y - one.origin.y, 47.5, 0.5) << "2.375 rem apart";
}

// A dragged tile reorders the others only while the pointer is over the visible column; below it
// the order stays as it was last set.
TEST_F(TabChromeTest, ATileDraggedBelowTheVisibleColumnLeavesTheOrderAlone) {
    auto w = open(two_workspaces());
    gui::Point<> grab = centre(bounds(w, "div#workspace#1"));
    w.simulate_mouse_down(grab);
    // This short move starts the drag while the pointer is still near its own tile, so the order
    // begins as 1, 2.
    w.simulate_mouse_move({grab.x, grab.y + 8}, gui::MouseButton::Left);
    w.run_until_parked();
    // The state is read through the window on each call, because the drag changes it between the
    // checks.
    const auto& state = [&]() -> const tab_strip::TabStripState& {
        return cx.read(*entity).parts().chrome.state();
    };
    ASSERT_TRUE(state().rail_drag);
    // The settings button lies below the tile column, and the x of the grab is kept so that only
    // the height is out of range. The pointer gets there in one move and is never over the second
    // tile on its way.
    gui::Point<> below{grab.x, centre(bounds(w, "div#settings")).y};
    w.simulate_mouse_move(below, gui::MouseButton::Left);
    w.run_until_parked();
    settle(w);
    EXPECT_EQ(state().rail_drag->order, (std::vector<uint32_t>{1, 2}));
    w.simulate_mouse_up(below);
    w.run_until_parked();
    // The drop outside the column is not a cancel: it applies the order as last set, which here is
    // the original one.
    EXPECT_EQ(wb().workspaces[0].id, 1u);
}

// At 38 px from tile to tile, 20 tiles need about 760 px, more than the 740 px height of the
// window. The column therefore has to scroll, and the buttons below it must not be pushed out.
TEST_F(TabChromeTest, ManyTilesScrollAndADraggedTileScrollsThemAtTheEdge) {
    app_state::SessionState s = three_tab_session();
    for (uint32_t id = 2; id <= 20; ++id) {
        // The copy brings the first workspace's id with it, so the next line replaces it. With ids
        // 2 to 20 added, the session has 20 workspaces.
        s.workspaces.push_back(s.workspaces[0]);
        s.workspaces.back().id = id;
    }
    auto w = open(s);
    ASSERT_EQ(wb().workspaces.size(), 20u);
    auto settings_button = bounds(w, "div#settings");
    EXPECT_LE(settings_button.origin.y + settings_button.size.height, 740)
        << "the rail's own buttons stay in the window";
    auto first = bounds(w, "div#workspace#1");
    gui::Point<> grab = centre(first);
    w.simulate_mouse_down(grab);
    w.simulate_mouse_move({grab.x, grab.y + 8}, gui::MouseButton::Left);
    w.run_until_parked();
    // Down to the tiles' visible bottom edge: the column scrolls, frame by frame.
    auto new_workspace = bounds(w, "div#new-workspace");
    // The point is 8 px above the new-workspace button, close to the lower end of the visible
    // tiles. The pointer then rests there, and the 30 frames of `settle` carry the scrolling on
    // without further moves.
    gui::Point<> edge{grab.x, new_workspace.origin.y - 8};
    w.simulate_mouse_move(edge, gui::MouseButton::Left);
    w.run_until_parked();
    settle(w);
    // Scrolling down makes the offset negative. Asking for more than 20 px rules out a single
    // small step without fixing the speed.
    EXPECT_LT(cx.read(*entity).parts().chrome.state().rail_scroll.offset().y, -20);
    w.simulate_mouse_up(edge);
    w.run_until_parked();
}

// Starts from a bell without a badge, so the badge and its number can only come from the three
// alerts recorded here.
TEST_F(TabChromeTest, TheBellCountsUnreadAlertsAndOpensThePanel) {
    auto w = three_tabs();
    ASSERT_TRUE(shows(w, "div#alerts"));
    EXPECT_FALSE(shows(w, "div#alerts-badge"));
    auto alerts = *cx.read(*entity).alerts();
    for (int i = 0; i < 3; ++i)
        alerts.update(cx.app(), [](alerts::Alerts& a, gui::Context<alerts::Alerts>& c) {
            a.record_agent_alert({"Done", std::nullopt, "icons/claude-logo.webp"}, std::nullopt,
                                 agent::Harness::Claude, {}, c);
        });
    w.run_until_parked();
    settle(w);
    ASSERT_TRUE(shows(w, "div#alerts-badge")) << w.element_tree();
    // The quotes are part of the search: they match a text element that reads exactly 3, and not a
    // digit inside an id or a longer number.
    EXPECT_NE(w.element_tree().find("\"3\""), std::string::npos) << w.element_tree();
    w.simulate_click(centre(bounds(w, "div#alerts")));
    w.run_until_parked();
    EXPECT_TRUE(shows(w, "div#alerts-panel"));
}

// An agent that stopped in a pane nobody looked at leaves an alert; choosing it shows that pane,
// its card leaves once the pane was seen, and its log entry goes with the pane.
TEST_F(TabChromeTest, AnAlertShowsItsPaneAndLeavesOnceThePaneIsSeenOrGone) {
    auto w = three_tabs();
    const uint32_t shown = wb().active_tab;
    const uint32_t other = order()[2];
    ASSERT_NE(shown, other);
    auto alerts = *cx.read(*entity).alerts();
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        // The pane is marked unseen before the alert is recorded and synced, since a card stays
        // only while its pane is unseen.
        a.workbench().tab(other)->pane_group->unseen.insert(1);
        a.parts().alerts.record_pane_alert(
            other, {"Claude Code finished", std::nullopt, agent::Harness::Claude, 1});
        a.parts().alerts.sync();
        c.notify();
    });
    w.run_until_parked();
    // The reference is taken while the tab still exists. It is used again at the end of the test,
    // when the pane it names is gone.
    const auto ref = alert_pane_ref(*wb().tab(other)->pane_group, 1);
    ASSERT_EQ(cx.read(alerts).log.size(), 1u);
    EXPECT_EQ(cx.read(alerts).log[0].pane, ref);
    ASSERT_EQ(cx.read(alerts).live_count(), 1u) << "still unseen: the card stays";

    const uint64_t id = cx.read(alerts).log[0].id;
    // Choosing the logged alert only speaks to the alerts entity. The window reacts when the
    // pending work runs, so the active tab is checked after run_until_parked.
    alerts.update(cx.app(), [&](alerts::Alerts& a, gui::Context<alerts::Alerts>& c) {
        a.open_logged(id, ref, c);
    });
    w.run_until_parked();
    EXPECT_EQ(wb().active_tab, other);
    EXPECT_TRUE(wb().tab(other)->pane_group->unseen.empty());
    // Seeing the pane removes the live card but not the log entry. The two have different
    // lifetimes: the card ends with the unseen mark, the entry with the pane itself.
    EXPECT_EQ(cx.read(alerts).live_count(), 0u) << "the pane was seen";
    EXPECT_EQ(cx.read(alerts).log.size(), 1u);

    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        // The tab is closed through a close request, and the result is looked at only after the
        // pending tasks ran.
        a.parts().saves.request_close({workbench::CloseKind::Tab, workbench::kClosePane, other, 0});
        c.notify();
    });
    w.run_until_parked();
    EXPECT_FALSE(wb().tab(other));
    EXPECT_TRUE(cx.read(alerts).log.empty()) << "its pane is gone";

    // An alert whose tab is gone shows nothing.
    alerts.update(cx.app(), [&](alerts::Alerts& a, gui::Context<alerts::Alerts>& c) {
        // Neither the id nor the pane can be found any more: the log was just seen to be empty and
        // the tab is closed. The request must pass without bringing the closed tab back as the
        // active one.
        a.open_logged(99, ref, c);
    });
    w.run_until_parked();
    EXPECT_NE(wb().active_tab, other);
}

// With pane dividers on, the window behind the panes turns a lighter grey, so the gaps between
// panes read as lines.
TEST_F(TabChromeTest, PaneDividersLightenTheWindowBehindThePanes) {
    for (auto [dividers, grey] : {std::pair{false, 0x0F}, std::pair{true, 0x17}}) {
        settings::update_settings(cx.app(),
                                  [&](settings::Config& c) { c.pane_dividers = dividers; });
        auto w = three_tabs();
        auto pane = bounds(w, "div#pane#1");
        auto rgba = w.render_rgba();
        // Samples 3 px left of the pane, in the gap before it, and 40 px below its top, away from
        // the corner. The window's own background shows there, not the pane's.
        const size_t x = static_cast<size_t>(pane.origin.x) - 3;
        const size_t y = static_cast<size_t>(pane.origin.y) + 40;
        // The buffer has four bytes per pixel and rows of 1100, the width of the window. The three
        // colour bytes must all equal the expected grey, so a tint would fail as well.
        const uint8_t* p = &rgba[(y * 1100 + x) * 4];
        EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{grey, grey, grey}))
            << dividers;
    }
}

// Two separate areas can move the window, and the place of the tabs decides which of them exist.
// Each case states the expected presence of both, so an area that should be absent is checked too.
TEST_F(TabChromeTest, TheTopEdgeMovesTheWindowWhereNoTabBarStandsThere) {
    struct Case {
        const char* name;
        bool vertical;
        bool bottom;
        // `layer` stands for the div#window-drag element and `top_edge` for
        // div#top-edge-drag-area; `vertical` and `bottom` are the settings that lead to them.
        bool layer;
        bool top_edge;
    };
    const Case cases[] = {
        {"a tab bar at the top takes the edge", false, false, false, false},
        {"a tab bar at the bottom leaves it", false, true, true, false},
        {"the sidebar on the left: over it and along the content's top", true, false, true, true},
    };
    for (const auto& c : cases) {
        // Each round sets both options, so no case depends on what the one before it left behind,
        // and the window is opened after the change.
        settings::update_settings(cx.app(), [&](settings::Config& s) {
            s.vertical_tabs = c.vertical;
            s.tab_bar_on_bottom = c.bottom;
        });
        auto w = three_tabs();
        EXPECT_EQ(shows(w, "div#window-drag"), c.layer) << c.name;
        EXPECT_EQ(shows(w, "div#top-edge-drag-area"), c.top_edge) << c.name;
        if (c.bottom) {
            auto bar = bounds(w, "div#tab-bar");
            EXPECT_FLOAT_EQ(bar.origin.y + bar.size.height, 740) << "the bar stands at the bottom";
        }
    }
}

// The tab sidebar as the user meets it: its rows, filter, drags, menus and divider.

// A working tab's title shimmers and a spinner stands in its close control, which still closes
// it; hovered, the row shows the close icon.
TEST_F(SidebarTest, AWorkingTabSpinsInItsCloseControlUntilHovered) {
    // The second tab is there to be activated, so the working terminal is in a tab that is neither
    // shown nor hovered at first.
    app_state::SessionState s = terminal_session();
    s.tabs.push_back(app_state::testing::tab_in(1, app_state::FilesState{"/tmp/app/beta"}));
    auto w = open(s);
    uint32_t busy = wb().tabs[0].id;
    const std::string id = std::to_string(busy);
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        a.workbench().tab(busy)->pane_group->item(1)->set_terminal_agent_working(true);
        a.workbench().activate_tab(a.workbench().tabs[1].id);
        c.notify();
    });
    w.run_until_parked();
    // The icons drawn in the row's close control.
    auto close_icons = [&] {
        // Cuts the text of the tree from the row's close control up to the next motion element, so
        // icons elsewhere in the window do not count. If no such element follows, find returns
        // npos and substr simply takes the rest of the text.
        std::string tree = w.element_tree();
        size_t at = tree.find("div#close-tab#" + id);
        if (at == std::string::npos)
            return std::string();
        return tree.substr(at, tree.find("div#sidebar-tab-motion", at) - at);
    };
    EXPECT_NE(w.element_tree().find("working-title#tab-shimmer-" + id), std::string::npos);
    EXPECT_NE(close_icons().find("loading-line"), std::string::npos) << close_icons();
    EXPECT_EQ(close_icons().find("close-line"), std::string::npos);
    // The spinner takes the place of the close icon without changing the control's size, so the
    // target for a click stays 22 px wide.
    EXPECT_NEAR(w.element_bounds("div#close-tab#" + id)->size.width, 22, 0.5);
    w.simulate_mouse_move(centre(*w.element_bounds("div#tab#" + id)));
    w.run_until_parked();
    EXPECT_NE(close_icons().find("close-line"), std::string::npos) << close_icons();
    EXPECT_EQ(close_icons().find("loading-line"), std::string::npos);
    EXPECT_NE(w.element_tree().find("working-title#tab-shimmer-" + id), std::string::npos)
        << "the title shimmers while the tab works, hovered or not";
}

// With the tabs in the sidebar the panes reach up under the window's top bar; the part of a
// terminal, a document or (a little of) a chat under it moves the window instead.
TEST_F(SidebarTest, APaneUnderTheWindowsTopBarLetsItsTopMoveTheWindow) {
    // An empty `strip` means that the pane must have no title strip at all; otherwise it holds the
    // expected height in pixels.
    struct Case {
        app_state::PaneItemState pane;
        std::optional<float> strip;
    };
    const Case cases[] = {
        {app_state::TerminalState{"/tmp/app", 13, std::nullopt}, 24},
        {app_state::DocumentState{"/tmp/app", std::nullopt, std::nullopt}, 24},
        {app_state::FilesState{"/tmp/app"}, std::nullopt},
    };
    for (const auto& c : cases) {
        app_state::SessionState s = app_state::testing::minimal_session();
        s.tabs[0].pane_group.panes[0].second = c.pane;
        auto w = open(s);
        auto pane = w.element_bounds("div#pane#1");
        auto strip = w.element_bounds("div#pane-title-bar#1");
        ASSERT_TRUE(pane);
        // Presence is compared before the strip is used, so a missing strip stops the test here
        // instead of being dereferenced below.
        ASSERT_EQ(strip.has_value(), c.strip.has_value()) << c.pane.index();
        if (!strip)
            continue;
        EXPECT_EQ(strip->origin.y, pane->origin.y);
        EXPECT_EQ(strip->size.width, pane->size.width);
        // The bar is 32 px high and a strip of 24 px fits a pane that starts 8 px down. Only the
        // overlapping part moves the window; the rest of the pane keeps its own presses.
        EXPECT_NEAR(strip->size.height, *c.strip, 0.5) << "from the pane's top to the bar's 32 px";
    }
    settings::update_settings(cx.app(), [](settings::Config& c) { c.vertical_tabs = false; });
    app_state::SessionState s = app_state::testing::minimal_session();
    // This is the terminal of the first case, which had a strip with the tabs in the sidebar. The
    // setting is the only difference that matters here.
    s.tabs[0].pane_group.panes[0].second = cases[0].pane;
    auto w = open(s);
    ASSERT_TRUE(shows(w, "div#pane#1"));
    EXPECT_FALSE(shows(w, "div#pane-title-bar#1")) << "the tab bar stands between";
}

// The pin is built only for the hovered row. Pinning moves the tab to the front of the model at
// once, while its row travels from the old place to the new one over the next frames.
TEST_F(SidebarTest, HoveringARowShowsItsPinWhichPinsTheTab) {
    auto w = three_tabs();
    uint32_t third = wb().tabs[2].id;
    auto row = w.element_bounds("div#tab#" + std::to_string(third));
    ASSERT_TRUE(row) << w.element_tree();
    EXPECT_FALSE(shows(w, "div#pin-tab#" + std::to_string(third)));
    w.simulate_mouse_move(centre(*row));
    w.run_until_parked();
    auto pin = w.element_bounds("div#pin-tab#" + std::to_string(third));
    ASSERT_TRUE(pin) << w.element_tree();
    w.simulate_click(centre(*pin));
    w.run_until_parked();
    EXPECT_TRUE(wb().tab(third)->pinned);
    // No tab was pinned before, so the end of the pinned run is the very first place in the list.
    EXPECT_EQ(wb().tabs[0].id, third) << "a pinned tab goes to the end of the pinned run";
    // Both lookups are functions because the row and the header move between the checks; bounds
    // kept from an earlier frame would be out of date.
    auto pinned_row = [&] { return w.element_bounds("div#tab#" + std::to_string(third)); };
    auto header = [&] { return w.element_bounds("div#sidebar-section#0"); };
    ASSERT_TRUE(pinned_row());
    EXPECT_GT(pinned_row()->origin.y, row->origin.y - 1) << "the row starts where it was";
    // The rows move frame by frame, without other triggers.
    cx.advance_clock(std::chrono::milliseconds(200));
    w.draw();
    ASSERT_TRUE(header()) << "the Pinned section appears";
    EXPECT_NEAR(pinned_row()->origin.y, header()->origin.y + header()->size.height, 1)
        << "and the row settles right under it";
}

// Only the rows in view are built; activating a tab far down scrolls just far enough to show
// it.
TEST_F(SidebarTest, ALongListBuildsOnlyVisibleRowsAndRevealsTheActivatedTab) {
    app_state::SessionState s = app_state::testing::minimal_session();
    // Sixty more rows are far more than the list can show at once, so the last one starts well
    // outside the view.
    for (int i = 0; i < 60; ++i)
        s.tabs.push_back(
            app_state::testing::tab_in(1, app_state::FilesState{"/tmp/app/t" + std::to_string(i)}));
    auto w = open(s);
    uint32_t last = wb().tabs.back().id;
    auto row = [&] { return w.element_bounds("div#tab#" + std::to_string(last)); };
    EXPECT_TRUE(shows(w, "div#tab#" + std::to_string(wb().tabs[0].id)));
    EXPECT_FALSE(row()) << "a row far below the view is not built";
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        a.activate_tab(last);
        c.notify();
    });
    w.run_until_parked();
    auto region = w.element_bounds("div#tab-list-region");
    ASSERT_TRUE(row() && region) << w.element_tree();
    float bottom = row()->origin.y + row()->size.height;
    float region_bottom = region->origin.y + region->size.height;
    // The two limits together place the row's lower edge within the last 30 px of the region. A
    // list that centred the row or scrolled it to the top would be visible too, but would fail the
    // second check.
    EXPECT_LE(bottom, region_bottom + 0.5f);
    EXPECT_GT(bottom, region_bottom - 30) << "scrolled just far enough";
    // A later render leaves the scroll where it is.
    auto before = row()->origin.y;
    // Nothing but a redraw is asked for. A reveal is spent by the render that serves it; if it
    // stayed pending, each later render would pull the list back to this row and the user could
    // not scroll away.
    cx.update(*entity, [](AppWindow&, gui::Context<AppWindow>& c) { c.notify(); });
    w.run_until_parked();
    EXPECT_EQ(row()->origin.y, before);
}

// The "New tab" row opens the menu of kinds; its keys choose while it is open.
TEST_F(SidebarTest, TheNewTabRowOpensTheMenuOfKindsWhoseKeysChoose) {
    auto w = three_tabs();
    size_t before = wb().tabs.size();
    auto row = w.element_bounds("div#sidebar-new-tab");
    ASSERT_TRUE(row);
    w.simulate_click(centre(*row));
    w.run_until_parked();
    EXPECT_EQ(wb().tabs.size(), before) << "the row asks first";
    std::string tree = w.element_tree();
    for (const char* label : {"Chat", "Terminal", "Browser", "File", "Simulator"})
        EXPECT_NE(tree.find(label), std::string::npos) << label << "\n" << tree;
    // The key 2 chooses the second kind of the menu, the terminal. The count was unchanged after
    // the click, so the new tab comes from this key.
    w.simulate_keystroke("2");
    w.run_until_parked();
    ASSERT_EQ(wb().tabs.size(), before + 1);
    const auto* active = wb().tab(wb().active_tab);
    // The new tab has to be active and to have panes before its kind is read, because the lookup
    // returns a pointer that may be null.
    ASSERT_TRUE(active && active->pane_group);
    EXPECT_EQ(active->pane_group->item(active->pane_group->active_pane())->kind(),
              app_state::PaneKind::Terminal);
}

// Covers the way from the field to the list: what is typed decides which rows exist, and Enter
// acts on the first of them through the deferred submit.
TEST_F(SidebarTest, TheFilterNarrowsTheListAndEnterOpensTheFirstRow) {
    auto w = three_tabs();
    auto filter = w.element_bounds("div#tab-filter");
    ASSERT_TRUE(filter);
    w.simulate_click(centre(*filter));
    // Typed in capitals although the folder is called gamma: the filter is lowercased before it is
    // matched.
    w.simulate_input("GAM");
    w.run_until_parked();
    uint32_t gamma = wb().tabs[2].id;
    EXPECT_TRUE(shows(w, "div#tab#" + std::to_string(gamma)));
    EXPECT_FALSE(shows(w, "div#tab#" + std::to_string(wb().tabs[1].id)));
    EXPECT_FALSE(shows(w, "div#sidebar-new-tab")) << "a filter hides the New tab row";
    // The click gave the field the keys, so Enter goes to it and not to the pane. The submit is
    // deferred, which is why the active tab is checked after the pending work.
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_EQ(wb().active_tab, gamma);
}

// The half of the row under the pointer decides the side: the lower half puts the dragged row
// after it, so dropping the first row on the last one turns 0, 1, 2 into 1, 2, 0.
TEST_F(SidebarTest, DraggingARowOntoTheLowerHalfOfAnotherMovesItAfterThatRow) {
    auto w = three_tabs();
    auto ids = order();
    auto first = w.element_bounds("div#tab#" + std::to_string(ids[0]));
    auto last = w.element_bounds("div#tab#" + std::to_string(ids[2]));
    ASSERT_TRUE(first && last);
    w.simulate_mouse_down(centre(*first));
    w.simulate_mouse_move({centre(*first).x, centre(*first).y + 6}, gui::MouseButton::Left);
    // Four pixels above the row's lower edge is inside the row and clearly below its middle.
    gui::Point<> lower{centre(*last).x, last->origin.y + last->size.height - 4};
    w.simulate_mouse_move(lower, gui::MouseButton::Left);
    w.simulate_mouse_up(lower);
    w.run_until_parked();
    EXPECT_EQ(order(), (std::vector<uint32_t>{ids[1], ids[2], ids[0]}));
}

// A tab row dragged onto the right half of the shown tab's pane joins its panes there; the
// dropped tab is gone.
TEST_F(SidebarTest, ATabDroppedOnAPaneJoinsItsPanesBesideIt) {
    auto w = three_tabs();
    auto ids = order();
    // The first tab is activated so that its pane is the one on screen. The drop goes to the tab
    // being shown, while the dragged one stays in the background.
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        a.activate_tab(ids[0]);
        c.notify();
    });
    w.run_until_parked();
    auto source = w.element_bounds("div#tab#" + std::to_string(ids[2]));
    auto pane = w.element_bounds("div#pane#1");
    ASSERT_TRUE(source && pane) << w.element_tree();
    w.simulate_mouse_down(centre(*source));
    w.simulate_mouse_move({centre(*source).x + 8, centre(*source).y}, gui::MouseButton::Left);
    // Nine tenths across the pane is well inside its right half, and the centre height keeps the
    // pointer away from the top and bottom edges.
    gui::Point<> right{pane->origin.x + pane->size.width * 0.9f, centre(*pane).y};
    w.simulate_mouse_move(right, gui::MouseButton::Left);
    w.run_until_parked();
    EXPECT_TRUE(shows(w, "div#pane-drop-indicator#1")) << "the right half shows where it lands";
    w.simulate_mouse_up(right);
    w.run_until_parked();
    EXPECT_EQ(order(), (std::vector<uint32_t>{ids[0], ids[1]}));
    const auto& group = *wb().tab(ids[0])->pane_group;
    ASSERT_EQ(group.pane_count(), 2u);
    // The panes come in layout order, so with two side by side the second one is on the right. Its
    // folder then shows that the dropped pane landed there and the existing one stayed on the
    // left.
    auto panes = group.panes_in_layout();
    // The saved state is kept in a variable because get_if returns a pointer into it, which is
    // read after this statement.
    auto state = group.item(panes[1])->saved_state();
    const auto* files = std::get_if<app_state::FilesState>(&state);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->folder, "/tmp/app/gamma") << "the dropped tab's pane sits on the right";
    EXPECT_EQ(group.active_pane(), panes[1]);
}

// A tab whose pane stands in a window of its own can be dropped too: that window closes and the
// pane joins the tiles.
TEST_F(SidebarTest, ATabWithAPoppedOutPaneDropsOntoAPaneAndItsWindowCloses) {
    app_state::SessionState s = app_state::testing::minimal_session();
    s.tabs.push_back(
        app_state::testing::tab_in(1, app_state::TerminalState{"/tmp/app", 13, std::nullopt}));
    auto w = open(s);
    auto ids = order();
    ASSERT_EQ(ids.size(), 2u);
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        // Pops the pane out first and then shows the other tab, so that the dragged row belongs to
        // a background tab whose only pane stands in another window.
        a.parts().panes.pop_out(ids[1], 1);
        a.activate_tab(ids[0]);
        c.notify();
    });
    w.run_until_parked();
    // The main window and the popped-out one. This count is what makes the single window at the
    // end mean that the other one closed.
    ASSERT_EQ(gui::windows(cx.app()).size(), 2u);
    auto source = w.element_bounds("div#tab#" + std::to_string(ids[1]));
    auto pane = w.element_bounds("div#pane#1");
    ASSERT_TRUE(source && pane) << w.element_tree();
    w.simulate_mouse_down(centre(*source));
    w.simulate_mouse_move({centre(*source).x + 8, centre(*source).y}, gui::MouseButton::Left);
    gui::Point<> right{pane->origin.x + pane->size.width * 0.9f, centre(*pane).y};
    w.simulate_mouse_move(right, gui::MouseButton::Left);
    w.run_until_parked();
    EXPECT_TRUE(shows(w, "div#pane-drop-indicator#1"));
    w.simulate_mouse_up(right);
    w.run_until_parked();
    EXPECT_EQ(order(), (std::vector<uint32_t>{ids[0]}));
    const auto& group = *wb().tab(ids[0])->pane_group;
    ASSERT_EQ(group.pane_count(), 2u);
    // The pane must have lost its popped-out mark as well; with the mark left behind, the group
    // would treat it as standing elsewhere although its window is gone.
    EXPECT_TRUE(group.popped_out.empty());
    EXPECT_EQ(group.item(group.panes_in_layout()[1])->kind(), app_state::PaneKind::Terminal);
    EXPECT_EQ(gui::windows(cx.app()).size(), 1u) << "the pop-out window closed";
}

// Tries a folder that does not exist and then one that does, in the same dialog, so the error must
// leave the field usable and must not have made a workspace.
TEST_F(SidebarTest, TheNewWorkspaceDialogMakesAWorkspaceForTheChosenFolder) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "zephrin-workspace-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Resolves symbolic links in the temporary path, so the typed text and the directory compared
    // at the end have the same spelling.
    fs::path folder = fs::canonical(pattern);
    fs::create_directories(folder / "site");
    auto w = three_tabs();
    size_t before = wb().workspaces.size();
    auto button = w.element_bounds("div#new-workspace");
    ASSERT_TRUE(button);
    w.simulate_click(centre(*button));
    w.run_until_parked();
    ASSERT_TRUE(shows(w, "div#workspace-dialog")) << w.element_tree();
    w.simulate_keystroke("ctrl-a");
    w.simulate_input((folder / "nothing-here").string());
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_TRUE(shows(w, "div#path-search-error")) << "a missing folder keeps the dialog open";
    EXPECT_EQ(wb().workspaces.size(), before);
    // The rejected path is still in the field and the field still has the keys, so selecting
    // everything and typing replaces it.
    w.simulate_keystroke("ctrl-a");
    w.simulate_input((folder / "site").string());
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_FALSE(shows(w, "div#workspace-dialog"));
    ASSERT_EQ(wb().workspaces.size(), before + 1);
    const auto& made = wb().workspaces.back();
    EXPECT_EQ(made.directory, folder / "site");
    // The name comes from the last part of the chosen path; nothing in this test types one.
    EXPECT_EQ(made.name, "site");
    EXPECT_EQ(wb().active_workspace, made.id);
    fs::remove_all(folder);
}

// A right press on a row opens the tab's menu; a file tab offers the four entries every tab
// has.
TEST_F(SidebarTest, ARowsContextMenuOffersTheTabsEntriesAndActsOnThatTab) {
    auto w = three_tabs();
    uint32_t third = wb().tabs[2].id;
    auto row = w.element_bounds("div#tab#" + std::to_string(third));
    ASSERT_TRUE(row);
    w.simulate_mouse_down(centre(*row), gui::MouseButton::Right);
    w.simulate_mouse_up(centre(*row), gui::MouseButton::Right);
    w.run_until_parked();
    std::string tree = w.element_tree();
    for (const char* label : {"Pin Tab", "Rename Tab", "Move to Inactive", "Close Tab"})
        EXPECT_NE(tree.find(label), std::string::npos) << label << "\n" << tree;
    // The tab shows files and has no conversation, so the entry for copying one must be missing
    // and not just have no effect.
    EXPECT_EQ(tree.find("Copy Conversation"), std::string::npos);
    // The open menu takes the key as its shortcut for renaming. The rename must then carry the id
    // of the row that was pressed, which shows that the menu acts on its own tab.
    w.simulate_keystroke("r");
    w.run_until_parked();
    const auto& rename = cx.read(*entity).parts().chrome.state().rename;
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->id, third);
}

// Both values are set explicitly and each gets a fresh window, so the meter's presence has to be
// the exact opposite of the setting.
TEST_F(SidebarTest, HidingModelUsageLimitsTakesTheMeterAway) {
    for (bool hide : {false, true}) {
        settings::update_settings(cx.app(),
                                  [&](settings::Config& c) { c.hide_model_usage_limits = hide; });
        auto w = three_tabs();
        EXPECT_EQ(shows(w, "div#sidebar-usage"), !hide) << hide;
    }
}

// Follows one drag from press to release: the press brings up a layer that catches the moves, the
// width follows the pointer, and the release removes the layer.
TEST_F(SidebarTest, TheSidebarDividerIsASharedResizeHandleWhoseDragSetsTheWidth) {
    auto w = three_tabs();
    auto handle = w.element_bounds("div#tab-sidebar-divider");
    ASSERT_TRUE(handle);
    // The 1 px edge at x = 220 is grabbed across 7 px.
    EXPECT_FLOAT_EQ(handle->origin.x, 217);
    // The 7 px from 217 to 224 leave 3 px on either side of the edge, whose single pixel reaches
    // from 220 to 221.
    EXPECT_FLOAT_EQ(handle->size.width, 7);
    EXPECT_FALSE(shows(w, "div#active-resize-handle"));

    gui::Point<> grab = centre(*handle);
    w.simulate_mouse_down(grab);
    w.run_until_parked();
    EXPECT_TRUE(shows(w, "div#sidebar-resize-layer"));
    EXPECT_TRUE(shows(w, "div#active-resize-handle"));
    // The pointer moves 80 px to the right, so the width goes from 220 to 300 and the handle from
    // 217 to 297. The 200 px downwards must have no influence.
    w.simulate_mouse_move({grab.x + 80, grab.y + 200}, gui::MouseButton::Left);
    w.run_until_parked();
    EXPECT_FLOAT_EQ(settings::config_or_defaults(cx.app()).tab_sidebar_width, 300);
    auto moved = w.element_bounds("div#tab-sidebar-divider");
    ASSERT_TRUE(moved);
    EXPECT_FLOAT_EQ(moved->origin.x, 297);

    w.simulate_mouse_up({grab.x + 80, grab.y + 200});
    w.run_until_parked();
    EXPECT_FALSE(shows(w, "div#sidebar-resize-layer"));
    // The move claims a held button although the drag has ended, so a width that followed any move
    // with a button down would fail here.
    w.simulate_mouse_move({grab.x + 200, grab.y}, gui::MouseButton::Left);
    w.run_until_parked();
    EXPECT_FLOAT_EQ(settings::config_or_defaults(cx.app()).tab_sidebar_width, 300)
        << "only a drag changes it";
}

// A terminal stand-in that takes the keys when pressed, like the real view.
class FocusableTerminal final : public pane_group::PaneContent {
public:
    explicit FocusableTerminal(app_state::PaneItemState state) : state_(std::move(state)) {}
    app_state::PaneItemState saved_state() override { return state_; }
    std::string title() const override { return "Terminal"; }
    pane_group::PaneIcon icon() const override {
        return pane_group::pane_icon::Asset{pane_group::icons::kTerminal};
    }
    void focus(gui::Window& window) override {
        // Counted because a menu opened right afterwards takes the keys away again; the count
        // still shows that the pane was asked to take them.
        ++focus_requests;
        window.focus(handle(window));
    }
    gui::AnyElement render(gui::Window& window) override {
        return gui::div().id("terminal-text").size_full().track_focus(handle(window));
    }
    bool focused(gui::Window& window) { return window.is_focused(handle(window)); }
    int focus_requests{0};

private:
    // The handle is made on first use because the constructor has no window to make it with. It is
    // kept from then on, so focus, render and focused all speak of the same handle; a new one per
    // frame would lose the keys at each render.
    const gui::FocusHandle& handle(gui::Window& window) {
        if (!focus_)
            focus_ = window.focus_handle();
        return *focus_;
    }
    app_state::PaneItemState state_;
    std::optional<gui::FocusHandle> focus_;
};

// The sidebar beside a tab of one terminal; every terminal the window makes is focusable and
// lands in `terminals`. With `split`, a second terminal stands to the right of the first and
// holds the keys after a click.
gui::TestWindow open_terminal_tab(SidebarTest& t,
                                  std::vector<std::shared_ptr<FocusableTerminal>>& terminals,
                                  bool split = false) {
    // Registered before the window opens, because the terminal of the session is made while the
    // window is being built.
    pane_group::register_pane_content(
        t.cx.app(), app_state::PaneKind::Terminal,
        {nullptr, [&terminals](const app_state::PaneItemState& state, gui::Window&, gui::App&) {
             // The vector shares ownership with the pane, so a test can still ask a terminal after
             // its pane closed. The factory refers to the caller's vector, which therefore has to
             // live as long as terminals can be made.
             terminals.push_back(std::make_shared<FocusableTerminal>(state));
             return terminals.back();
         }});
    app_state::SessionState s = app_state::testing::minimal_session();
    s.tabs[0].pane_group.panes[0].second = app_state::TerminalState{"/tmp/app", 13, std::nullopt};
    auto w = t.open(s);
    if (!split)
        return w;
    const uint32_t tab = t.wb().tabs[0].id;
    t.cx.update(*t.entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        a.workbench().tab(tab)->pane_group->split(
            layout::PaneSide::Right, app_state::TerminalState{"/tmp/app", 13, std::nullopt});
        c.notify();
    });
    w.run_until_parked();
    // The click gives the new pane the keys, so tests using `split` start with the focus in the
    // second terminal, terminals[1].
    w.simulate_click(centre(*w.element_bounds("div#pane#2")));
    w.run_until_parked();
    return w;
}

// Closing the last tab takes away the view that held the keys; the empty tab view leaves them
// with the window, so Ctrl+N opens a tab again.
TEST_F(SidebarTest, AfterTheLastTabClosesTheWindowsKeysStillWork) {
    register_global_key_bindings(cx.app());
    std::vector<std::shared_ptr<FocusableTerminal>> terminals;
    auto w = open_terminal_tab(*this, terminals);
    ASSERT_EQ(terminals.size(), 1u);
    w.simulate_click(centre(*w.element_bounds("div#pane#1")));
    w.run_until_parked();
    // The terminal must really hold the keys before its tab closes. Otherwise the later key press
    // would not show that they went back to the window.
    ASSERT_TRUE(terminals[0]->focused(w.window()));
    w.simulate_keystroke("ctrl-w");
    w.run_until_parked();
    ASSERT_EQ(wb().tabs.size(), 0u);
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
    EXPECT_EQ(wb().tabs.size(), 1u);
}

// Presses close to the sidebar's edge must go to the pane, and a drag that starts there must not
// resize the sidebar.
TEST_F(SidebarTest, APressNextToTheSidebarReachesTheTerminalNotTheDivider) {
    std::vector<std::shared_ptr<FocusableTerminal>> terminals;
    auto w = open_terminal_tab(*this, terminals);
    ASSERT_EQ(terminals.size(), 1u);
    auto terminal = terminals[0];
    auto handle = w.element_bounds("div#tab-sidebar-divider");
    auto pane = w.element_bounds("div#pane#1");
    auto text = w.element_bounds("div#terminal-text");
    auto filter = w.element_bounds("div#tab-filter");
    ASSERT_TRUE(handle && pane && text && filter);
    // The pane area keeps its margin from the sidebar's edge, so the handle's 7 px never reach
    // a pane, let alone its text.
    EXPECT_LE(handle->origin.x + handle->size.width, pane->origin.x);

    struct Case {
        const char* where;
        float x;
    };
    for (const Case& c : std::vector<Case>{
             {"the first text column", text->origin.x + 1},
             {"the pane's margin before it", pane->origin.x + 2},
         }) {
        // The filter takes the keys first, so the terminal can only have them after the press if
        // the press itself gave them. The assertion confirms that starting point in each round.
        w.simulate_click(centre(*filter));
        w.run_until_parked();
        ASSERT_FALSE(terminal->focused(w.window())) << c.where;
        const gui::Point<> start{c.x, text->origin.y + 40};
        w.simulate_mouse_down(start);
        // The press continues as a drag of 60 px to the right. If the divider had taken the press,
        // the width would no longer be the 220 checked below.
        w.simulate_mouse_move({start.x + 60, start.y + 20}, gui::MouseButton::Left);
        w.simulate_mouse_up({start.x + 60, start.y + 20});
        w.run_until_parked();
        EXPECT_TRUE(terminal->focused(w.window())) << c.where;
        EXPECT_FALSE(shows(w, "div#sidebar-resize-layer")) << c.where;
        EXPECT_FLOAT_EQ(settings::config_or_defaults(cx.app()).tab_sidebar_width, 220) << c.where;
    }
}

// Dragging either kind of divider is a press outside the terminal's text, and it must not count as
// turning away from the pane.
TEST_F(SidebarTest, DraggingTheSidebarsEdgeOrAPaneDividerLeavesTheKeysInThePane) {
    std::vector<std::shared_ptr<FocusableTerminal>> terminals;
    auto w = open_terminal_tab(*this, terminals, true);
    ASSERT_EQ(terminals.size(), 2u);
    ASSERT_TRUE(terminals[1]->focused(w.window()));
    for (const char* handle : {"div#tab-sidebar-divider", "div#divider#2"}) {
        auto edge = w.element_bounds(handle);
        ASSERT_TRUE(edge) << handle;
        const gui::Point<> grab = centre(*edge);
        w.simulate_mouse_down(grab);
        w.simulate_mouse_move({grab.x + 40, grab.y}, gui::MouseButton::Left);
        w.simulate_mouse_up({grab.x + 40, grab.y});
        w.run_until_parked();
        EXPECT_TRUE(terminals[1]->focused(w.window())) << handle;
        // The handle must have moved, or the check on the keys would also pass for a drag that
        // never began.
        EXPECT_NE(w.element_bounds(handle)->origin.x, edge->origin.x) << handle << " moved";
    }
}

// The row of the tab already shown is still clickable, and the click must leave the keys in the
// terminal rather than with the sidebar.
TEST_F(SidebarTest, ClickingTheActiveTabsRowLeavesTheKeysInItsPane) {
    std::vector<std::shared_ptr<FocusableTerminal>> terminals;
    auto w = open_terminal_tab(*this, terminals);
    ASSERT_EQ(terminals.size(), 1u);
    auto terminal = terminals[0];
    // Puts the keys into the terminal by a real click, so the final check has something that could
    // be lost.
    w.simulate_click(centre(*w.element_bounds("div#terminal-text")));
    w.run_until_parked();
    ASSERT_TRUE(terminal->focused(w.window()));
    auto row = w.element_bounds("div#tab#" + std::to_string(wb().active_tab));
    ASSERT_TRUE(row) << w.element_tree();
    w.simulate_click(centre(*row));
    w.run_until_parked();
    EXPECT_TRUE(terminal->focused(w.window()));
}

// The menu acts on the pane it was opened on, so that pane becomes the active one and takes the
// keys before the menu does.
TEST_F(SidebarTest, APaneMenuOpenedOnAnotherPaneGivesThatPaneTheKeys) {
    std::vector<std::shared_ptr<FocusableTerminal>> terminals;
    auto w = open_terminal_tab(*this, terminals, true);
    ASSERT_EQ(terminals.size(), 2u);
    auto first = w.element_bounds("div#pane#1");
    ASSERT_TRUE(first);
    // The second pane took the keys; the menu of the other one moves them there.
    ASSERT_TRUE(terminals[1]->focused(w.window()));
    // The open menu holds the keys at the end, so asking whether the first terminal is focused
    // would not show the step in between. The number of focus requests before and after the press
    // does.
    const int before = terminals[0]->focus_requests;
    w.simulate_mouse_down(centre(*first), gui::MouseButton::Right);
    w.simulate_mouse_up(centre(*first), gui::MouseButton::Right);
    w.run_until_parked();
    EXPECT_NE(w.element_tree().find("Copy all text"), std::string::npos);
    EXPECT_EQ(wb().tabs[0].pane_group->active_pane(), 1u);
    EXPECT_GT(terminals[0]->focus_requests, before) << "the pane took the keys before the menu did";
    EXPECT_FALSE(terminals[1]->focused(w.window()));
}

// The width is worked out in screen pixels and divided by the scale for storing, so the same
// setting fits each zoom. The limits of 220 and 360 apply to the stored value.
TEST_F(SidebarTest, TheSidebarDividerStopsAtItsLimitsAndStoresAnUnscaledWidth) {
    struct Case {
        float pointer;
        float window;
        float scale;
        float setting;
    };
    // A pointer at 100 is raised to 220 and one at 900 lowered to 360. At scale 1.5 a pointer at
    // 450 stores 450 / 1.5 = 300, and one at 300 would store 200 and is raised to 220. In the 900
    // px window the room left caps 500 at 443, stored as about 295.33.
    for (const auto& c : std::vector<Case>{
             {100, 1100, 1, 220},
             {300, 1100, 1, 300},
             {900, 1100, 1, 360},
             {500, 800, 1, 360},  // the cap leaves the panes their room only down to the minimum
             {500, 560, 1, 220},
             {300, 1100, 1.5, 220},  // 330 px is the minimum at this zoom
             {450, 1100, 1.5, 300},
             {900, 1100, 1.5, 360},
             {500, 900, 1.5, 443 / 1.5f},  // 900 - 1 - 330 - 126 = 443 px, stored unscaled
         })
        EXPECT_FLOAT_EQ(dragged_sidebar_width(c.pointer, 0, c.window, c.scale), c.setting)
            << c.pointer << " in " << c.window << " at " << c.scale;
}

}  // namespace
}  // namespace zephrin::app
