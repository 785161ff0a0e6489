/*
 * Checks that a window's state survives being saved and restored. Each test fills the fixture's
 * Workbench, takes a SessionState from it and inspects that state, a second Workbench restored
 * from it, or both. Some trips go through JSON text by way of through_json, others hand the state
 * over directly. Tabs have ids in a window but are named by their position in a saved state, so
 * many checks compare an index on one side with an id on the other.
 */
#include <gtest/gtest.h>

#include "workbench/test_support/fixture.h"
#include "workbench/workbench.h"

namespace zephrin::workbench {
namespace {

using namespace testing;

std::string json_of(const SessionState& s) {
    agent::AgentStores stores;
    std::string out;
    EXPECT_TRUE(s.write_json(stores, out).ok());
    return out;
}

// Writing and reading use separate AgentStores, so a value can come back only through the text and
// not through a store both sides share.
SessionState through_json(const SessionState& s) {
    auto tree = parse_session_text(json_of(s));
    EXPECT_TRUE(tree.ok());
    agent::AgentStores stores;
    auto read = SessionState::read_json(stores, *tree);
    EXPECT_TRUE(read.ok()) << read.error().to_string();
    return std::move(*read);
}

struct SnapshotTest : ::testing::Test, WindowFixture {};

TEST_F(SnapshotTest, WorkspacesTabsAndSplitsWithRatiosSurviveSaveAndLoad) {
    uint32_t a = add(files_group());
    auto& group = *wb.tab(a)->pane_group;
    group.split(layout::PaneSide::Right, TerminalState{"/w/one", 14, std::nullopt});
    group.split(layout::PaneSide::Down, make_chat_state("s1"));
    // The left side gets 700 of the 1008 wide area, and the ratio expected below is 0.7, which is
    // 700 / 1000 and not 700 / 1008 (about 0.694).
    layout::drag_divider(group.layout(), 2, {0, 0, 1008, 600}, {}, 700, 0);
    uint32_t b = add(document_group(), 2);
    wb.rename_tab(b, "Spec");
    // Pinning moves b in front of a, which is why the restored split tab is looked for at index 1
    // and the pinned one at index 0.
    wb.set_tab_pinned(b, true);
    wb.create_workspace("/w/three", 4, "Third", 0x123456);
    // Creating the third workspace made it active with no tab selected. Selecting a brings
    // workspace 1 back, as the check on active_workspace expects.
    wb.activate_tab(a);

    SessionState saved = wb.session_state({10, 20, 1200, 800, false, false});
    ASSERT_TRUE(saved.validate().ok()) << saved.validate().error().to_string();
    SessionState loaded = through_json(saved);
    ASSERT_TRUE(loaded.validate().ok());

    Workbench next(clock);
    next.restore(loaded);
    SessionState again = next.session_state({10, 20, 1200, 800, false, false});
    // Comparing the two texts covers every field that is written, while the checks after it make
    // sure that the content is also the one set up here.
    EXPECT_EQ(json_of(again), json_of(saved));

    ASSERT_EQ(next.workspaces.size(), 3u);
    EXPECT_EQ(next.workspaces[2].name, "Third");
    EXPECT_EQ(next.active_workspace, 1u);
    const Tab& restored = next.tabs[1];
    EXPECT_EQ(next.active_tab, restored.id);
    const auto& root = std::get<SplitNode>(restored.pane_group->layout().root->node);
    EXPECT_NEAR(root.ratio, 0.7f, 1e-6);
    EXPECT_EQ(restored.pane_group->pane_count(), 3u);
    EXPECT_TRUE(next.tabs[0].pinned);
}

// Each tab's own marks, the closed chats, the chat homes and the sent entries are saved as the
// window holds them and come back onto the restored tabs: what is read back is compared with what
// was set, not only with a second save.
TEST_F(SnapshotTest, EveryTabMarkAndTheWindowsListsComeBack) {
    uint32_t a = add(files_group());
    uint32_t b = add(document_group(), 2);
    uint32_t c = add(chat_group("s1"));
    // The marks are set once all tabs are added, because adding a tab activates it: that clears
    // bar_closed on the new tab and gives the live tab being left a fresh idle deadline.
    wb.tab(a)->stale = true;
    wb.tab(a)->idle_deadline = AwakeTime{900, 5};
    wb.tab(a)->left = WallTime{1'700'000'000, 7};
    wb.tab(b)->bar_closed = true;
    wb.add_sent({"hello", c, 1});
    wb.closed_chats.push_back(
        {"Old chat", std::make_shared<TabState>(wb.tab_state(*wb.tab(c))), 77});
    // A closed chat without a state is saved too, as a tab with no panes, so the list keeps its
    // length and order.
    wb.closed_chats.push_back({"Empty", nullptr, 78});
    wb.chat_homes = {ChatHome{Harness::Claude, "s1", 1},
                     ChatHome{Harness::Codex, "s2", std::nullopt}};
    wb.create_workspace("/w/three", 4, "Third", 0x123456);
    wb.activate_tab(c);

    SessionState saved = wb.session_state({});
    ASSERT_EQ(saved.tabs.size(), 3u);
    EXPECT_TRUE(saved.tabs[0].stale);
    EXPECT_EQ(saved.tabs[0].idle_deadline, (AwakeTime{900, 5}));
    EXPECT_EQ(saved.tabs[0].left, (WallTime{1'700'000'000, 7}));
    EXPECT_FALSE(saved.tabs[0].bar_closed);
    EXPECT_TRUE(saved.tabs[1].bar_closed);
    EXPECT_FALSE(saved.tabs[1].stale);
    EXPECT_EQ(saved.tabs[1].workspace, 2u);
    EXPECT_EQ(saved.active, 2u);
    ASSERT_EQ(saved.closed_chats.size(), 2u);
    EXPECT_EQ(saved.closed_chats[0].title, "Old chat");
    EXPECT_EQ(saved.closed_chats[0].tab.pane_group.panes.size(), 1u);
    EXPECT_TRUE(saved.closed_chats[1].tab.pane_group.panes.empty());
    EXPECT_EQ(saved.chat_homes, wb.chat_homes);
    ASSERT_EQ(saved.sent.size(), 1u);
    // The entry was added with c's id and is saved with c's position, 2 of 0 to 2. Restoring turns
    // the position back into the id of the new third tab.
    EXPECT_EQ(saved.sent[0].tab, 2u);

    Workbench next(clock);
    next.restore(through_json(saved));
    ASSERT_EQ(next.tabs.size(), 3u);
    EXPECT_TRUE(next.tabs[0].stale);
    EXPECT_EQ(next.tabs[0].idle_deadline, (AwakeTime{900, 5}));
    EXPECT_EQ(next.tabs[0].left, (WallTime{1'700'000'000, 7}));
    EXPECT_TRUE(next.tabs[1].bar_closed);
    EXPECT_FALSE(next.tabs[1].stale);
    EXPECT_EQ(next.active_tab, next.tabs[2].id);
    // The counter comes back at the highest workspace id, so the next workspace created would get
    // 4 and not an id in use.
    EXPECT_EQ(next.last_workspace_id, 3u);
    ASSERT_EQ(next.closed_chats.size(), 2u);
    EXPECT_EQ(next.closed_chats[0].title, "Old chat");
    EXPECT_NE(next.closed_chats[0].tab, next.closed_chats[1].tab);
    EXPECT_EQ(next.chat_homes, wb.chat_homes);
    ASSERT_EQ(next.sent.size(), 1u);
    EXPECT_EQ(next.sent[0].text, "hello");
    EXPECT_EQ(next.sent[0].tab, next.tabs[2].id);
    EXPECT_EQ(next.sent[0].pane, 1u);
}

// A tab whose panes all went elsewhere is not saved, and a saved sent entry that names no
// restored tab (a session file edited by hand) is dropped rather than pointing anywhere.
TEST_F(SnapshotTest, NothingIsSavedOrRestoredForATabThatIsNotThere) {
    add(files_group());
    uint32_t emptied = add(files_group());
    wb.tab(emptied)->pane_group.reset();
    SessionState saved = wb.session_state({});
    EXPECT_EQ(saved.tabs.size(), 1u);

    // One tab was saved, so 0 is the only valid position: 1 tests the exact boundary and 5 a value
    // well past it.
    saved.sent.push_back({0, 1, "kept"});
    saved.sent.push_back({1, 1, "one past the tabs"});
    saved.sent.push_back({5, 1, "names no tab"});
    Workbench next(clock);
    next.restore(saved);
    ASSERT_EQ(next.sent.size(), 1u);
    EXPECT_EQ(next.sent[0].text, "kept");
    EXPECT_EQ(next.sent[0].tab, next.tabs[0].id);
}

TEST_F(SnapshotTest, ACleanSinglePanePreviewTabIsLeftOut) {
    uint32_t keep = add(files_group());
    wb.insert_tab(1, document_group(), Preview::Yes, Placement::Bottom);
    SessionState s = wb.session_state({});
    ASSERT_EQ(s.tabs.size(), 1u);
    // The preview tab was the active one but has no place in the saved list, so the selection
    // falls back to the files tab at index 0.
    EXPECT_EQ(s.active, 0u) << "the most recent saved tab of the active workspace";
    (void)keep;
}

TEST_F(SnapshotTest, SentEntriesOfUnsavedTabsAndBarClosedSelectionsAreLeftOut) {
    uint32_t a = add(files_group(), 2);
    uint32_t preview = wb.insert_tab(1, document_group(), Preview::Yes, Placement::Bottom);
    wb.add_sent({"hello", a, 1});
    wb.add_sent({"gone", preview, 1});
    // A tab closed in the bar is still saved, so its sent entry stays. The preview tab is not
    // saved, and its entry goes with it.
    wb.close_tab_in_bar(a);
    SessionState s = wb.session_state({});
    ASSERT_EQ(s.sent.size(), 1u);
    EXPECT_EQ(s.sent[0].text, "hello");
    EXPECT_FALSE(s.workspaces[1].selected_tab) << "its only tab is bar-closed";
}

TEST_F(SnapshotTest, PanesThePlatformCannotShowKeepTheirSavedStateUnchanged) {
    SimulatorDevice device{"ABCD-1234", "iPhone 15", "iOS 17.0", Path("/dt/iPhone.simdevicetype")};
    uint32_t t = add(group_of(device));
    EXPECT_TRUE(wb.tab(t)->pane_group->item(1)->unavailable());
    SessionState s = through_json(wb.session_state({}));
    // The whole device is compared, so losing any one of its fields on the way through JSON would
    // fail the test even though the pane cannot be shown.
    EXPECT_EQ(std::get<SimulatorDevice>(s.tabs[0].pane_group.panes[0].second), device);
}

}  // namespace
}  // namespace zephrin::workbench
