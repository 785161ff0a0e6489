/*
 * Builds saved session states by hand, runs restore_session on them and checks the workbench that
 * comes out. Most tests pass an in-memory chat store whose merge joins drafts with "+", so the
 * surviving draft shows both which copy stayed and the order in which the others were merged into
 * it. The last test uses the journal's own store in a temporary state directory and kills a forked
 * child in the middle of a restore. The saved active tab and sent markers name tabs by index,
 * while the workbench names them by id, so expectations translate through wb.tabs[i].id.
 */
#include "session_restore/restore.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "agent/journal/saved_input.h"
#include "base/testing/env.h"
#include "workbench/test_support/fixture.h"

namespace zephrin::session_restore {
namespace {

using namespace workbench::testing;
using app_state::testing::make_chat;
using workbench::Workbench;

// A chat store in memory: merging appends the duplicate's draft to the kept copy's; any call can
// be made to fail by its number.
struct FakeChats {
    int calls = 0;
    // Call numbers count from zero and are compared before the counter moves: 0 fails the first
    // call, 1 the second, and -1 fails none. A failed call is counted too.
    int fail_load_at = -1, fail_merge_at = -1, fail_flush_at = -1;
    int loads = 0, merges = 0, flushes = 0;
    std::vector<std::string> flushed;

