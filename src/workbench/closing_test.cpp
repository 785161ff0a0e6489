/*
 * Exercises closing on the window model alone, without drawing: the decision whether to ask, the
 * words of the question, and what is left of tabs, workspaces and history afterwards. Targets are
 * written as kind, conversion, id and pane, where the id is a tab's or a workspace's depending on
 * the kind. The fixture supplies the model `wb` and `add`, which puts a pane group in a new tab
 * and returns the tab's id.
 */
#include "workbench/closing.h"

#include <gtest/gtest.h>

#include "workbench/test_support/fixture.h"
#include "workbench/workbench.h"

namespace zephrin::workbench {
namespace {

using namespace testing;

struct ClosingTest : ::testing::Test, WindowFixture {};

// One document pane with id 1 whose draft differs from its saved text, which makes it count as
// modified.
std::unique_ptr<PaneGroup> unsaved_document_group() {
    return std::make_unique<PaneGroup>(PaneGroupState{
        "/w/one",
        layout::fresh_layout(),
        {{1, DocumentState{"/w/one", Path("/w/one/a.txt"),
                           DocumentDraft{make_draft_text("edited"), make_draft_text("saved")}}}},
        {}});
}

TEST_F(ClosingTest, BusyPanesAndWorkspacesAskFirst) {
    struct Case {
        const char* why;
        std::function<void(Workbench&, uint32_t)> setup;
        CloseKind kind;
        CloseDecision expected;
    };
    std::vector<Case> cases = {
        {"an idle tab closes at once", [](Workbench&, uint32_t) {}, CloseKind::Tab,
         CloseDecision::CloseNow},
        {"an idle workspace still asks", [](Workbench&, uint32_t) {}, CloseKind::Workspace,
         CloseDecision::Ask},
        {"a working chat asks",
         [](Workbench& w, uint32_t t) { w.tab(t)->pane_group->item(1)->set_chat_working(true); },
         CloseKind::Tab, CloseDecision::Ask},
        {"a terminal running a program asks",
         [](Workbench& w, uint32_t t) {
             w.tab(t)->pane_group->item(1)->set_terminal_running(true);
         },
         CloseKind::Window, CloseDecision::Ask},
        {"a save in progress defers the close",
         [](Workbench& w, uint32_t t) { w.tab(t)->pane_group->item(1)->set_document_saving(true); },
         CloseKind::Tab, CloseDecision::Nothing},
    };
    for (const auto& c : cases) {
        // A new model for each case, so a busy flag set by one can't affect another. The window
        // case would otherwise see the panes of earlier cases as well.
        WindowFixture f;
        uint32_t t = f.add(chat_group("s"));
        c.setup(f.wb, t);
        // Workspace targets need a workspace id and tab targets a tab id; the window case ignores
        // the value.
        uint32_t id = c.kind == CloseKind::Workspace ? 1 : t;
        EXPECT_EQ(f.wb.request_close({c.kind, kClosePane, id, 1}, false), c.expected) << c.why;
    }
    // This tab is idle and would close at once, so the result can only come from the pending
    // confirmation.
    uint32_t t = add(files_group());
    EXPECT_EQ(wb.request_close({CloseKind::Tab, kClosePane, t, 1}, true), CloseDecision::Nothing)
        << "a pending confirmation is never replaced";
}

TEST_F(ClosingTest, TheConfirmationSaysWhatWillBeLost) {
    uint32_t clean = add(files_group());
    // The second pane gives the clean tab a pane that isn't its last, so the question is about the
    // pane and not the tab.
    wb.tab(clean)->pane_group->split(layout::PaneSide::Right, FilesState{"/w/one"});
    uint32_t dirty = add(unsaved_document_group());
    struct Case {
        CloseTarget target;
        const char* title;
        const char* confirm;
        bool discard;
    };
    // The clean and the unsaved tab share the model, so these cases also check that each target
    // looks only at its own panes. Workspace 9 and tab 99 don't exist.
    std::vector<Case> cases = {
        {{CloseKind::Pane, kClosePane, clean, 2}, "Close pane?", "Close", false},
        {{CloseKind::Pane, settings::NewPaneKind::Terminal, clean, 2},
         "Convert pane?",
         "Convert",
         false},
        {{CloseKind::Tab, kClosePane, clean, 0}, "Close tab?", "Close", false},
        {{CloseKind::Tab, kClosePane, dirty, 0}, "Save changes before closing?", "Save", true},
        {{CloseKind::Pane, settings::NewPaneKind::Browser, dirty, 1},
         "Save changes before converting?",
         "Save",
         true},
        {{CloseKind::Workspace, kClosePane, 1, 0}, "Close \"one\"?", "Close", false},
        {{CloseKind::Workspace, kClosePane, 9, 0}, "Close workspace?", "Close", false},
        // A pane of a tab that is gone counts as one of several.
        {{CloseKind::Pane, kClosePane, 99, 1}, "Close pane?", "Close", false},
    };
    for (const auto& c : cases) {
        auto got = wb.confirmation(c.target);
        EXPECT_EQ(got.title, c.title);
        EXPECT_EQ(got.confirm, c.confirm) << c.title;
        EXPECT_EQ(got.offers_discard, c.discard) << c.title;
    }
    // The window covers both tabs, so the one unsaved document decides the title.
    EXPECT_EQ(wb.confirmation({CloseKind::Window, kClosePane, 0, 0}).title,
              "Save changes before closing?");
    // The same document only adds this line for a workspace, whose button stays "Close" in the
    // table above.
    EXPECT_EQ(wb.confirmation({CloseKind::Workspace, kClosePane, 1, 0}).detail,
              "Unsaved changes will be saved.");
}

TEST_F(ClosingTest, AClosedPaneCanBeReopenedInPlaceAndTheLastPaneClosesTheTab) {
    uint32_t t = add(files_group());
    wb.tab(t)->pane_group->split(layout::PaneSide::Down, TerminalState{"/w/one", 13, {}});
    ASSERT_TRUE(wb.close_target({CloseKind::Pane, kClosePane, t, 2}));
    EXPECT_EQ(wb.tab(t)->pane_group->pane_count(), 1u);
    ASSERT_TRUE(std::holds_alternative<closed::Pane>(wb.closed_tabs.back()));
    EXPECT_EQ(wb.reopen_closed(), t);
    // Reading the root as a split throws if it is a single pane, so this also proves that the
    // reopened pane rejoined the layout.
    const auto& root = std::get<app_state::SplitNode>(wb.tab(t)->pane_group->layout().root->node);
    EXPECT_EQ(root.axis, layout::Axis::Horizontal) << "back below, where it was";
    // Pane 2 can be closed by the same id because reopening restored it. Pane 1 is then the only
    // one left, and closing it removes the tab.
    ASSERT_TRUE(wb.close_target({CloseKind::Pane, kClosePane, t, 2}));
    ASSERT_TRUE(wb.close_target({CloseKind::Pane, kClosePane, t, 1}));
    EXPECT_FALSE(wb.tab(t));
}

// The chat has no session and no typed text, so `close_target` records no entry for it.
TEST_F(ClosingTest, ANewChatPaneLeavesNothingToReopen) {
    uint32_t t = add(files_group());
    wb.tab(t)->pane_group->split(layout::PaneSide::Right, make_chat_state(std::nullopt));
    wb.close_target({CloseKind::Pane, kClosePane, t, 2});
    EXPECT_TRUE(wb.closed_tabs.empty());
}

// Closes tabs in different ways before the workspace goes, so the history holds entries that have
// to be cleared. The tab in workspace 2 must come through untouched.
TEST_F(ClosingTest, ClosingAWorkspaceForgetsItsTabsAndChats) {
    uint32_t keep = add(files_group(), 2);
    uint32_t bar = add(files_group(), 1);
    uint32_t doc = add(document_group(), 1);
    uint32_t chat = add(chat_group("s1"), 1);
    wb.update_chat_homes();
    wb.close_tab_in_bar(bar);
    wb.remove_tab(doc);
    wb.remove_tab(chat);
    wb.activate_tab(keep);
    // Makes the workspace to be closed the active one, so closing it has to choose another
    // workspace and tab.
    wb.activate_workspace(1);
    ASSERT_TRUE(wb.close_workspace(1));
    EXPECT_FALSE(wb.workspace(1));
    EXPECT_TRUE(wb.closed_chats.empty());
    for (const auto& e : wb.closed_tabs)
        EXPECT_TRUE(std::holds_alternative<closed::Chat>(e)) << "only Chat entries stay";
    for (const auto& h : wb.chat_homes)
        EXPECT_FALSE(h.workspace);
    // Workspace 1 was at index 0, and after the erase workspace 2 stands there.
    EXPECT_EQ(wb.active_workspace, 2u) << "the neighbour takes the closed one's place";
    EXPECT_EQ(wb.active_tab, keep);
}

// Workspace 1 is closed last, so the replacement takes its folder and is named after it. Ids 1 and
// 2 are used up and not given out again, so the new one is 3.
TEST_F(ClosingTest, TheLastWorkspaceIsReplacedByOneForItsFolder) {
    wb.close_workspace(2);
    wb.close_workspace(1);
    ASSERT_EQ(wb.workspaces.size(), 1u);
    EXPECT_EQ(wb.workspaces[0].directory, Path("/w/one"));
    EXPECT_EQ(wb.workspaces[0].name, "one");
    EXPECT_EQ(wb.workspaces[0].id, 3u);
    EXPECT_EQ(wb.active_workspace, 3u);
    // No tab is left to activate, and 0 stands for none.
    EXPECT_EQ(wb.active_tab, 0u);
}

}  // namespace
}  // namespace zephrin::workbench
