// What the window does with the tab chrome's events: the filter's Enter, closing from the menu,
// renaming a workspace, activation over the palette, and what follows the tabs' layout setting.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "app/app_window.h"
#include "app/test_support/app_window_fixture.h"
#include "app/test_support/record_only_view.h"
#include "app_state/test_support/sample_session.h"
#include "base/testing/env.h"
#include "common/folders.h"
#include "components/input/input_state.h"
#include "gui/element/div.h"
#include "pane_group/pane_content.h"
#include "settings/settings_global.h"
#include "zoom/zoom.h"

namespace zephrin::app {
namespace {

using testing::RecordOnlyView;
using testing::SettingsWindowTest;
using testing::SidebarTest;
namespace ev = tab_strip::event;

// Two workspaces: "App" with one tab and "Other" with a tab of two panes ("Files · alpha" and
// "Files · zeta") whose first pane is the active one.
app_state::SessionState two_workspace_session() {
    app_state::SessionState s = app_state::testing::minimal_session();
    app_state::Workspace other;
    other.id = 2;
    other.name = "Other";
    other.directory = "/tmp/other";
    s.workspaces.push_back(other);
    app_state::TabState split =
        app_state::testing::tab_in(2, app_state::FilesState{"/tmp/other/alpha"});
    auto& g = split.pane_group;
    g.directory = "/tmp/other";
    g.panes.emplace_back(2, app_state::FilesState{"/tmp/other/zeta"});
    g.layout.root = app_state::LayoutNode{app_state::SplitNode{
        3, app_state::Axis::Vertical, 0.5f, app_state::LayoutNode{app_state::PaneNode{1}},
        app_state::LayoutNode{app_state::PaneNode{2}}}};
    g.layout.next_id = 4;
    s.tabs.push_back(split);
    return s;
}

struct TabEventsTest : SidebarTest {
    void send(gui::TestWindow& w, tab_strip::TabStripEvent e) {
        cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
            a.parts().strip.handle(e);
            c.notify();
        });
        w.run_until_parked();
    }
    std::string filter_text() {
        const auto& input = cx.read(*entity).parts().chrome.state().filter_input;
        return input ? cx.read(*input).text_string() : std::string();
    }
    void type_filter(gui::TestWindow& w, const char* text) {
        auto filter = w.element_bounds("div#tab-filter");
        ASSERT_TRUE(filter);
        w.simulate_click(testing::centre(*filter));
        w.simulate_input(text);
        w.run_until_parked();
    }
};

TEST_F(TabEventsTest, EnterInTheFilterFocusesThePaneWhoseTitleMatchedAndEmptiesTheFilter) {
    auto w = open(two_workspace_session());
    send(w, ev::SelectWorkspace{2});
    uint32_t split = wb().tabs[1].id;
    ASSERT_EQ(wb().active_tab, split);
    ASSERT_EQ(wb().tab(split)->pane_group->active_pane(), 1u);
    type_filter(w, "ZETA");
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_EQ(wb().active_tab, split);
    EXPECT_EQ(wb().tab(split)->pane_group->active_pane(), 2u);
    EXPECT_EQ(filter_text(), "");
}

// Escape in the filter empties it and gives the keyboard back to the window's content.
TEST_F(TabEventsTest, EscapeInTheFilterClearsItAndLeavesTheFilter) {
    auto w = open(two_workspace_session());
    type_filter(w, "ZETA");
    const auto& input = cx.read(*entity).parts().chrome.state().filter_input;
    ASSERT_TRUE(input);
    ASSERT_TRUE(cx.read(*input).is_focused(w.window()));
    w.simulate_keystroke("escape");
    w.run_until_parked();
    EXPECT_EQ(filter_text(), "");
    EXPECT_FALSE(cx.read(*input).is_focused(w.window()));
}