    // The closures capture this object, so it must outlive the restore that uses them. Counters
    // and the flushed list run on when several restores share one store.
    ChatInputs inputs() {
        ChatInputs c;
        c.load_saved_input = [this](ChatState&) -> Result<void> {
            if (loads++ == fail_load_at)
                return Error("store locked");
            return ok();
        };
        c.merge = [this](ChatState& target, const ChatState& dup) -> Result<void> {
            if (merges++ == fail_merge_at)
                return Error("disk full");
            // The target's text goes first, so "a+b" means that the copy holding "a" stayed and
            // took in "b". An injected failure returns before this line and leaves the target as
            // it was.
            target.recovery->draft.text += "+" + dup.recovery->draft.text;
            return ok();
        };
        c.flush_recovery = [this](ChatState& chat) -> Result<void> {
            if (flushes++ == fail_flush_at)
                return Error("read-only");
            // Recorded only on success, so the list gives the sessions in the order in which their
            // input was cleared.
            flushed.push_back(chat.session.value_or(""));
            chat.recovery->draft.text.clear();
            return ok();
        };
        return c;
    }
};

// Harness and folder are the same for each chat built here, so giving two of them one session
// makes them copies of the same conversation.
ChatState chat(std::string session, std::string draft = {}) {
    ChatState c = make_chat(Harness::Claude, "/w/one", std::move(session));
    c.recovery->draft.text = std::move(draft);
    return c;
}

// The deadline of kNever keeps time from making the tab dormant. A test that wants a dormant tab
// sets `stale` or puts in a deadline of its own.
TabState chat_tab(uint32_t workspace, ChatState c, int64_t left = 100) {
    TabState t = app_state::testing::tab_in(workspace, std::move(c));
    t.left = WallTime{left, 0};
    t.idle_deadline = app_state::kNever;
    return t;
}

// Two panes side by side in one saved tab; `active` picks the active one.
TabState two_pane_tab(uint32_t workspace, PaneItemState a, PaneItemState b, uint32_t active) {
    TabState t = app_state::testing::tab_in(workspace, std::move(a));
    auto& g = t.pane_group;
    // tab_in has already put `a` in the group as pane 1, and `b` is added below under id 2. The
    // split itself takes id 3, so next_id has to start at 4 to keep later nodes from reusing an
    // id.
    g.layout.root = LayoutNode{
        SplitNode{3, Axis::Horizontal, 0.5f, LayoutNode{PaneNode{1}}, LayoutNode{PaneNode{2}}}};
    g.layout.active = active;
    g.layout.next_id = 4;
    g.panes.emplace_back(2, std::move(b));
    t.idle_deadline = app_state::kNever;
    return t;
}

// Two workspaces with ids 1 and 2 and no tabs. `active` stays unset, so a test that wants an
// active tab gives that tab's index in s.tabs.
SessionState base() {
    SessionState s;
    Workspace one;
    one.id = 1;
    one.name = "one";
    one.directory = "/w/one";
    Workspace two = one;
    two.id = 2;
    two.name = "two";
    two.directory = "/w/two";
    s.workspaces = {one, two};
    s.active_workspace = 1;
    return s;
}

// `tab` is an index into wb.tabs and must be in range, while `pane` is a pane id. A missing pane
// and a pane that holds something other than a chat both give nullopt.
std::optional<ChatState> chat_in(const Workbench& wb, size_t tab, uint32_t pane) {
    const auto* item = wb.tabs[tab].pane_group->item(pane);
    if (!item)
        return std::nullopt;
    auto state = item->saved_state();
    if (auto* c = std::get_if<ChatState>(&state))
        return *c;
    return std::nullopt;
}

// Members are built in the order declared: the clock needs `raw` and the workbench needs the
// clock, so these three must not be reordered. Tests that restore once per case build their own
// Workbench on the same clock.
struct RestoreTest : ::testing::Test {
    FakeRaw raw;
    AwakeClock clock{raw.source(), "run-test"};
    Workbench wb{clock};
    FakeChats chats;
};

TEST_F(RestoreTest, WithoutSharedChatsEveryLiveTabComesBackInOrder) {
    SessionState s = base();
    s.tabs.push_back(chat_tab(1, chat("a")));
    TabState dormant_terminal = app_state::testing::tab_in(1, TerminalState{"/w/one", 13, {}});
    // Being stale does not close a tab by itself. This one holds a terminal rather than a chat,
    // and the stale chat below is busy, so both must come back live.
    dormant_terminal.stale = true;
    s.tabs.push_back(std::move(dormant_terminal));
    TabState waiting = chat_tab(2, chat("b"));
    waiting.stale = true;
    std::get<ChatState>(waiting.pane_group.panes[0].second)
        .recovery->children.push_back(agent::Child{});
    // A waiting sub-agent counts as work in progress and keeps the chat's tab open; a finished one
    // does not, as the test of dormant tabs shows.
    std::get<ChatState>(waiting.pane_group.panes[0].second).recovery->children[0].status =
        agent::ChildStatus::Waiting;
    s.tabs.push_back(std::move(waiting));
    s.active = 0;
    s.workspaces[0].selected_tab = 0;

    restore_session(wb, std::move(s), chats.inputs());

    ASSERT_EQ(wb.tabs.size(), 3u);
    EXPECT_EQ(wb.tabs[0].workspace, 1u);
    EXPECT_EQ(wb.tabs[2].workspace, 2u);
    EXPECT_TRUE(wb.tabs[1].stale);
    EXPECT_EQ(wb.active_tab, wb.tabs[0].id);
    EXPECT_EQ(wb.last_workspace_id, 2u);
    EXPECT_EQ(chats.merges, 0);
    EXPECT_TRUE(wb.closed_chats.empty());
}

TEST_F(RestoreTest, OneConversationInTwoPanesOfATabStaysInItsActivePane) {
    // Both panes take a turn as the active one, so a restore that simply kept the first pane would
    // fail on the second round.
    for (uint32_t active : {1u, 2u}) {
        Workbench bench{clock};
        SessionState s = base();
        s.tabs.push_back(two_pane_tab(1, chat("same", "left"), chat("same", "right"), active));
        s.tabs[0].pane_group.unseen = {1, 2};
        s.active = 0;
        restore_session(bench, std::move(s), chats.inputs());
        ASSERT_EQ(bench.tabs.size(), 1u);
        const auto& group = *bench.tabs[0].pane_group;
        ASSERT_EQ(group.pane_count(), 1u) << active;
        EXPECT_EQ(group.active_pane(), active);
        auto kept = chat_in(bench, 0, active);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->recovery->draft.text, active == 1 ? "left+right" : "right+left");
        // The removed pane's unseen mark went with it.
        auto unseen = group.saved_state().unseen;
        // The pane ids are 1 and 2, so 3 - active is the id of the removed pane: 2 when pane 1 is
        // active, 1 when pane 2 is.
        EXPECT_EQ(std::count(unseen.begin(), unseen.end(), 3 - active), 0);
    }
}

// Being active outweighs having been left later: the copy left at 400 gives way to the active one
// left at 300. Saved tabs 0 and 2 become restored tabs 0 and 1, and whatever pointed at saved tab
// 1 has to follow the conversation to restored tab 1.
TEST_F(RestoreTest, ATabEmptiedByCombiningRedirectsSelectionAndSentMarkers) {
    SessionState s = base();
    s.tabs.push_back(chat_tab(1, chat("other"), 500));
    s.tabs.push_back(chat_tab(1, chat("same", "dup"), 400));   // emptied
    s.tabs.push_back(chat_tab(1, chat("same", "kept"), 300));  // active: keeps it
    s.active = 2;
    s.workspaces[0].selected_tab = 1;
    // The first number is the saved tab index. This marker points at the emptied tab and must move
    // with the chat, while the next one points at a tab that stays.
    s.sent.push_back({1, 1, "hello"});
    s.sent.push_back({0, 1, "other"});

    restore_session(wb, std::move(s), chats.inputs());

    ASSERT_EQ(wb.tabs.size(), 2u);
    EXPECT_EQ(chat_in(wb, 1, 1)->recovery->draft.text, "kept+dup");
    EXPECT_EQ(wb.active_tab, wb.tabs[1].id);
    ASSERT_EQ(wb.sent.size(), 2u);
    EXPECT_EQ(wb.sent[0].tab, wb.tabs[1].id);
    EXPECT_EQ(wb.sent[0].text, "hello");
    EXPECT_EQ(wb.sent[1].tab, wb.tabs[0].id);
    // The workspace selected the emptied tab; the active tab of the same workspace replaces it.
    EXPECT_EQ(wb.focus_order.back(), wb.tabs[1].id);
}

// A workspace whose selected tab was emptied into a tab of another workspace selects none.
TEST_F(RestoreTest, ASelectionRedirectedIntoAnotherWorkspaceIsCleared) {
    SessionState s = base();
    s.tabs.push_back(chat_tab(1, chat("same", "dup"), 400));   // emptied
    s.tabs.push_back(chat_tab(2, chat("same", "kept"), 300));  // active: keeps it
    s.active = 1;
    s.workspaces[0].selected_tab = 0;
    s.workspaces[1].selected_tab = 1;

    restore_session(wb, std::move(s), chats.inputs());

    ASSERT_EQ(wb.tabs.size(), 1u);
    EXPECT_EQ(wb.tabs[0].workspace, 2u);
    EXPECT_EQ(wb.workspaces[0].selected_tab, std::nullopt);
    // The surviving tab was saved at index 1 and now stands at index 0, so the selection of its
    // own workspace has to shift with it.
    EXPECT_EQ(wb.workspaces[1].selected_tab, std::optional<uint64_t>(0));
}

TEST_F(RestoreTest, BetweenInactiveTabsTheLaterLeftOneKeepsTheConversation) {
    // The leaving times of the two copies and the index of the copy that must stay. The equal pair
    // of 150 shows that a tie goes to the earlier tab.
    struct Case {
        int64_t first_left, second_left;
        size_t keeper;
    } cases[] = {{100, 200, 1}, {200, 100, 0}, {150, 150, 0}};
    for (const auto& c : cases) {
        Workbench bench{clock};
        SessionState s = base();
        s.tabs.push_back(chat_tab(1, chat("x", "a"), c.first_left));
        s.tabs.push_back(chat_tab(1, chat("x", "b"), c.second_left));
        // This tab takes the active place, so neither copy can win by being active and the leaving
        // times decide.
        s.tabs.push_back(app_state::testing::tab_in(1, FilesState{"/w/one"}));
        s.tabs.back().idle_deadline = app_state::kNever;
        s.active = 2;
        restore_session(bench, std::move(s), chats.inputs());
        ASSERT_EQ(bench.tabs.size(), 2u) << c.first_left;
        // Whichever copy stays ends up at index 0, since the files tab comes after both. Only the
        // order within the merged draft tells which one was kept.
        auto kept = chat_in(bench, 0, 1);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->recovery->draft.text, c.keeper == 0 ? "a+b" : "b+a") << c.first_left;
    }
}

