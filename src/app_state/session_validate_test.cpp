/*
 * Checks which session states validate() accepts, what repair() and read_json_salvaging() mend,
 * and how prune_closed_chat() cuts open chats out of a closed tab. The two tables start each case
 * from a fresh minimal_session(), apply one edit and compare the exact error or the first note.
 * Layout cases install their tree with use_tree(), which keeps pane list, active pane and next_id
 * in step with it, so that a case can then break a single rule. The last test damages a written
 * document in three places and runs the salvaging reader, the repair and the validation in that
 * order.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app_state/session_state.h"
#include "app_state/test_support/sample_session.h"

namespace zephrin::app_state {
namespace {

using testing::minimal_session;
using testing::single_pane_group;
using testing::tab_in;

// A chain of `depth` splits above the deepest pane, ids counting up.
LayoutNode deep_tree(uint32_t depth, uint32_t& next) {
    // Depth 0 is a lone pane. Each level above it takes two ids, one for the split and one for its
    // first pane: depth 1 with next at 1 gives split 1 over panes 2 and 3 and leaves next at 4.
    if (depth == 0)
        return LayoutNode{PaneNode{next++}};
    uint32_t id = next++;
    LayoutNode first = LayoutNode{PaneNode{next++}};
    // Only the second child recurses, so the tree gets deep while its panes stay few: 65 splits
    // hold 66 panes, well under the 128 that are accepted, and a refusal can only come from the
    // depth.
    return LayoutNode{
        SplitNode{id, Axis::Vertical, 0.5f, std::move(first), deep_tree(depth - 1, next)}};
}

// A balanced tree of `panes` panes.
LayoutNode balanced_tree(uint32_t panes, uint32_t& next) {
    // The count must be at least 1: a count of 0 halves to 0 again and would never reach this end
    // of the recursion.
    if (panes == 1)
        return LayoutNode{PaneNode{next++}};
    uint32_t id = next++;
    // An odd count leaves the spare pane to the second half: 129 becomes 64 and 65. That tree is 8
    // splits deep at most, so it tests the pane count far away from the depth limit of 64.
    LayoutNode first = balanced_tree(panes / 2, next);
    return LayoutNode{SplitNode{id, Axis::Vertical, 0.5f, std::move(first),
                                balanced_tree(panes - panes / 2, next)}};
}

// Appends pane ids from left to right, the first child's before the second's. Split ids are left
// out and a pane id that occurs twice is appended twice.
void collect_panes(const LayoutNode& n, std::vector<uint32_t>& out) {
    if (auto* p = std::get_if<PaneNode>(&n.node)) {
        out.push_back(p->id);
        return;
    }
    const auto& s = std::get<SplitNode>(n.node);
    collect_panes(*s.first, out);
    collect_panes(*s.second, out);
}

// Replaces the first tab's tree and panes to match it.
void use_tree(SessionState& s, LayoutNode root, uint32_t next_id) {
    auto& g = s.tabs[0].pane_group;
    std::vector<uint32_t> ids;
    // The ids have to be read before root is moved into the layout below.
    collect_panes(root, ids);
    g.layout.root = std::move(root);
    // The leftmost pane becomes active. There is one in any tree, since its branches end in panes.
    g.layout.active = ids.front();
    // Has to lie above the ids in the tree, or the layout is refused for that reason alone. Trees
    // built with a counter pass the counter as it stands afterwards, which is the first unused id.
    g.layout.next_id = next_id;
    // Rebuilt with one entry per pane met in the tree and in the same order, so the list and the
    // tree agree unless a case changes one of them later.
    g.panes.clear();
    for (uint32_t id : ids)
        g.panes.emplace_back(id, FilesState{"/tmp"});
}

// One case per rule boundary: the change to a valid session and the message expected (none: valid).
TEST(SessionValidate, EachRule) {
    using Edit = std::function<void(SessionState&)>;
    // A null message means that the edited session must still validate. Many rules share one
    // message, so an edit has to leave everything else valid; otherwise a case could pass because
    // of a different rule than the one it names.
    struct Case {
        const char* name;
        Edit edit;
        const char* message;
    };
    // Builds an edit that swaps the content of the first pane and keeps its id, so the layout
    // stays intact and only the rule for the content decides. The item is captured by value
    // because the edit runs after set_item has returned.
    auto set_item = [](PaneItemState item) {
        return [item](SessionState& s) { s.tabs[0].pane_group.panes[0].second = item; };
    };
    // Strings on both sides of the length limits: a web url may have 8192 characters, a simulator
    // udid 64 and a chat session id 8191. The session id that is one too long is made below by
    // adding a character to k8191.
    const std::string k8192(8192, 'u'), k8193(8193, 'u'), k64(64, 'd'), k65(65, 'd'),
        k8191(8191, 's');
    Case cases[] = {
        {"valid", [](SessionState&) {}, nullptr},
        {"no workspace",
         [](SessionState& s) { s.workspaces.clear(), s.tabs[0].workspace.reset(), s.tabs.clear(); },
         "Invalid workspaces"},
        {"duplicate ids", [](SessionState& s) { s.workspaces.push_back(s.workspaces[0]); },
         "Invalid workspaces"},
        {"unknown active workspace", [](SessionState& s) { s.active_workspace = 9; },
         "Invalid workspaces"},
        {"blank name", [](SessionState& s) { s.workspaces[0].name = " \t\u3000"; },
         "Invalid workspace metadata"},
        {"icon 17", [](SessionState& s) { s.workspaces[0].icon = 17; },
         "Invalid workspace metadata"},
        {"icon 16", [](SessionState& s) { s.workspaces[0].icon = 16; }, nullptr},
        {"home-relative folder", [](SessionState& s) { s.workspaces[0].directory = "~/project"; },
         "Invalid workspace metadata"},
        {"root folder", [](SessionState& s) { s.workspaces[0].directory = "/"; }, nullptr},
        {"id 0",
         [](SessionState& s) {
             // The workspace, the active workspace and the tab change together. Were one of them
             // left at the old id, the session would also hold a dangling reference, and the zero
             // id would not be the only fault.
             s.workspaces[0].id = 0, s.active_workspace = 0, s.tabs[0].workspace = 0;
         },
         "Invalid workspace metadata"},
        {"tab of unknown workspace", [](SessionState& s) { s.tabs[0].workspace = 5; },
         "Tab references an unknown workspace"},
        {"selected tab of another workspace",
         [](SessionState& s) {
             // The copy gets its own id, so the ids stay unique, but it selects tab 0, which
             // belongs to the first workspace.
             Workspace w = s.workspaces[0];
             w.id = 2, w.selected_tab = 0;
             s.workspaces.push_back(w);
         },
         "Invalid workspace selected tab"},
        {"active tab without workspace",
         [](SessionState& s) { s.tabs[0].workspace.reset(), s.workspaces[0].selected_tab.reset(); },
         nullptr},
        {"active tab of another workspace",
         [](SessionState& s) {
             // The copy's selection is cleared because it would point at a tab of the first
             // workspace and bring up the message of the case above. What remains is an active
             // workspace 2 with an active tab that belongs to workspace 1.
             Workspace w = s.workspaces[0];
             w.id = 2, w.selected_tab.reset();
             s.workspaces.push_back(w);
             s.active_workspace = 2;
         },
         "Invalid selected tab"},
        {"window 320x240", [](SessionState& s) { s.window.width = 320, s.window.height = 240; },
         nullptr},
        {"window 319 wide", [](SessionState& s) { s.window.width = 319; }, "Invalid window size"},
        {"window NaN x", [](SessionState& s) { s.window.x = std::nanf(""); },
         "Invalid window size"},
        {"window 20000x20000",
         [](SessionState& s) { s.window.width = 20000, s.window.height = 20000; }, nullptr},
        {"window 20000.5 wide", [](SessionState& s) { s.window.width = 20000.5f; },
         "Invalid window size"},
        {"empty group",
         [](SessionState& s) {
             // List and tree are emptied together, so they still agree. An open tab is refused for
             // having no panes at all, while the closed chat in the next case may be empty.
             s.tabs[0].pane_group.panes.clear(), s.tabs[0].pane_group.layout.root.reset();
         },
         "Invalid pane layout"},
        {"closed chat with empty group",
         [](SessionState& s) {
             // The tab is built with a pane first and then stripped, which leaves its workspace
             // reference valid.
             ClosedChatState c{"c", tab_in(1, FilesState{"/tmp"})};
             c.tab.pane_group.panes.clear();
             c.tab.pane_group.layout.root.reset();
             s.closed_chats.push_back(c);
         },
         nullptr},
        {"closed chat of unknown workspace",
         [](SessionState& s) {
             s.closed_chats.push_back({"c", tab_in(9, FilesState{"/tmp"})});
         },
         "Invalid closed chat"},
        {"closed chat with relative folder",
         [](SessionState& s) {
             // The folder rule for pane contents holds in closed chats too, but the failure is
             // reported as a closed chat and not as a pane layout.
             s.closed_chats.push_back({"c", tab_in(1, FilesState{"tmp"})});
         },
         "Invalid closed chat"},
        {"4096 chat homes", [](SessionState& s) { s.chat_homes.resize(4096); }, nullptr},
        {"4097 chat homes", [](SessionState& s) { s.chat_homes.resize(4097); },
         "Too many chat homes"},
        {"64 splits deep",
         [](SessionState& s) {
             // Counting starts at 1 because id 0 is refused. 64 splits and 65 panes use the ids 1
             // to 129, so n ends at 130 and serves as next_id.
             uint32_t n = 1;
             auto t = deep_tree(64, n);
             use_tree(s, std::move(t), n);
         },
         nullptr},
        {"name of line breaks", [](SessionState& s) { s.workspaces[0].name = "\r\n"; },
         "Invalid workspace metadata"},
        {"relative file tree folder",
         [](SessionState& s) { s.workspaces[0].file_tree_directory = "src"; },
         "Invalid workspace metadata"},
        {"absolute file tree folder",
         [](SessionState& s) { s.workspaces[0].file_tree_directory = "/tmp/src"; }, nullptr},
        {"a pane twice in the layout",
         [](SessionState& s) {
             // use_tree lists pane 1 twice here, once per occurrence. The resize afterwards leaves
             // a list without repeats, so the repeat is in the tree only; the case of two panes
             // sharing an id keeps both entries.
             use_tree(s,
                      LayoutNode{SplitNode{1, Axis::Horizontal, 0.5f, LayoutNode{PaneNode{1}},
                                           LayoutNode{PaneNode{1}}}},
                      2);
             s.tabs[0].pane_group.panes.resize(1);
         },
         "Invalid pane layout"},
        {"pane id 0", [](SessionState& s) { use_tree(s, LayoutNode{PaneNode{0}}, 1); },
         "Invalid pane layout"},
        {"split id 0",
         [](SessionState& s) {
             // The panes have valid ids and next_id is above them, which leaves the split's id as
             // the only fault.
             use_tree(s,
                      LayoutNode{SplitNode{0, Axis::Horizontal, 0.5f, LayoutNode{PaneNode{1}},
                                           LayoutNode{PaneNode{2}}}},
                      3);
         },
         "Invalid pane layout"},
        {"a split id twice",
         [](SessionState& s) {
             // Ids 2, 3 and 4 for the panes keep them unique, so only the two splits collide, the
             // outer one and the one nested in its second child.
             use_tree(s,
                      LayoutNode{SplitNode{
                          1, Axis::Horizontal, 0.5f, LayoutNode{PaneNode{2}},
                          LayoutNode{SplitNode{1, Axis::Vertical, 0.5f, LayoutNode{PaneNode{3}},
                                               LayoutNode{PaneNode{4}}}}}},
                      5);
         },
         "Invalid pane layout"},
        {"65 splits deep",
         [](SessionState& s) {
             uint32_t n = 1;
             auto t = deep_tree(65, n);
             use_tree(s, std::move(t), n);
         },
         "Invalid pane layout"},
        {"ratio 0 and 1",
         [](SessionState& s) {
             // Both ends of the ratio range are allowed. Splits 1 and 2 also share their numbers
             // with panes 1 and 2 and the session is valid, so ids need to be unique among splits
             // and among panes, but not across the two.
             use_tree(s,
                      LayoutNode{SplitNode{
                          1, Axis::Horizontal, 0, LayoutNode{PaneNode{1}},
                          LayoutNode{SplitNode{2, Axis::Vertical, 1, LayoutNode{PaneNode{2}},
                                               LayoutNode{PaneNode{3}}}}}},
                      4);
         },
         nullptr},
        {"ratio 1.0001",
         [](SessionState& s) {
             // Just above the upper end of 1 that the case before accepts.
             use_tree(s,
                      LayoutNode{SplitNode{1, Axis::Horizontal, 1.0001f, LayoutNode{PaneNode{1}},
                                           LayoutNode{PaneNode{2}}}},
                      3);
         },
         "Invalid pane layout"},
        {"two panes share an id",
         [](SessionState& s) {
             use_tree(s,
                      LayoutNode{SplitNode{1, Axis::Horizontal, 0.5, LayoutNode{PaneNode{1}},
                                           LayoutNode{PaneNode{1}}}},
                      3);
         },
         "Invalid pane layout"},
        {"128 panes",
         [](SessionState& s) {
             // 128 panes need 127 splits, so the ids run from 1 to 255 and n ends at 256.
             uint32_t n = 1;
             auto t = balanced_tree(128, n);
             use_tree(s, std::move(t), n);
         },
         nullptr},
        {"129 panes",
         [](SessionState& s) {
             // One pane over the limit.
             uint32_t n = 1;
             auto t = balanced_tree(129, n);
             use_tree(s, std::move(t), n);
         },
         "Invalid pane layout"},
        {"active is a split id only",
         [](SessionState& s) {
             use_tree(s,
                      LayoutNode{SplitNode{5, Axis::Horizontal, 0.5, LayoutNode{PaneNode{1}},
                                           LayoutNode{PaneNode{2}}}},
                      6);
             // Set after use_tree, which makes pane 1 active. Id 5 exists in the tree, but as a
             // split, and only a pane can be active.
             s.tabs[0].pane_group.layout.active = 5;
         },
         "Invalid pane layout"},
        {"pane id equal to next_id",
         [](SessionState& s) { s.tabs[0].pane_group.layout.next_id = 1; }, "Invalid pane layout"},
        {"panes list differs from the tree",
         [](SessionState& s) { s.tabs[0].pane_group.panes[0].first = 9; }, "Invalid pane layout"},
        {"terminal 8", set_item(TerminalState{"/tmp", 8, {}}), nullptr},
        {"terminal 40.5", set_item(TerminalState{"/tmp", 40.5f, {}}), "Invalid pane layout"},
        {"terminal 7.9", set_item(TerminalState{"/tmp", 7.9f, {}}), "Invalid pane layout"},
        {"diff docs//notes.txt", set_item(DiffRequest{"/r", "docs//notes.txt", false}), nullptr},
        {"diff docs/./notes.txt", set_item(DiffRequest{"/r", "docs/./notes.txt", false}), nullptr},
        {"diff absolute", set_item(DiffRequest{"/r", "/docs/notes.txt", false}),
         "Invalid pane layout"},
        {"diff parent", set_item(DiffRequest{"/r", "docs/../x", false}), "Invalid pane layout"},
        {"diff leading dot", set_item(DiffRequest{"/r", "./x", false}), "Invalid pane layout"},
        {"diff empty", set_item(DiffRequest{"/r", "", false}), "Invalid pane layout"},
        {"archive member parent", set_item(Member{"/a.zip", "../x"}), "Invalid pane layout"},
        {"document relative file", set_item(DocumentState{"/r", Path("x"), {}}),
         "Invalid pane layout"},
        {"web url 8192", set_item(BrowserState{{SavedTab{k8192, std::string(100000, 't')}}, 0}),
         nullptr},
        {"web url 8193", set_item(BrowserState{{SavedTab{k8193, ""}}, 0}), "Invalid pane layout"},
        {"web no pages", set_item(BrowserState{{}, 0}), "Invalid pane layout"},
        {"web active past end", set_item(BrowserState{{SavedTab{}}, 1}), "Invalid pane layout"},
        {"simulator udid 64", set_item(SimulatorDevice{k64, "", "", {}, false}), nullptr},
        {"simulator udid 65", set_item(SimulatorDevice{k65, "", "", {}, false}),
         "Invalid pane layout"},
        {"simulator udid empty", set_item(SimulatorDevice{"", "", "", {}, false}),
         "Invalid pane layout"},
        {"chat session 8191", set_item(testing::make_chat(Harness::Codex, "/tmp", k8191)), nullptr},
        {"chat session 8192", set_item(testing::make_chat(Harness::Codex, "/tmp", k8191 + "s")),
         "Invalid pane layout"},
        {"chat session empty", set_item(testing::make_chat(Harness::Codex, "/tmp", "")),
         "Invalid pane layout"},
        {"chat machine forms",
         [](SessionState& s) {
             // Four spellings of a machine id are accepted: 32 bare hex digits in either case, the
             // hyphenated form, the same in braces, and with a urn:uuid: prefix. Each goes into a
             // tab of its own, so one validation covers all four.
             for (const char* m :
                  {"0123456789abcdef0123456789ABCDEF", "01234567-89ab-cdef-0123-456789abcdef",
                   "{01234567-89ab-cdef-0123-456789abcdef}",
                   "urn:uuid:01234567-89ab-cdef-0123-456789abcdef"}) {
                 auto chat = testing::make_chat(Harness::Codex, "/tmp");
                 chat.machine = m;
                 // Copies the first tab, which this loop leaves unchanged, and then replaces the
                 // content in the copy only.
                 s.tabs.push_back(s.tabs[0]);
                 s.tabs.back().pane_group.panes[0].second = chat;
             }
         },
         nullptr},
        {"chat machine not a uuid",
         [](SessionState& s) {
             auto chat = testing::make_chat(Harness::Codex, "/tmp");
             chat.machine = "my-mac";
             s.tabs[0].pane_group.panes[0].second = chat;
         },
         "Invalid pane layout"},
        {"search relative", set_item(SearchState{"r", "q"}), "Invalid pane layout"},
    };
    // Each case gets a new session, so no edit can leak into the next one.
    for (auto& c : cases) {
        SessionState s = minimal_session();
        c.edit(s);
        auto r = s.validate();
        if (!c.message) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // asked of a result that is ok.
            EXPECT_TRUE(r.ok()) << c.name << ": " << r.error().to_string();
        } else {
            // Ends the whole test when a bad session is accepted, since the next line reads an
            // error that would not exist. Cases further down then do not run.
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().to_string(), c.message) << c.name;
        }
    }
}

TEST(PruneClosedChat, RemovesOpenChatsAndRepairsTheTab) {
    // A chat counts as open only if harness and session id both match. The two chats share the id
    // "open", and the list below names Claude alone, so the Codex one has to survive.
    auto open_chat = testing::make_chat(Harness::Claude, "/tmp", "open");
    auto other_chat = testing::make_chat(Harness::Codex, "/tmp", "open");  // same id, other harness
    std::vector<std::pair<Harness, std::string>> open = {{Harness::Claude, "open"}};

    // The only pane holds an open chat. Nothing is left after pruning, which is reported as false
    // with the root cleared.
    ClosedChatState only{"c", tab_in(1, open_chat)};
    EXPECT_FALSE(prune_closed_chat(open, only));
    EXPECT_FALSE(only.tab.pane_group.layout.root);

    for (bool manual : {false, true}) {
        // Pane 1 holds the chat to keep, and pane 2, added below, the open one. The active pane,
        // the unseen list and, in the first round, the title all refer to pane 2, so each
        // reference has to be repaired when it goes.
        ClosedChatState two{"c", tab_in(1, other_chat)};
        auto& g = two.tab.pane_group;
        g.layout.root = LayoutNode{
            SplitNode{2, Axis::Vertical, 0.5, LayoutNode{PaneNode{1}}, LayoutNode{PaneNode{2}}}};
        g.layout.active = 2;
        g.layout.next_id = 3;
        g.panes.emplace_back(2, open_chat);
        g.unseen = {2, 1};
        if (manual) {
            two.tab.title = ManualTitle{"kept"};
        } else {
            // An agent title names the pane it came from, here the one that is removed, so it has
            // to go too. A manual title belongs to no pane and stays.
            two.tab.title = AgentTitle{2, "from the pruned pane"};
        }
        EXPECT_TRUE(prune_closed_chat(open, two));
        // The split is replaced by its remaining child, since a split needs two.
        EXPECT_EQ(g.layout.root, (LayoutNode{PaneNode{1}}));
        EXPECT_EQ(g.layout.active, 1u);
        EXPECT_EQ(g.unseen, (std::vector<uint32_t>{1}));
        EXPECT_EQ(g.panes.size(), 1u);
        // True in the manual round and false in the agent round.
        EXPECT_EQ(two.tab.title.has_value(), manual);
    }
}

}  // namespace
}  // namespace zephrin::app_state

namespace zephrin::app_state {
namespace {

// Each damage the repair mends: the session validates afterwards and says what it changed.
TEST(SessionRepair, MendsEachRuleAndKeepsTheRest) {
    using Edit = std::function<void(SessionState&)>;
    using Check = std::function<void(const SessionState&)>;
    // The note is compared with the first one reported, and the check looks at the value left in
    // the repaired session.
    struct Case {
        const char* name;
        Edit edit;
        const char* note;
        Check check;
    };
    auto second_tab = [](SessionState& s) {
        s.tabs.push_back(testing::tab_in(1, FilesState{"/tmp/b"}));
    };
    Case cases[] = {
        {"icon over 16", [](SessionState& s) { s.workspaces[0].icon = 17; },
         "Reset saved workspace 0: Invalid workspace metadata",
         [](const SessionState& s) { EXPECT_FALSE(s.workspaces[0].icon); }},
        {"blank name takes the folder's", [](SessionState& s) { s.workspaces[0].name = "  "; },
         "Reset saved workspace 0: Invalid workspace metadata",
         [](const SessionState& s) { EXPECT_EQ(s.workspaces[0].name, "app"); }},
        {"workspace with a relative folder goes, its tab joins the active one",
         [](SessionState& s) {
             // The second workspace is broken by its relative folder only; clearing its selection
             // avoids a second fault. It is dropped, and its tab moves from workspace 2 to the
             // active workspace 1 and is not lost.
             Workspace w = s.workspaces[0];
             w.id = 2;
             w.directory = "rel";
             w.selected_tab.reset();
             s.workspaces.push_back(w);
             s.tabs.push_back(testing::tab_in(2, FilesState{"/tmp/b"}));
         },
         "Left out saved workspace 1: Invalid workspace metadata",
         [](const SessionState& s) {
             EXPECT_EQ(s.workspaces.size(), 1u);
             EXPECT_EQ(s.tabs[1].workspace, 1u);
         }},
        {"unknown active workspace", [](SessionState& s) { s.active_workspace = 9; },
         "Reset saved active_workspace: Invalid workspaces",
         [](const SessionState& s) { EXPECT_EQ(s.active_workspace, 1u); }},
        {"selected tab out of range", [](SessionState& s) { s.workspaces[0].selected_tab = 5; },
         "Reset saved selected tab of workspace 1: Invalid workspace selected tab",
         [](const SessionState& s) { EXPECT_FALSE(s.workspaces[0].selected_tab); }},
        {"active tab out of range", [](SessionState& s) { s.active = 3; },
         "Reset saved active: Invalid selected tab",
         [](const SessionState& s) { EXPECT_FALSE(s.active); }},
        {"window too small", [](SessionState& s) { s.window.width = 10; },
         "Reset saved window: Invalid window size",
         [](const SessionState& s) { EXPECT_EQ(s.window, WindowState{}); }},
        {"broken layout leaves its tab out, positions follow",
         [&](SessionState& s) {
             // Tab 0 gets an active pane 7 that its tree lacks and is left out. The healthy tab
             // moves from position 1 to 0, so the active index and the sent entry, both pointing
             // at 1, must become 0.
             second_tab(s);
             s.tabs[0].pane_group.layout.active = 7;
             s.active = 1;
             s.sent.push_back({1, 1, "x"});
         },
         "Left out saved tab 0: Invalid pane layout",
         [](const SessionState& s) {
             // Leaves only this lambda on failure, so the loop goes on with the next case.
             ASSERT_EQ(s.tabs.size(), 1u);
             EXPECT_EQ(s.active, 0u);
             EXPECT_EQ(s.sent[0].tab, 0u);
         }},
        {"relative file tree folder is forgotten",
         [](SessionState& s) { s.workspaces[0].file_tree_directory = "src"; },
         "Reset saved workspace 0: Invalid workspace metadata",
         [](const SessionState& s) { EXPECT_FALSE(s.workspaces[0].file_tree_directory); }},
        {"too many chat homes keeps the first ones",
         [](SessionState& s) { s.chat_homes.resize(4097); },
         "Reset saved chat homes: Too many chat homes",
         [](const SessionState& s) { EXPECT_EQ(s.chat_homes.size(), 4096u); }},
        {"closed chat of a missing workspace",
         [](SessionState& s) {
             s.closed_chats.push_back({"c", testing::tab_in(4, FilesState{"/tmp"})});
         },
         "Left out saved closed chat 0: Invalid closed chat",
         [](const SessionState& s) { EXPECT_TRUE(s.closed_chats.empty()); }},
    };
    // The repaired session has to pass the full validation, not only the rule that was broken.
    // Further notes are allowed, but the first must name the damage.
    for (const auto& c : cases) {
        SessionState s = testing::minimal_session();
        c.edit(s);
        std::vector<std::string> notes;
        s.repair(notes);
        EXPECT_TRUE(s.validate().ok()) << c.name << ": " << s.validate().error().to_string();
        ASSERT_FALSE(notes.empty()) << c.name;
        EXPECT_EQ(notes[0], c.note) << c.name;
        c.check(s);
    }
    // A valid session yields no notes, so a repair on every load would report nothing for it.
    SessionState intact = testing::minimal_session();
    std::vector<std::string> none;
    intact.repair(none);
    EXPECT_TRUE(none.empty());
    // As many chat homes as are allowed is no fault either.
    intact.chat_homes.resize(4096);
    intact.repair(none);
    EXPECT_TRUE(none.empty());
}

// Records that cannot be read are left out one by one; the rest of the document is restored.
TEST(SessionRepair, SalvagingReaderKeepsWhatItCanRead) {
    agent::AgentStores stores;
    SessionState s = testing::minimal_session();
    // Three tabs, with the last one both active and selected. Losing the middle one shifts it from
    // 2 to 1, which shows whether positions follow.
    s.tabs.push_back(testing::tab_in(1, FilesState{"/tmp/b"}));
    s.tabs.push_back(testing::tab_in(1, FilesState{"/tmp/c"}));
    s.active = 2;
    s.workspaces[0].selected_tab = 2;
    std::string text;
    ASSERT_TRUE(s.write_json(stores, text).ok());
    // Damage is done to the parsed tree, because a SessionState could not hold a text for a flag
    // or a window: the middle tab, the window and the only chat home each get a value of the wrong
    // kind or name.
    auto tree = parse_session_text(text);
    ASSERT_TRUE(tree.ok());
    (*tree)["tabs"][1]["pinned"] = "yes";
    (*tree)["window"] = "big";
    (*tree)["chat_homes"] =
        nlohmann::ordered_json::array({nlohmann::ordered_json::object({{"harness", "Nobody"}})});

    std::vector<std::string> notes;
    // Succeeds despite the three bad records and adds to notes. The repair appends to the same
    // list, so the count of 3 below covers both calls.
    auto read = SessionState::read_json_salvaging(stores, *tree, notes);
    ASSERT_TRUE(read.ok()) << read.error().to_string();
    read->repair(notes);
    ASSERT_TRUE(read->validate().ok());
    ASSERT_EQ(read->tabs.size(), 2u);
    // The tab that was third is now second, with its content intact.
    EXPECT_EQ(std::get<FilesState>(read->tabs[1].pane_group.panes[0].second).folder, "/tmp/c");
    EXPECT_EQ(read->active, 1u);
    EXPECT_EQ(read->workspaces[0].selected_tab, 1u);
    ASSERT_EQ(notes.size(), 3u);
    // Only the start is compared; the reason after the colon is left open. The order is fixed:
    // window, tab, chat home.
    EXPECT_TRUE(notes[0].starts_with("Reset saved window: ")) << notes[0];
    EXPECT_TRUE(notes[1].starts_with("Left out saved tab 1: ")) << notes[1];
    EXPECT_TRUE(notes[2].starts_with("Left out saved chat home 0: ")) << notes[2];

    // Salvaging has a limit: a document that is a plain string and no object is an error, not an
    // empty session.
    std::vector<std::string> ignored;
    EXPECT_FALSE(
        SessionState::read_json_salvaging(stores, nlohmann::ordered_json("not a session"), ignored)
            .ok());
}

}  // namespace
}  // namespace zephrin::app_state