// The tab menu's "Move to Inactive" suspends the tab; the window goes on with another one.
TEST_F(TabEventsTest, MovingATabToInactiveSuspendsItAndShowsAnother) {
    auto w = open(two_workspace_session());
    send(w, ev::SelectWorkspace{2});
    const uint32_t split = wb().tabs[1].id;
    ASSERT_EQ(wb().active_tab, split);
    send(w, ev::MoveToInactive{split});
    ASSERT_NE(wb().tab(split), nullptr);
    EXPECT_TRUE(wb().tab(split)->stale);
    EXPECT_NE(wb().active_tab, split);
}

// "Move to Inactive" takes one pane of several into an inactive tab of its own; the only pane of a
// tab takes the tab itself along instead of leaving it empty.
TEST_F(TabEventsTest, MovingTheOnlyPaneToInactiveSuspendsItsTab) {
    auto w = open(two_workspace_session());
    send(w, ev::SelectWorkspace{2});
    uint32_t split = wb().tabs[1].id;
    auto move = [&](uint32_t tab, uint32_t pane) {
        cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
            a.parts().panes.run_action(tab, pane, pane_group::PaneAction::MoveToInactive, 0);
            c.notify();
        });
        w.run_until_parked();
    };
    move(split, 2);
    ASSERT_EQ(wb().tabs.size(), 3u);
    EXPECT_EQ(wb().tab(split)->pane_group->pane_count(), 1u);
    EXPECT_EQ(wb().active_tab, split);
    uint32_t moved = 0;
    for (const auto& t : wb().tabs)
        if (t.id != split && t.workspace == std::optional<uint32_t>(2))
            moved = t.id;
    ASSERT_NE(moved, 0u);
    EXPECT_TRUE(wb().tab(moved)->stale);
    EXPECT_EQ(wb().tab(moved)->pane_group->pane_count(), 1u);

    move(split, 1);
    EXPECT_EQ(wb().tabs.size(), 3u);
    ASSERT_NE(wb().tab(split), nullptr);
    EXPECT_EQ(wb().tab(split)->pane_group->pane_count(), 1u);
    EXPECT_TRUE(wb().tab(split)->stale);
    EXPECT_NE(wb().active_tab, split);
}

// A drop moves the dragged tab only while it still holds the pane group it had when the drag
// began; a move that no drag made (group 0) is not checked.
TEST_F(TabEventsTest, ADropMovesItsTabOnlyWhileTheTabKeepsItsPaneGroup) {
    struct Case {
        const char* name;
        bool same_group;
        bool dragged;
        bool moves;
    };
    const Case cases[] = {
        {"the group of the drag", true, true, true},
        {"a group replaced since", false, true, false},
        {"no drag", false, false, true},
    };
    for (const Case& c : cases) {
        auto w = three_tabs();
        const std::vector<uint32_t> ids = order();
        const uint64_t uid = wb().tab(ids[0])->pane_group->uid();
        uint64_t group = c.dragged ? (c.same_group ? uid : ~uid) : 0;
        send(w, ev::MoveTab{tab_strip::MoveMode::BesideTab, true, ids[2], ids[0], group});
        const std::vector<uint32_t> moved{ids[1], ids[2], ids[0]};
        EXPECT_EQ(order(), c.moves ? moved : ids) << c.name;
    }
}

TEST_F(TabEventsTest, SwitchingWorkspaceEmptiesTheFilterWhicheverWayItIsAsked) {
    auto w = open(two_workspace_session());
    type_filter(w, "files");
    w.simulate_keystroke("ctrl-alt-2");
    w.run_until_parked();
    EXPECT_EQ(wb().active_workspace, 2u);
    EXPECT_EQ(filter_text(), "");
}