TEST_F(RestoreTest, ClosedChatsLoseConversationsOpenInTabs) {
    SessionState s = base();
    s.tabs.push_back(chat_tab(1, chat("open", "tab")));
    s.active = 0;
    // The first entry loses its sole pane and disappears. The second loses pane 1 to the open tab
    // but keeps pane 2, and the third shares its conversation only with that pane, so it stays as
    // well.
    s.closed_chats.push_back({"gone", chat_tab(1, chat("open", "closed"))});
    s.closed_chats.push_back(
        {"both", two_pane_tab(1, chat("open", "c2"), chat("only-closed", "z"), 2)});
    s.closed_chats.push_back({"copy", chat_tab(1, chat("only-closed", "y"))});

    restore_session(wb, std::move(s), chats.inputs());

    ASSERT_EQ(wb.closed_chats.size(), 2u);
    EXPECT_EQ(wb.closed_chats[0].title, "both");
    const auto& panes = wb.closed_chats[0].state->pane_group.panes;
    ASSERT_EQ(panes.size(), 1u);
    EXPECT_EQ(panes[0].first, 2u);
    // A conversation only in closed chats stays in each, all with the merged input.
    const auto& copy = std::get<ChatState>(wb.closed_chats[1].state->pane_group.panes[0].second);
    EXPECT_EQ(copy.recovery->draft.text, "z+y");
    // The open tab takes in the closed copies in list order, "closed" from the first entry and
    // then "c2" from the second.
    EXPECT_EQ(chat_in(wb, 0, 1)->recovery->draft.text, "tab+closed+c2");
}

