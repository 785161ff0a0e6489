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
    layout::drag_divider(group.layout(), 2, {0, 0, 1008, 600}, {}, 700, 0);
    uint32_t b = add(document_group(), 2);
    wb.rename_tab(b, "Spec");
    wb.set_tab_pinned(b, true);
    wb.create_workspace("/w/three", 4, "Third", 0x123456);
    wb.activate_tab(a);

    SessionState saved = wb.session_state({10, 20, 1200, 800, false, false});
    ASSERT_TRUE(saved.validate().ok()) << saved.validate().error().to_string();
    SessionState loaded = through_json(saved);
    ASSERT_TRUE(loaded.validate().ok());

    Workbench next(clock);
    next.restore(loaded);
    SessionState again = next.session_state({10, 20, 1200, 800, false, false});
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

TEST_F(SnapshotTest, ACleanSinglePanePreviewTabIsLeftOut) {
    uint32_t keep = add(files_group());
    wb.insert_tab(1, document_group(), Preview::Yes, Placement::Bottom);
    SessionState s = wb.session_state({});
    ASSERT_EQ(s.tabs.size(), 1u);
    EXPECT_EQ(s.active, 0u) << "the most recent saved tab of the active workspace";
    (void)keep;
}

TEST_F(SnapshotTest, SentEntriesOfUnsavedTabsAndBarClosedSelectionsAreLeftOut) {
    uint32_t a = add(files_group(), 2);
    uint32_t preview = wb.insert_tab(1, document_group(), Preview::Yes, Placement::Bottom);
    wb.add_sent({"hello", a, 1});
    wb.add_sent({"gone", preview, 1});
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
    EXPECT_EQ(std::get<SimulatorDevice>(s.tabs[0].pane_group.panes[0].second), device);
}

}  // namespace
}  // namespace zephrin::workbench