TEST_F(TabEventsTest, ATabOrAPageTakesThePalettesPlace) {
    zoom::Zoom::install(cx.app());
    auto w = three_tabs();
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        a.parts().modal.open_palette(modal::PaletteMode::Commands, w.window());
        c.notify();
    });
    w.run_until_parked();
    ASSERT_TRUE(std::holds_alternative<modal::Palette>(cx.read(*entity).modal()));
    send(w, ev::ActivateTab{wb().tabs[2].id});
    EXPECT_EQ(wb().active_tab, wb().tabs[2].id);
    EXPECT_TRUE(std::holds_alternative<modal::None>(cx.read(*entity).modal()));

    // So does a page of the window.
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        a.parts().modal.open_palette(modal::PaletteMode::Files, w.window());
        c.notify();
    });
    w.run_until_parked();
    send(w, ev::ShowPage{false});
    EXPECT_EQ(wb().page, workbench::Page::Home);
    EXPECT_EQ(wb().active_tab, 0u);
    EXPECT_TRUE(std::holds_alternative<modal::None>(cx.read(*entity).modal()));
}

// The new-tab menu of another workspace switches to it first and still answers its keys.
TEST_F(TabEventsTest, TheNewTabMenuOfAnotherWorkspaceKeepsTheKeys) {
    // The other workspace's tab is a chat, whose composer takes the keys when it is shown.
    app_state::SessionState s = two_workspace_session();
    s.tabs[1] = app_state::testing::tab_in(
        2, app_state::testing::make_chat(app_state::Harness::Codex, "/tmp/other"));
    auto w = open(s);
    ASSERT_EQ(wb().active_workspace, 1u);
    size_t before = wb().tabs.size();
    send(w, ev::NewTabInWorkspace{{300, 200}, 2});
    EXPECT_EQ(wb().active_workspace, 2u);
    w.simulate_keystroke("2");
    w.run_until_parked();
    ASSERT_EQ(wb().tabs.size(), before + 1);
    const auto* made = wb().tab(wb().active_tab);
    ASSERT_TRUE(made && made->pane_group);
    EXPECT_EQ(made->workspace, std::optional<uint32_t>(2));
    EXPECT_EQ(made->pane_group->item(made->pane_group->active_pane())->kind(),
              app_state::PaneKind::Terminal);
}

// The trash on a chat tab's row: the tab closes and leaves no closed chat behind.
TEST_F(TabEventsTest, TrashingAChatTabLeavesNothingToReopenFromTheSidebar) {
    app_state::SessionState s = app_state::testing::minimal_session();
    s.tabs.push_back(app_state::testing::tab_in(
        1, app_state::testing::make_chat(app_state::Harness::Codex, "/tmp/app", "session-1")));
    auto w = open(s);
    ASSERT_EQ(wb().tabs.size(), 2u);
    uint32_t id = wb().tabs[1].id;
    send(w, ev::DeleteTab{id});
    EXPECT_FALSE(wb().tab(id));
    EXPECT_TRUE(wb().closed_chats.empty());
}

TEST(FileUrl, AbsolutePathsArePercentEncodedAndRelativeOnesHaveNone) {
    EXPECT_EQ(common::file_url("/srv/site/index.html"), "file:///srv/site/index.html");
    EXPECT_EQ(common::file_url("/srv/my site/#1?.html"), "file:///srv/my%20site/%231%3F.html");
    EXPECT_EQ(common::file_url("/srv/caf\xC3\xA9/100%.htm"), "file:///srv/caf%C3%A9/100%25.htm");
    EXPECT_EQ(common::file_url("site/index.html"), std::nullopt);
}

// The tab menu offers the browser for a web page document, by its extension in any case, and
// choosing it opens one.
TEST_F(TabEventsTest, TheTabMenuOpensHtmlDocumentsInTheBrowser) {
    struct Case {
        const char* path;
        bool offered;
    };
    const Case cases[] = {
        {"/tmp/app/Index.HTML", true},
        {"/tmp/app/page.xht", true},
        {"/tmp/app/notes.md", false},
    };
    for (const auto& c : cases) {
        app_state::SessionState s = app_state::testing::minimal_session();
        s.tabs[0] = app_state::testing::tab_in(1, app_state::DocumentState{"/tmp/app", c.path, {}});
        auto w = open(s);
        uint32_t id = wb().tabs[0].id;
        auto row = w.element_bounds("div#tab#" + std::to_string(id));
        ASSERT_TRUE(row) << c.path;
        w.simulate_mouse_down(testing::centre(*row), gui::MouseButton::Right);
        w.simulate_mouse_up(testing::centre(*row), gui::MouseButton::Right);
        w.run_until_parked();
        EXPECT_EQ(w.element_tree().find("Open in Browser") != std::string::npos, c.offered)
            << c.path;
        if (auto entry = w.element_bounds("text \"Open in Browser\"")) {
            const size_t tabs = wb().tabs.size();
            w.simulate_click(testing::centre(*entry));
            w.run_until_parked();
            EXPECT_EQ(wb().tabs.size(), tabs + 1) << "choosing it opens a browser tab: " << c.path;
        }
        w.simulate_keystroke("escape");
        w.run_until_parked();
        entity.reset();
    }
}