TEST_F(RestoreTest, AChatStoreFailureSkipsCombiningAndChangesNothing) {
    struct Case {
        // The load case fails on the second call, after one load has already succeeded; the merge
        // case fails on the very first merge.
        const char* name;
        int load_at, merge_at;
    } cases[] = {{"load", 1, -1}, {"merge", -1, 0}};
    for (const auto& c : cases) {
        Workbench bench{clock};
        // Each case needs a fresh store, because the failing call numbers count from zero.
        FakeChats store;
        store.fail_load_at = c.load_at;
        store.fail_merge_at = c.merge_at;
        SessionState s = base();
        s.tabs.push_back(chat_tab(1, chat("same", "a")));
        s.tabs.push_back(chat_tab(1, chat("same", "b")));
        s.active = 0;
        ::testing::internal::CaptureStderr();
        restore_session(bench, std::move(s), store.inputs());
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(bench.tabs.size(), 2u) << c.name;
        EXPECT_NE(err.find("Combining duplicate chats: "), std::string::npos) << c.name;
        // Without the failure this tab would have been emptied into active tab 0. It must still be
        // there with its own draft.
        EXPECT_EQ(chat_in(bench, 1, 1)->recovery->draft.text, "b") << c.name;
    }
}

TEST_F(RestoreTest, DormantIdleChatTabsBecomeClosedChatsUnlessKept) {
    SessionState s = base();
    // The deadline from chat_tab is kNever, so `stale` alone makes these tabs dormant.
    auto dormant = [](ChatState c) {
        TabState t = chat_tab(1, std::move(c));
        t.stale = true;
        return t;
    };
    s.tabs.push_back(dormant(chat("active")));  // 0: active, kept
    s.tabs.push_back(dormant(chat("pinned")));  // 1: pinned, kept
    s.tabs.back().pinned = true;
    s.tabs.push_back(dormant(chat("titled")));  // 2: cleared, manual title
    s.tabs.back().title = ManualTitle{"Mine"};
    ChatState untitled = chat("untitled");
    // A sub-agent that has finished keeps no chat busy.
    untitled.recovery->children.push_back(agent::Child{});
    untitled.recovery->children[0].status = agent::ChildStatus::Complete;
    s.tabs.push_back(dormant(untitled));  // 3: cleared, "New Chat"
    ChatState named = chat("named");
    named.title = "From agent";
    s.tabs.push_back(chat_tab(1, named));  // 4: deadline passed, cleared
    // This tab is not stale. It counts as dormant because its deadline of 1 has passed once the
    // raw clock is advanced by 10 below.
    s.tabs.back().idle_deadline = AwakeTime{1, 0};
    s.tabs.push_back(dormant(make_chat(Harness::Claude, "/w/one")));  // 5: no session, kept
    s.tabs.push_back(dormant(chat("unseen")));                        // 6: unseen pane, kept
    s.tabs.back().pane_group.unseen = {1};
    s.active = 0;
    // Combining redirects a marker to the tab that took the chat in, but a tab moved to the closed
    // chats has no live successor, so its marker is dropped.
    s.sent.push_back({2, 1, "to cleared"});
    raw.advance(10);

    restore_session(wb, std::move(s), chats.inputs());

    // Of the seven saved tabs, 0, 1, 5 and 6 stay live and 2, 3 and 4 move to the closed chats.
    ASSERT_EQ(wb.tabs.size(), 4u);
    ASSERT_EQ(wb.closed_chats.size(), 3u);
    // The three titles come from three sources: the tab's manual title, the fixed text when there
    // is no title at all, and the chat's own title.
    EXPECT_EQ(wb.closed_chats[0].title, "Mine");
    EXPECT_EQ(wb.closed_chats[1].title, "New Chat");
    EXPECT_EQ(wb.closed_chats[2].title, "From agent");
    // Saved as not stale, the tab is marked stale on its way into the closed chats.
    EXPECT_TRUE(wb.closed_chats[2].state->stale);
    // Only the chats that are cleared have their input flushed, in tab order; the kept tabs never
    // reach the store's flush.
    EXPECT_EQ(chats.flushed, (std::vector<std::string>{"titled", "untitled", "named"}));
    EXPECT_TRUE(wb.sent.empty());
}