// The shown tab's panes take its workspace's colour for their marks, else the default blue.
TEST_F(TabEventsTest, ThePanesOfTheShownTabTakeTheColourOfItsWorkspace) {
    app_state::SessionState s = two_workspace_session();
    s.workspaces[1].color = 0x00D3CE;
    s.tabs.push_back(app_state::testing::tab_in(std::nullopt, app_state::FilesState{"/tmp"}));
    auto w = open(s);
    struct Case {
        size_t tab;
        uint32_t accent;
    };
    for (const Case& c : {Case{1, 0x00D3CE}, Case{2, 0x7DB7F5}, Case{0, 0x7DB7F5}}) {
        uint32_t id = wb().tabs[c.tab].id;
        send(w, ev::ActivateTab{id});
        EXPECT_EQ(wb().tab(id)->pane_group->accent, c.accent) << c.tab;
    }
}

// With the tab bar, nothing asks the sidebar's list to scroll, "Close Tab" only hides the tab from
// the bar, and renaming a workspace brings the sidebar, whose header holds the name.
struct BarEventsTest : SettingsWindowTest {
    void send(gui::TestWindow& w, tab_strip::TabStripEvent e) {
        cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
            a.parts().strip.handle(e);
            c.notify();
        });
        w.run_until_parked();
    }
};

TEST_F(BarEventsTest, TheTabMenusCloseOnlyHidesTheTabFromTheBar) {
    auto w = three_tabs();
    uint32_t id = wb().tabs[1].id;
    send(w, ev::Close{workbench::CloseKind::Tab, id});
    ASSERT_TRUE(wb().tab(id));
    EXPECT_TRUE(wb().tab(id)->bar_closed);
}

TEST_F(BarEventsTest, ActivatingPinningAndRenamingLeaveTheSidebarsScrollAlone) {
    auto w = three_tabs();
    uint32_t id = wb().tabs[2].id;
    send(w, ev::ActivateTab{id});
    send(w, ev::SetPinned{id, true});
    send(w, ev::RenameTab{id});
    EXPECT_FALSE(cx.read(*entity).parts().chrome.state().reveal_tab);
}

// Puts a stand-in terminal into pane 1 of `tab`, then lets `also` change the window and the tab
// in the same update; the stand-in, for sending the pane's signals.
std::shared_ptr<RecordOnlyView> put_terminal_stand_in(
    gui::TestAppContext& cx, const gui::Entity<AppWindow>& entity, uint32_t tab,
    const std::function<void(AppWindow&, workbench::Tab&)>& also) {
    auto view =
        std::make_shared<RecordOnlyView>(app_state::TerminalState{"/tmp/app", 13, std::nullopt});
    cx.update(entity, [&](AppWindow& x, gui::Context<AppWindow>& cc) {
        workbench::Tab* t = x.workbench().tab(tab);
        t->pane_group->set_pane_item(1, pane_group::PaneItem(view->saved_state(), view));
        also(x, *t);
        cc.notify();
    });
    return view;
}

// Showing a dormant tab brings back the terminals it archived, and that revives it; a dormant tab
// with nothing archived stays dormant until it is selected.
TEST_F(TabEventsTest, ShowingADormantTabBringsBackItsArchivedTerminals) {
    int made = 0;
    pane_group::register_pane_content(
        cx.app(), app_state::PaneKind::Terminal,
        {nullptr, [&made](const app_state::PaneItemState& state, gui::Window&, gui::App&) {
             ++made;
             return std::make_shared<RecordOnlyView>(state);
         }});
    app_state::SessionState s = app_state::testing::minimal_session();
    s.tabs.push_back(app_state::testing::tab_in(1, app_state::TerminalState{"/tmp/app", 13, 7}));
    s.tabs.push_back(app_state::testing::tab_in(1, app_state::FilesState{"/tmp/app/beta"}));
    s.tabs[1].stale = true;
    s.tabs[2].stale = true;
    auto w = open(s);
    const uint32_t archived = wb().tabs[1].id;
    const uint32_t plain = wb().tabs[2].id;
    ASSERT_EQ(made, 0) << "a tab not shown keeps its terminals in the archive";

    send(w, ev::ActivateTab{archived});
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(wb().tab(archived)->pane_group->item(1)->live());
    EXPECT_FALSE(wb().tab(archived)->stale);

    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        a.activate_tab(plain);
        c.notify();
    });
    w.run_until_parked();
    EXPECT_TRUE(wb().tab(plain)->stale);
    EXPECT_EQ(made, 1);
}

// A tab whose agent starts working moves to the top of the sidebar: below the pinned tabs, or to
// the very top when pinned itself. The tab bar keeps its order.
TEST_F(TabEventsTest, ATabWhoseAgentStartsMovesToTheTopOfTheSidebar) {
    app_state::SessionState s = three_tab_session();
    s.tabs.push_back(app_state::testing::tab_in(1, app_state::FilesState{"/tmp/app/delta"}));
    s.tabs[0].pinned = true;
    s.tabs[1].pinned = true;
    auto w = open(s);
    const std::vector<uint32_t> abcd = order();
    const uint32_t a = abcd[0], b = abcd[1], c = abcd[2], d = abcd[3];
    // The pane's view reports through the window's signal sink, as a terminal's agent does.
    auto starts = [&](uint32_t tab) {
        auto view = std::make_shared<RecordOnlyView>(
            app_state::TerminalState{"/tmp/app", 13, std::nullopt});
        cx.update(*entity, [&](AppWindow& x, gui::Context<AppWindow>& cc) {
            auto* group = x.workbench().tab(tab)->pane_group.get();
            group->set_pane_item(1, pane_group::PaneItem(view->saved_state(), view));
            cc.notify();
        });
        pane_group::send_pane_signal(
            cx.app(), *view,
            pane_group::pane_signal::AgentWorking{true, app_state::Harness::Claude, false});
        w.run_until_parked();
    };
    starts(d);
    EXPECT_EQ(order(), (std::vector<uint32_t>{a, b, d, c}));
    starts(b);
    EXPECT_EQ(order(), (std::vector<uint32_t>{b, a, d, c}));
    EXPECT_FALSE(wb().tab(b)->stale);

    settings::update_settings(cx.app(), [](settings::Config& cfg) { cfg.vertical_tabs = false; });
    w.run_until_parked();
    starts(c);
    EXPECT_EQ(order(), (std::vector<uint32_t>{b, a, d, c}));
}

// A tab whose agent starts working is in use: a preview tab becomes a regular one.
TEST_F(TabEventsTest, ATabWhoseAgentStartsIsAPreviewNoLonger) {
    auto w = open(three_tab_session());
    const uint32_t tab = order()[1];
    auto view =
        std::make_shared<RecordOnlyView>(app_state::TerminalState{"/tmp/app", 13, std::nullopt});
    cx.update(*entity, [&](AppWindow& x, gui::Context<AppWindow>& cc) {
        workbench::Tab* t = x.workbench().tab(tab);
        t->pane_group->set_pane_item(1, pane_group::PaneItem(view->saved_state(), view));
        t->preview = true;
        cc.notify();
    });
    w.run_until_parked();
    ASSERT_TRUE(wb().tab(tab)->preview);
    pane_group::send_pane_signal(
        cx.app(), *view,
        pane_group::pane_signal::AgentWorking{true, app_state::Harness::Claude, false});
    w.run_until_parked();
    EXPECT_FALSE(wb().tab(tab)->preview);
}