TEST_F(RestoreTest, AFailedFlushKeepsTheTabLive) {
    // Makes the first flush fail, which is the one for the stale chat. A tab may close only once
    // its input has been emptied, so this one has to stay.
    chats.fail_flush_at = 0;
    SessionState s = base();
    s.tabs.push_back(app_state::testing::tab_in(1, FilesState{"/w/one"}));
    s.tabs.push_back(chat_tab(1, chat("idle")));
    s.tabs.back().stale = true;
    s.active = 0;
    ::testing::internal::CaptureStderr();
    restore_session(wb, std::move(s), chats.inputs());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(wb.tabs.size(), 2u);
    EXPECT_TRUE(wb.closed_chats.empty());
    EXPECT_NE(err.find("Clearing inactive chat: read-only"), std::string::npos);
}

TEST_F(RestoreTest, ClosedChatsAndHomesOfAMissingWorkspace) {
    SessionState s = base();
    // base() has no workspace 7. A closed chat that belongs to it is dropped, whereas a chat home
    // stays in the list and only loses its workspace.
    s.closed_chats.push_back({"lost", chat_tab(7, chat("lost"))});
    s.closed_chats.push_back({"kept", chat_tab(2, chat("kept"))});
    s.chat_homes.push_back({Harness::Claude, "lost", 7});
    s.chat_homes.push_back({Harness::Claude, "kept", 2});
    restore_session(wb, std::move(s), chats.inputs());
    ASSERT_EQ(wb.closed_chats.size(), 1u);
    EXPECT_EQ(wb.closed_chats[0].title, "kept");
    EXPECT_EQ(wb.chat_homes[0].workspace, std::nullopt);
    EXPECT_EQ(wb.chat_homes[1].workspace, 2u);
    EXPECT_EQ(wb.active_tab, 0u);
}

TEST_F(RestoreTest, NoWorkspacesAndNoActiveTab) {
    SessionState s;
    restore_session(wb, std::move(s), chats.inputs());
    EXPECT_EQ(wb.last_workspace_id, 0u);
    EXPECT_EQ(wb.active_tab, 0u);
    EXPECT_TRUE(wb.tabs.empty());
}

// A restore into a window that already holds a session keeps nothing of it: its tabs, closed
// chats and focus history go, and without an active tab saved none is made active.
TEST_F(RestoreTest, ASecondRestoreKeepsNothingOfTheFirst) {
    SessionState first = base();
    first.tabs.push_back(chat_tab(1, chat("a")));
    first.closed_chats.push_back({"closed", chat_tab(1, chat("closed"))});
    first.active = 0;
    restore_session(wb, std::move(first), chats.inputs());
    ASSERT_EQ(wb.closed_chats.size(), 1u);

    SessionState second = base();
    second.tabs.push_back(chat_tab(2, chat("b")));
    restore_session(wb, std::move(second), chats.inputs());
    ASSERT_EQ(wb.tabs.size(), 1u);
    EXPECT_EQ(wb.tabs[0].workspace, 2u);
    EXPECT_TRUE(wb.closed_chats.empty());
    // The tab enters the focus history although it is not active, and no id from the first restore
    // is left in it.
    EXPECT_EQ(wb.focus_order, (std::vector<uint32_t>{wb.tabs[0].id}));
    EXPECT_EQ(wb.active_tab, 0u);
}