// An agent's title names the tab it works in: the first pane to title it keeps it until it
// withdraws it, and a title the user gave is never replaced.
TEST_F(TabEventsTest, AgentTitlesNameTheTabUnlessTheUserOrAnotherPaneDid) {
    auto w = open(two_workspace_session());
    const uint32_t split = wb().tabs[1].id;
    std::map<uint32_t, std::shared_ptr<RecordOnlyView>> views;
    cx.update(*entity, [&](AppWindow& x, gui::Context<AppWindow>& cc) {
        auto* group = x.workbench().tab(split)->pane_group.get();
        for (uint32_t pane : {1u, 2u}) {
            views[pane] = std::make_shared<RecordOnlyView>(
                app_state::TerminalState{"/tmp/other", 13, std::nullopt});
            group->set_pane_item(pane,
                                 pane_group::PaneItem(views[pane]->saved_state(), views[pane]));
        }
        cc.notify();
    });
    auto titles = [&](uint32_t pane, std::optional<std::string> title) {
        pane_group::send_pane_signal(cx.app(), *views[pane],
                                     pane_group::pane_signal::AgentTitle{std::move(title)});
        w.run_until_parked();
    };
    using app_state::AgentTitle;
    using app_state::ManualTitle;
    using Title = std::optional<app_state::TabTitle>;
    struct Step {
        uint32_t pane;
        std::optional<std::string> title;
        Title expected;
    };
    const std::vector<Step> steps = {
        {1, "Fix the build", AgentTitle{1, "Fix the build"}},
        {2, "Write docs", AgentTitle{1, "Fix the build"}},
        {1, "Fix the tests", AgentTitle{1, "Fix the tests"}},
        {2, std::nullopt, AgentTitle{1, "Fix the tests"}},
        {1, std::nullopt, std::nullopt},
        {2, "Write docs", AgentTitle{2, "Write docs"}},
    };
    for (const Step& step : steps) {
        titles(step.pane, step.title);
        EXPECT_EQ(wb().tab(split)->title, step.expected)
            << step.pane << " " << step.title.value_or("(none)");
    }
    EXPECT_EQ(wb().display_title(*wb().tab(split)), "Write docs");

    cx.update(*entity, [&](AppWindow& x, gui::Context<AppWindow>&) {
        x.workbench().tab(split)->title = ManualTitle{"Mine"};
    });
    titles(2, "Write more docs");
    titles(2, std::nullopt);
    EXPECT_EQ(wb().tab(split)->title, Title(ManualTitle{"Mine"}));
}

// A sent prompt wakes its tab and is kept as one line of at most 300 characters, six at most.
TEST_F(TabEventsTest, APromptSentWakesItsTabAndIsKeptAsOneShortLine) {
    auto w = open(two_workspace_session());
    const uint32_t tab = wb().tabs[0].id;
    auto view = put_terminal_stand_in(cx, *entity, tab, [](AppWindow&, workbench::Tab& t) {
        t.stale = true;
        t.preview = true;
    });
    auto sends = [&](std::string text) {
        pane_group::send_pane_signal(cx.app(), *view,
                                     pane_group::pane_signal::Sent{std::move(text)});
        w.run_until_parked();
    };
    auto last = [&] { return wb().sent.empty() ? std::string("(none)") : wb().sent.back().text; };

    sends(" \n\t  \n");
    EXPECT_TRUE(wb().sent.empty()) << "a prompt of only spaces and line breaks adds nothing";
    EXPECT_FALSE(wb().tab(tab)->stale);
    EXPECT_FALSE(wb().tab(tab)->preview);

    // Words of six two-byte characters: 43 of them and their 42 spaces make 300 characters.
    const std::string word = "\u00e9t\u00e9\u00e9t\u00e9";
    std::string words;
    for (int i = 0; i < 200; ++i)
        words += word + " \n ";
    sends(words);
    std::string expected = word;
    for (int i = 1; i < 43; ++i)
        expected += " " + word;
    EXPECT_EQ(last(), expected) << "300 characters, not bytes";

    for (int i = 1; i <= 7; ++i)
        sends("  prompt\n" + std::to_string(i));
    ASSERT_EQ(wb().sent.size(), 6u);
    EXPECT_EQ(wb().sent.front().text, "prompt 2");
    EXPECT_EQ(last(), "prompt 7");
    EXPECT_EQ(wb().sent.back().tab, tab);
}

// Work in a pane marks its tab used; only a dormant tab coming back is saved, and it leaves
// preview.
TEST_F(TabEventsTest, WorkInAPaneMarksItsTabUsedAndWakesADormantOne) {
    auto w = open(two_workspace_session());
    const uint32_t tab = wb().tabs[0].id;
    auto view = put_terminal_stand_in(cx, *entity, tab,
                                      [](AppWindow&, workbench::Tab& t) { t.preview = true; });
    w.run_until_parked();
    struct Case {
        bool stale;
        bool preview_after;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        cx.update(*entity, [&](AppWindow& x, gui::Context<AppWindow>&) {
            workbench::Tab* t = x.workbench().tab(tab);
            t->stale = c.stale;
            t->left = app_state::WallTime{1, 0};
        });
        pane_group::send_pane_signal(cx.app(), *view, pane_group::pane_signal::Activity{});
        w.run_until_parked();
        EXPECT_FALSE(wb().tab(tab)->stale) << c.stale;
        EXPECT_FALSE(wb().tab(tab)->left == (app_state::WallTime{1, 0})) << c.stale;
        EXPECT_EQ(wb().tab(tab)->preview, c.preview_after) << c.stale;
    }
}

// A file a pane asks for opens once its path is resolved, in a tab of its own or where it is open
// already; a background tab, a path that is not there and a request overtaken by another open
// nothing.
TEST_F(TabEventsTest, AFileAPaneAsksForOpensAtItsResolvedPath) {
    zephrin::testing::TempDir dir{"open-from-pane"};
    std::filesystem::create_directories(dir.path() / "sub");
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        std::ofstream(dir.path() / name) << name;
    const auto root = std::filesystem::canonical(dir.path());
    auto w = open(two_workspace_session());
    const uint32_t chat = wb().tabs[0].id;
    auto view = put_terminal_stand_in(cx, *entity, chat,
                                      [&](AppWindow& x, workbench::Tab&) { x.activate_tab(chat); });
    auto asks = [&](std::string path) {
        pane_group::send_pane_signal(cx.app(), *view,
                                     pane_group::pane_signal::OpenFile{std::move(path), false});
    };
    auto show_chat = [&] {
        cx.update(*entity, [&](AppWindow& x, gui::Context<AppWindow>& cc) {
            x.activate_tab(chat);
            cc.notify();
        });
        w.run_until_parked();
    };
    const size_t tabs = wb().tabs.size();

    asks((dir.path() / "sub" / ".." / "a.txt").string());
    w.run_until_parked();
    ASSERT_EQ(wb().tabs.size(), tabs + 1);
    const uint32_t opened = wb().active_tab;
    EXPECT_EQ(active_pane_path(*wb().tab(opened)), root / "a.txt");

    asks((dir.path() / "a.txt").string());
    w.run_until_parked();
    EXPECT_EQ(wb().tabs.size(), tabs + 1) << "the chat's tab no longer shows";

    show_chat();
    asks((dir.path() / "a.txt").string());
    w.run_until_parked();
    EXPECT_EQ(wb().tabs.size(), tabs + 1);
    EXPECT_EQ(wb().active_tab, opened) << "the open document comes to the front";

    show_chat();
    asks((dir.path() / "missing.txt").string());
    w.run_until_parked();
    EXPECT_EQ(wb().tabs.size(), tabs + 1);
    EXPECT_EQ(wb().active_tab, chat);

    asks((dir.path() / "b.txt").string());
    asks((dir.path() / "c.txt").string());
    w.run_until_parked();
    ASSERT_EQ(wb().tabs.size(), tabs + 2);
    EXPECT_EQ(active_pane_path(*wb().tab(wb().active_tab)), root / "c.txt");
}