// The conversation journal's store is written by every merge on its own. A restore killed after
// the first merge has committed, and run again from the same saved session, must leave exactly
// the input an uninterrupted restore leaves: nothing typed is lost and nothing is merged twice.
SessionState three_copies_of_one_chat() {
    SessionState s = base();
    const char* drafts[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
        ChatState c = chat("shared", drafts[i]);
        // The ids are fixed so that the killed run and the repeated run hand the store exactly the
        // same three copies.
        c.recovery->id = "00000000-0000-4000-8000-00000000000" + std::to_string(i + 1);
        s.tabs.push_back(chat_tab(1, std::move(c), 300 - 100 * i));
    }
    // Tab 0 keeps the chat, so "first" stays the draft and the other two texts are merged into it.
    s.active = 0;
    return s;
}

// The kept chat's unsent input as the journal gives it back: its draft, then its queued texts.
std::vector<std::string> kept_input(agent::AgentStores& stores, const Workbench& bench) {
    EXPECT_EQ(bench.tabs.size(), 1u);
    auto kept = chat_in(bench, 0, 1);
    EXPECT_TRUE(kept);
    if (!kept)
        return {};
    // A load can succeed and still give no queue, so the result and the queue are checked
    // separately below.
    auto queue = agent::load_saved_input(stores, *kept);
    EXPECT_TRUE(queue.ok());
    std::vector<std::string> out{kept->recovery->draft.text};
    if (queue.ok() && *queue)
        for (const auto& entry : (*queue)->prompts)
            out.push_back(entry.prompt.text);
    return out;
}

TEST_F(RestoreTest, ARestoreKilledAfterAMergeAndRunAgainLeavesTheSameInput) {
    zephrin::testing::TempDir root{"restore-kill"};
    std::vector<std::string> uninterrupted;
    {
        // The reference run and the killed run use separate state directories; otherwise the
        // second would find the merges of the first already stored.
        zephrin::testing::ScopedEnv env{"ZEPHRIN_STATE_DIR", (root.path() / "whole").string()};
        auto stores = std::make_shared<agent::AgentStores>();
        Workbench bench{clock};
        restore_session(bench, three_copies_of_one_chat(), journal_chat_inputs(stores));
        uninterrupted = kept_input(*stores, bench);
    }
    // Unlike the fake store, the journal does not join the texts: "first" is the draft, and the
    // other two follow as queued entries.
    ASSERT_EQ(uninterrupted, (std::vector<std::string>{"first", "second", "third"}));

    zephrin::testing::ScopedEnv env{"ZEPHRIN_STATE_DIR", (root.path() / "killed").string()};
    // Passed by copy to the child's restore and to the parent's, so both begin from the same saved
    // session.
    SessionState saved = three_copies_of_one_chat();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child opens its stores after the fork rather than sharing any with the parent. If it
    // does get to the end, _exit skips the destructors and exit handlers copied from the parent,
    // which would include removing the temporary directory.
    if (child == 0) {
        ChatInputs dying = journal_chat_inputs(std::make_shared<agent::AgentStores>());
        // The real merge returns before the signal is raised, so the process dies with exactly one
        // merge done. SIGKILL cannot be caught, so no cleanup code runs.
        dying.merge = [merge = dying.merge](ChatState& target, const ChatState& dup) {
            auto r = merge(target, dup);
            ::raise(SIGKILL);
            return r;
        };
        Workbench bench{clock};
        restore_session(bench, saved, dying);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A normal exit would mean that no merge was reached, and the comparison below would then
    // prove nothing about an interrupted restore.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    // New stores over the directory the child wrote to, as a restarted process would have.
    auto stores = std::make_shared<agent::AgentStores>();
    Workbench bench{clock};
    restore_session(bench, saved, journal_chat_inputs(stores));
    EXPECT_EQ(kept_input(*stores, bench), uninterrupted);
}

}  // namespace
}  // namespace zephrin::session_restore