// Closing what is being renamed drops the edit: the tab shown next keeps its own title.
TEST_F(TabEventsTest, ClosingATabWhileItsTitleIsEditedDropsTheEdit) {
    auto w = three_tabs();
    uint32_t renamed = wb().active_tab;
    send(w, ev::RenameTab{renamed});
    ASSERT_TRUE(cx.read(*entity).parts().chrome.state().rename);
    w.simulate_input("Draft title");
    w.run_until_parked();
    send(w, ev::Close{workbench::CloseKind::Tab, renamed});
    EXPECT_FALSE(wb().tab(renamed));
    EXPECT_FALSE(cx.read(*entity).parts().chrome.state().rename);
    for (const auto& t : wb().tabs)
        EXPECT_FALSE(t.title) << t.id;

    // An edit of another tab's title is applied as the window moves on.
    uint32_t kept = wb().tabs[0].id;
    uint32_t closing = wb().tabs[1].id;
    send(w, ev::RenameTab{kept});
    w.simulate_input(" renamed");
    w.run_until_parked();
    send(w, ev::Close{workbench::CloseKind::Tab, closing});
    EXPECT_FALSE(cx.read(*entity).parts().chrome.state().rename);
    ASSERT_TRUE(wb().tab(kept)->title);
    EXPECT_EQ(wb().display_title(*wb().tab(kept)).find("renamed") != std::string::npos, true);
}

// A double click on a bar slot renames its tab, but wakes the dormant tab on show instead.
TEST_F(BarEventsTest, ADoubleClickWakesTheDormantTabOnShowAndRenamesAnother) {
    app_state::SessionState s = three_tab_session();
    s.tabs[1].stale = true;
    s.active = 1;
    auto w = open(s);
    auto double_click = [&](uint32_t id) {
        auto slot = w.element_bounds("div#tab-slot#" + std::to_string(id));
        ASSERT_TRUE(slot) << w.element_tree();
        w.simulate_mouse_down(testing::centre(*slot), gui::MouseButton::Left, 1);
        w.simulate_mouse_up(testing::centre(*slot), gui::MouseButton::Left, 1);
        w.simulate_mouse_down(testing::centre(*slot), gui::MouseButton::Left, 2);
        w.simulate_mouse_up(testing::centre(*slot), gui::MouseButton::Left, 2);
        w.run_until_parked();
    };
    uint32_t dormant = wb().active_tab;
    ASSERT_TRUE(wb().tab(dormant)->stale);
    double_click(dormant);
    EXPECT_FALSE(wb().tab(dormant)->stale);
    EXPECT_FALSE(cx.read(*entity).parts().chrome.state().rename);

    uint32_t other = wb().tabs[0].id == dormant ? wb().tabs[1].id : wb().tabs[0].id;
    double_click(other);
    const auto& rename = cx.read(*entity).parts().chrome.state().rename;
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->id, other);
}

TEST_F(BarEventsTest, RenamingAWorkspaceTurnsTheSidebarOnWithItsEditorOpen) {
    auto w = three_tabs();
    ASSERT_FALSE(settings::current_config(cx.app()).vertical_tabs);
    send(w, ev::RenameWorkspace{1});
    EXPECT_TRUE(settings::current_config(cx.app()).vertical_tabs);
    const auto& rename = cx.read(*entity).parts().chrome.state().rename;
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->target, tab_strip::RenameTarget::Workspace);
    EXPECT_EQ(rename->id, 1u);
}

}  // namespace
}  // namespace zephrin::app
