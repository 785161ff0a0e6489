/*
 * Drives a Workbench through its public operations, with no window, and checks what each leaves
 * behind: sidebar order, active tab, stale flags, idle deadlines and the closed-item records.
 * Tests add tabs through the fixture, act on them, and step time by hand with `raw.advance`, so
 * deadlines can be compared exactly. Some states, such as stale tabs or a save in progress, are
 * set directly on the records rather than reached by waiting or disk work. Table-driven tests
 * build a new fixture for each case, except the workspace-move table, whose rows build on one
 * another.
 */
#include "workbench/workbench.h"

#include <gtest/gtest.h>

#include "workbench/test_support/fixture.h"

namespace zephrin::workbench {
namespace {

using namespace testing;
using V = std::vector<uint32_t>;

// The fixture is a base class, so tests use `wb`, `raw`, `clock`, `add` and `order` unqualified.
// GoogleTest constructs a new object for each test, so no tabs, ids or time carry over.
struct WorkbenchTest : ::testing::Test, WindowFixture {};

TEST_F(WorkbenchTest, NewTabsStayBehindTheLeadingPinnedRun) {
    for (int i = 0; i < 3; ++i)
        wb.set_tab_pinned(add(files_group()), true);
    // `insert_tab_at` takes its id from the caller, so the test advances the window's own counter
    // to keep ids unique. Position 0 is a request only: with pinned tabs at 0 to 2, the unpinned
    // tab ends up at index 3.
    wb.insert_tab_at(++wb.last_tab_id, std::nullopt, 1, false, {}, files_group(), 0);
    EXPECT_EQ(wb.tabs[3].id, wb.last_tab_id) << "unpinned at 0 lands after three pinned";
    // Position 99 lies far past the four tabs present. The pinned tab still goes to index 3, right
    // after the pinned run, and pushes the earlier unpinned tab to 4.
    wb.insert_tab_at(++wb.last_tab_id, std::nullopt, 1, true, {}, files_group(), 99);
    EXPECT_EQ(wb.tabs[3].id, wb.last_tab_id) << "pinned at the end lands at the end of the run";
}

TEST_F(WorkbenchTest, PlacementFollowsTheSidebarMode) {
    wb.set_tab_pinned(add(files_group()), true);
    uint32_t a = add(files_group());
    // Top means first below the pinned run, not index 0, so this tab lands between tab 1 and `a`.
    uint32_t top = wb.insert_tab(1, files_group(), Preview::No, Placement::Top);
    uint32_t bottom = wb.insert_tab(1, files_group(), Preview::No, Placement::Bottom);
    // The literal 1 is the pinned tab's id, the first that this fixture's counter gave out.
    EXPECT_EQ(order(), (V{1, top, a, bottom}));
    EXPECT_EQ(wb.active_tab, bottom);
}

TEST_F(WorkbenchTest, APreviewReusesOnlyItsOwnWorkspacesCleanPreviewTab) {
    uint32_t p1 = wb.insert_tab(1, document_group(), Preview::Yes, Placement::Bottom);
    uint32_t p2 = wb.insert_tab(2, document_group(), Preview::Yes, Placement::Bottom);
    // Workspace 1 already has a clean preview, so its tab is reused under the same id and the
    // count stays at two, although a tab of workspace 2 was the last one inserted.
    EXPECT_EQ(wb.insert_tab(1, document_group("/w/one/b.txt"), Preview::Yes, Placement::Bottom),
              p1);
    EXPECT_EQ(wb.tabs.size(), 2u);
    EXPECT_TRUE(wb.tab(p2)->preview) << "another workspace's preview is left alone";

    // The draft is built from two different texts, which makes the document count as unsaved.
    auto dirty = std::make_unique<PaneGroup>(PaneGroupState{
        "/w/one",
        layout::fresh_layout(),
        {{1, DocumentState{"/w/one", Path("/w/one/c.txt"),
                           DocumentDraft{make_draft_text("x"), make_draft_text("y")}}}},
        {}});
    // Only the group is swapped, so the tab keeps its preview flag and the draft is the only thing
    // that can prevent reuse.
    wb.tab(p1)->pane_group = std::move(dirty);
    uint32_t fresh = wb.insert_tab(1, document_group(), Preview::Yes, Placement::Bottom);
    EXPECT_NE(fresh, p1) << "an unsaved preview is not replaced";
    // The unsaved tab is kept but becomes an ordinary one, so the workspace is left with a single
    // preview, the new tab.
    EXPECT_FALSE(wb.tab(p1)->preview);
    EXPECT_TRUE(wb.tab(fresh)->preview);
}

// Neighbours are tried in order: the following tabs, then the preceding ones, passing over stale
// and bar-closed tabs. In the third case tab 1 goes, 2 is stale and 0 is bar-closed, which leaves
// 3. In the last case every remaining tab is stale and the answer is 3, not the adjacent 2; 3 is
// also the tab that was focused just before tab 1.
TEST_F(WorkbenchTest, TakingOutTheActiveTabShowsItsNeighbour) {
    struct Case {
        const char* why;
        size_t take;
        std::vector<size_t> stale;
        std::vector<size_t> bar_closed;
        size_t expected;  // index in the original order, or -1 for none
    };
    std::vector<Case> cases = {
        {"the following tab", 1, {}, {}, 2},
        {"the last one falls back to the preceding", 3, {}, {}, 2},
        {"stale and bar-closed tabs are passed over", 1, {2}, {0}, 3},
        {"a stale tab is taken when nothing else remains", 1, {0, 2, 3}, {}, 3},
    };
    for (const auto& c : cases) {
        WindowFixture f;
        std::vector<uint32_t> ids;
        for (int i = 0; i < 4; ++i)
            ids.push_back(f.add(files_group()));
        for (size_t i : c.stale)
            f.wb.tab(ids[i])->stale = true;
        for (size_t i : c.bar_closed)
            f.wb.tab(ids[i])->bar_closed = true;
        // Adding leaves the last tab active, so the tab to be taken is activated first; otherwise
        // no replacement would need choosing.
        f.wb.activate_tab(ids[c.take]);
        f.wb.take_tab(ids[c.take]);
        // `ids` keeps the original order, so an expected index still names the right tab after the
        // removal has shifted `wb.tabs`.
        EXPECT_EQ(f.wb.active_tab, ids[c.expected]) << c.why;
    }
}

TEST_F(WorkbenchTest, TheClosedTabQueueHoldsThirty) {
    // 31 entries go into a queue capped at 30. New ones join at the back and the oldest leaves
    // from the front, so entry 1 is gone and entry 2 is now first. The ids match no open tab,
    // which the queue accepts.
    for (uint32_t i = 1; i <= 31; ++i)
        wb.push_closed_tab(closed::BarClosed{i});
    ASSERT_EQ(wb.closed_tabs.size(), 30u);
    EXPECT_EQ(std::get<closed::BarClosed>(wb.closed_tabs.front()).tab, 2u);
}

TEST_F(WorkbenchTest, ActivatingABarClosedTabBringsItBack) {
    uint32_t a = add(files_group());
    uint32_t b = add(files_group());
    wb.close_tab_in_bar(a);
    // An unrelated entry that must survive: activation may remove only the entries that refer to
    // the activated tab.
    wb.push_closed_tab(closed::Chat{9});
    wb.push_closed_tab(closed::BarClosed{a});
    EXPECT_TRUE(wb.tab(a)->bar_closed);
    EXPECT_EQ(wb.active_tab, b);
    // Showing the tab both clears its flag and takes its entry out of the queue. A leftover entry
    // would make a later reopen act on a tab that is already back.
    wb.activate_tab(a);
    EXPECT_FALSE(wb.tab(a)->bar_closed);
    ASSERT_EQ(wb.closed_tabs.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<closed::Chat>(wb.closed_tabs.front()));
}

// Id 0 clears the active tab and hides the group that was showing, but must not enter
// `focus_order`, where it would stand for a tab that does not exist.
TEST_F(WorkbenchTest, ActivatingNoTabKeepsTheFocusOrder) {
    uint32_t a = add(files_group());
    wb.activate_tab(0);
    EXPECT_EQ(wb.active_tab, 0u);
    EXPECT_EQ(wb.focus_order, (V{a}));
    EXPECT_FALSE(wb.tab(a)->pane_group->visible);
}

TEST_F(WorkbenchTest, LeavingATabStampsItUnlessItIsStale) {
    uint32_t a = add(files_group());
    uint32_t b = add(files_group());
    wb.activate_tab(a);
    raw.advance(100);
    wb.activate_tab(b);
    // Tab `a` was left at second 100, so it is due at 100 + 25,200 = 25,300.
    EXPECT_EQ(wb.tab(a)->idle_deadline, (AwakeTime{100 + kIdleSeconds, 0}));
    wb.tab(b)->stale = true;
    AwakeTime kept = wb.tab(b)->idle_deadline;
    // Time moves again so that a wrong stamp would show: leaving `b` at second 200 would set
    // 25,400 instead of the kept deadline.
    raw.advance(100);
    wb.activate_tab(a);
    EXPECT_EQ(wb.tab(b)->idle_deadline, kept);
}

// The window's terminal restorer stood in for: which groups it was asked about, and its answer.
struct Restorer {
    bool answer{true};
    // Addresses are recorded only to tell which group was asked about; they are compared, never
    // followed.
    std::vector<const PaneGroup*> asked{};
    // The callback holds this object's address, so a Restorer must stay alive and in place while
    // the workbench can still call it. `answer` is read at each call, so a test may change it
    // after installing.
    void install(Workbench& wb) {
        wb.restore_archived_terminals = [this](PaneGroup& g) {
            asked.push_back(&g);
            return answer;
        };
    }
};

// Showing a dormant tab is not enough to make it live: the restorer's answer decides. On true the
// tab loses its stale flag and gets a new deadline; on false it is shown but stays stale with its
// old deadline.
TEST_F(WorkbenchTest, ShowingADormantTabRevivesItOnlyWhenATerminalComesBack) {
    struct Case {
        const char* why;
        bool restored;
        bool stale_after;
    };
    for (const Case c :
         {Case{"a terminal came back", true, false}, Case{"nothing was archived", false, true}}) {
        WindowFixture f;
        Restorer restorer{c.restored};
        restorer.install(f.wb);
        uint32_t a = f.add(terminal_group(false));
        uint32_t b = f.add(files_group());
        // This reference points into the `tabs` vector, so it is good only while no tab is
        // inserted, removed or moved.
        Tab& dormant = *f.wb.tab(a);
        dormant.stale = true;
        AwakeTime kept = dormant.idle_deadline;
        f.raw.advance(1'000);
        // Adding a tab shows it and so already consults the restorer; those calls are dropped to
        // leave just the one made by the activation below.
        restorer.asked.clear();
        f.wb.activate_tab(a);
        EXPECT_EQ(restorer.asked, std::vector<const PaneGroup*>{dormant.pane_group.get()}) << c.why;
        EXPECT_EQ(dormant.stale, c.stale_after) << c.why;
        // 1,000 + 25,200 gives a deadline of 26,200 seconds.
        const AwakeTime revived{1'000 + kIdleSeconds, 0};
        EXPECT_EQ(dormant.idle_deadline, c.restored ? revived : kept) << c.why;
        EXPECT_FALSE(f.wb.tab(b)->pane_group->visible) << c.why;
    }
}

TEST_F(WorkbenchTest, ActivatingTheShownTabAgainAsksForItsTerminalsButKeepsItsStampsUnlessOneCame) {
    Restorer restorer{false};
    restorer.install(wb);
    uint32_t a = add(terminal_group(false));
    AwakeTime first = wb.tab(a)->idle_deadline;
    raw.advance(10);
    wb.activate_tab(a);
    // One call came from adding the tab and one from activating it again, so re-activation does
    // ask even though the tab is already showing.
    EXPECT_EQ(restorer.asked.size(), 2u);
    EXPECT_EQ(wb.tab(a)->idle_deadline, first);
    EXPECT_TRUE(wb.tab(a)->pane_group->visible);
    restorer.answer = true;
    wb.activate_tab(a);
    // Now that a terminal came back, the tab counts as used at second 10 and is due at 25,210.
    EXPECT_EQ(wb.tab(a)->idle_deadline, (AwakeTime{10 + kIdleSeconds, 0}));
}

TEST_F(WorkbenchTest, PinningOrDroppingATabAmongLiveOnesBringsBackItsTerminals) {
    Restorer restorer;
    restorer.install(wb);
    uint32_t a = add(terminal_group(false));
    uint32_t b = add(terminal_group(false));
    uint32_t c = add(terminal_group(false));
    // The groups are held through `unique_ptr`, so these addresses stay correct when the moves
    // below shift the tabs around in the vector.
    const PaneGroup* group_c = wb.tab(c)->pane_group.get();
    const PaneGroup* group_a = wb.tab(a)->pane_group.get();
    wb.move_tab(c, destination::Inactive{});
    wb.move_tab(a, destination::Inactive{});
    restorer.asked.clear();
    wb.set_tab_pinned(c, true);
    EXPECT_EQ(restorer.asked, std::vector<const PaneGroup*>{group_c});
    EXPECT_FALSE(wb.tab(c)->stale);
    restorer.asked.clear();
    wb.set_tab_pinned(c, false);
    EXPECT_TRUE(restorer.asked.empty()) << "unpinning leaves the terminals as they are";
    // `b` is live, so dropping `a` beside it makes `a` live too, and that change is what asks for
    // its terminals.
    ASSERT_TRUE(wb.move_tab(a, destination::BesideTab{b, false}));
    EXPECT_FALSE(wb.tab(a)->stale);
    EXPECT_EQ(restorer.asked, std::vector<const PaneGroup*>{group_a});
}

TEST_F(WorkbenchTest, ShowingAnotherWorkspacesTabSwitchesWorkspaceAndFolder) {
    // The group starts in a folder that belongs to neither workspace, so finding `/w/two` below
    // proves that the workspace's folder replaced it.
    uint32_t t = add(files_group("/elsewhere"), 2);
    wb.activate_tab(t);
    EXPECT_EQ(wb.active_workspace, 2u);
    EXPECT_EQ(wb.tab(t)->pane_group->directory(), Path("/w/two"));
}

TEST_F(WorkbenchTest, ChatHomesKeepOneEntryPerChatAndTheNewest1024) {
    uint32_t t = add(chat_group("s1"));
    wb.update_chat_homes();
    // The tab changes workspace under the same session, so the second update must replace the
    // chat's home rather than add another.
    wb.tab(t)->workspace = 2;
    wb.update_chat_homes();
    ASSERT_EQ(wb.chat_homes.size(), 1u);
    EXPECT_EQ(wb.chat_homes[0].workspace, 2u);
    // With `s1` at the front there are now 1,026 entries. The update moves the open chat's entry
    // to the back and then trims two from the front, `x0` and `x1`. Had `s1` kept its place, it
    // would have been the first to go.
    for (int i = 0; i < 1025; ++i)
        wb.chat_homes.push_back({Harness::Codex, "x" + std::to_string(i), 1});
    wb.update_chat_homes();
    EXPECT_EQ(wb.chat_homes.size(), 1024u);
    EXPECT_EQ(wb.chat_homes.back().session, "s1");
}

TEST_F(WorkbenchTest, ClosingATabFilesItByWhatItHeld) {
    uint32_t idle_chat = add(chat_group(std::nullopt));
    EXPECT_TRUE(wb.remove_tab(idle_chat));
    EXPECT_TRUE(wb.closed_tabs.empty()) << "a chat without a session leaves nothing";
    EXPECT_TRUE(wb.closed_chats.empty());

    uint32_t chat = add(chat_group("s1"));
    // The extra terminal pane shows that one chat with a session is enough for the whole tab to be
    // filed as a closed chat and not as a `closed::Tab`.
    wb.tab(chat)->pane_group->split(layout::PaneSide::Right, TerminalState{"/w/one", 13, {}});
    EXPECT_TRUE(wb.remove_tab(chat));
    ASSERT_EQ(wb.closed_chats.size(), 1u);
    EXPECT_EQ(wb.closed_chats[0].tab, chat);
    EXPECT_TRUE(std::holds_alternative<closed::Chat>(wb.closed_tabs.back()));

    // This tab takes index 0, so the document's recorded position is 1 and cannot be confused with
    // a default of 0.
    add(files_group());
    uint32_t doc = add(document_group());
    EXPECT_TRUE(wb.remove_tab(doc));
    const auto* entry = std::get_if<closed::Tab>(&wb.closed_tabs.back());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->position, 1u);
    EXPECT_EQ(entry->tab, doc);
}

TEST_F(WorkbenchTest, ATabIsNeverRemovedWhileSaving) {
    uint32_t doc = add(document_group());
    // Pane 1 is the group's first pane. Only the flag is set, no save runs, and that alone makes
    // `remove_tab` refuse and leave the tab in place.
    wb.tab(doc)->pane_group->item(1)->set_document_saving(true);
    EXPECT_FALSE(wb.remove_tab(doc));
    EXPECT_TRUE(wb.tab(doc));
}

TEST_F(WorkbenchTest, AReopenedChatReturnsWithItsOldIdStaleAtTheEnd) {
    uint32_t chat = add(chat_group("s1"));
    uint32_t other = add(files_group());
    wb.remove_tab(chat);
    // Moving the clock separates the reopening time from the time of closing, so the deadline
    // check below shows that it was set anew.
    raw.advance(60);
    EXPECT_EQ(wb.reopen_closed(), chat);
    EXPECT_EQ(order(), (V{other, chat}));
    EXPECT_TRUE(wb.tab(chat)->stale);
    // The tab is due at second 60 itself, not seven hours later, although it is the active one:
    // reopening a chat does not count as using it.
    EXPECT_EQ(wb.tab(chat)->idle_deadline, clock.now());
    EXPECT_EQ(wb.active_tab, chat);
    EXPECT_TRUE(wb.closed_chats.empty());
}

TEST_F(WorkbenchTest, AClosedChatOfADeletedWorkspaceComesBackInTheActiveOne) {
    uint32_t chat = add(chat_group("s1"), 2);
    wb.remove_tab(chat);
    // The record is erased directly because `close_workspace` would also forget the closed chats
    // of that workspace, leaving nothing to restore.
    std::erase_if(wb.workspaces, [](const Workspace& w) { return w.id == 2; });
    wb.active_workspace = 1;
    ASSERT_EQ(wb.restore_closed_chat(chat), chat);
    EXPECT_EQ(wb.tab(chat)->workspace, 1u);
}

TEST_F(WorkbenchTest, RestoringAChatOpenElsewhereFocusesItThere) {
    uint32_t chat = add(chat_group("s1"));
    wb.remove_tab(chat);
    uint32_t open = add(files_group());
    wb.tab(open)->pane_group->split(layout::PaneSide::Right, make_chat_state("s1"));
    // Focus is put back on pane 1, so ending on pane 2 proves that the restore found the pane that
    // holds the chat.
    wb.tab(open)->pane_group->activate_pane(1);
    wb.tab(open)->stale = true;
    // The result is the id of the tab that already shows the chat. No second tab is made under the
    // old id, and the stale tab found becomes live, unlike a chat reopened in a tab of its own.
    EXPECT_EQ(wb.restore_closed_chat(chat), open);
    EXPECT_EQ(wb.tab(open)->pane_group->active_pane(), 2u);
    EXPECT_FALSE(wb.tab(open)->stale);
    EXPECT_FALSE(wb.tab(chat));
}

TEST_F(WorkbenchTest, MovingToInactiveUnpinsAndPutsItFirstAmongTheInactive) {
    uint32_t a = add(files_group());
    uint32_t b = add(files_group());
    uint32_t c = add(files_group());
    wb.move_tab(b, destination::Inactive{});
    wb.set_tab_pinned(a, true);
    // Five seconds set the two inactive tabs apart: `b` became due at 0 and `a` at 5. The order
    // goes from a, b, c to a, c, b after the first move, and ends as c, a, b with the later one
    // ahead.
    raw.advance(5);
    ASSERT_TRUE(wb.move_tab(a, destination::Inactive{}));
    EXPECT_EQ(order(), (V{c, a, b}));
    EXPECT_FALSE(wb.tab(a)->pinned);
    EXPECT_TRUE(wb.tab(a)->stale);
    EXPECT_EQ(wb.tab(a)->idle_deadline, clock.now());
}

// The active tab moved to inactive gives way to the previously focused one and stays due, even
// while its live terminal waits for the sweep that archives it.
TEST_F(WorkbenchTest, MovingTheActiveTabToInactiveShowsThePreviousAndKeepsItDue) {
    uint32_t other = add(files_group());
    uint32_t terminal = add(terminal_group(true));
    // Focusing `other` and then `terminal` makes `other` the tab to fall back on.
    wb.activate_tab(other);
    wb.activate_tab(terminal);
    raw.advance(5);
    ASSERT_TRUE(wb.move_to_inactive(terminal));
    EXPECT_EQ(wb.active_tab, other);
    EXPECT_FALSE(wb.tab(terminal)->stale) << "live until its terminal is archived";
    // Leaving a live tab normally stamps it, which here would give 5 + 25,200 = 25,205. The move
    // must win over that stamp.
    EXPECT_EQ(wb.tab(terminal)->idle_deadline, clock.now()) << "due at once, not in seven hours";
    // The sweep is brought forward to now, so the idle pass need not wait out its 30-second
    // interval before archiving the terminal.
    EXPECT_EQ(wb.next_terminal_sweep, clock.now());
    EXPECT_FALSE(wb.move_to_inactive(99));
}

TEST_F(WorkbenchTest, DroppingBesideATabTakesItsPlaceAndState) {
    struct Case {
        const char* why;
        size_t moving;
        size_t target;
        bool after;
        bool pin_moving;
        V expected;  // positions in the original order
    };
    // Tabs 0 and 1 pinned, 2 and 3 live, 4 inactive.
    std::vector<Case> cases = {
        {"after its right neighbour moves one place right", 2, 3, true, false, {0, 1, 3, 2, 4}},
        {"before its right neighbour stays", 2, 3, false, false, {0, 1, 2, 3, 4}},
        {"an unpinned tab dropped among the pinned goes first after them",
         3,
         0,
         false,
         false,
         {0, 1, 3, 2, 4}},
        {"a pinned tab dropped below stays at the end of the pinned block",
         0,
         3,
         true,
         true,
         {1, 0, 2, 3, 4}},
    };
    // The drop position gives way to the pinned block. Dropping 3 before pinned 0 puts it at index
    // 2, the first place after the block; dropping pinned 0 after 3 takes it only to index 1, the
    // block's last place.
    for (const auto& c : cases) {
        WindowFixture f;
        std::vector<uint32_t> ids;
        for (int i = 0; i < 5; ++i)
            ids.push_back(f.add(files_group()));
        f.wb.set_tab_pinned(ids[0], true);
        f.wb.set_tab_pinned(ids[1], true);
        f.wb.move_tab(ids[4], destination::Inactive{});
        // A drop that leaves the order as it was, as in the second case, still returns true; false
        // is for moves that cannot be made.
        ASSERT_TRUE(f.wb.move_tab(ids[c.moving], destination::BesideTab{ids[c.target], c.after}))
            << c.why;
        V expected;
        for (size_t i : c.expected)
            expected.push_back(ids[i]);
        EXPECT_EQ(f.order(), expected) << c.why;
    }
}

TEST_F(WorkbenchTest, DroppingBesideAnInactiveTabMakesAnUnpinnedTabInactive) {
    uint32_t live = add(files_group());
    uint32_t pinned = add(files_group());
    wb.set_tab_pinned(pinned, true);
    uint32_t inactive = add(files_group());
    wb.move_tab(inactive, destination::Inactive{});
    ASSERT_TRUE(wb.move_tab(live, destination::BesideTab{inactive, true}));
    EXPECT_TRUE(wb.tab(live)->stale);
    EXPECT_EQ(wb.tab(live)->idle_deadline, wb.tab(inactive)->idle_deadline);
    // A pinned tab dropped at the same spot stays live, so the target's inactive state passes only
    // to unpinned tabs.
    ASSERT_TRUE(wb.move_tab(pinned, destination::BesideTab{inactive, true}));
    EXPECT_FALSE(wb.tab(pinned)->stale);
    EXPECT_FALSE(wb.move_tab(live, destination::BesideTab{live, true})) << "beside itself";
    EXPECT_FALSE(wb.move_tab(live, destination::Workspace{9}));
}

TEST_F(WorkbenchTest, MovingTheActiveTabAwayShowsTheWorkspacesLatestTab) {
    uint32_t a = add(files_group());
    uint32_t b = add(files_group());
    // The active tab leaves but the view does not follow it: workspace 1 stays in front and shows
    // `a`.
    ASSERT_TRUE(wb.move_tab(b, destination::Workspace{2}));
    EXPECT_EQ(wb.active_tab, a);
    ASSERT_TRUE(wb.move_tab(a, destination::Workspace{2}));
    EXPECT_EQ(wb.active_tab, 0u) << "none left in the active workspace";
}

TEST_F(WorkbenchTest, PinningRevivesAndUnpinningGoesFirstAfterThePinned) {
    uint32_t a = add(files_group());
    uint32_t b = add(files_group());
    uint32_t c = add(files_group());
    // The order runs a, b, c, then c, a, b once `c` is pinned, c, b, a once `b` is, and b, c, a
    // when `c` is unpinned. Pinned tabs join the end of their block, and `c` stays live after
    // losing its pin.
    wb.move_tab(c, destination::Inactive{});
    wb.set_tab_pinned(c, true);
    EXPECT_FALSE(wb.tab(c)->stale);
    wb.set_tab_pinned(b, true);
    EXPECT_EQ(order(), (V{c, b, a}));
    wb.set_tab_pinned(c, false);
    EXPECT_EQ(order(), (V{b, c, a}));
    EXPECT_FALSE(wb.tab(c)->stale);
}

TEST_F(WorkbenchTest, WorkspacesAreMadeRenamedAndRefoldered) {
    // The name is empty, so the folder's last component is used. The new id follows the fixture's
    // two workspaces.
    uint32_t id = wb.create_workspace("/w/app", 3, "", 0xFF0000);
    EXPECT_EQ(id, 3u);
    EXPECT_EQ(wb.active_workspace, 3u);
    EXPECT_EQ(wb.workspace(3)->name, "app");
    EXPECT_EQ(wb.workspace(3)->icon, 3u);
    EXPECT_EQ(Workbench::new_workspace(9, "/").name, "/");
    EXPECT_EQ(Workbench::new_workspace(9, "/w/app/").name, "app");
    // The literal is split because a hex escape takes in every hex digit that follows, and the `a`
    // of `app` is one. The byte FF cannot occur in UTF-8, so it is replaced while the rest of the
    // name is kept.
    EXPECT_EQ(Workbench::new_workspace(9,
                                       "/w/\xFF"
                                       "app")
                  .name,
              "\xEF\xBF\xBD"
              "app")
        << "a folder name that is not UTF-8 still names the workspace in text";

    // 17 is over the limit of 16, and the whole call is dropped: the valid colour passed with it
    // is not applied either.
    wb.set_workspace_appearance(3, 17, 0x00FF00);
    EXPECT_EQ(wb.workspace(3)->icon, 3u) << "an icon over 16 is ignored";
    EXPECT_EQ(wb.workspace(3)->color, 0xFF0000u);

    uint32_t t = add(files_group("/w/app"), 3);
    // `app` equals the old folder's last component, so it counts as derived and changes. `Mine`
    // differs from `lib` at the next refolder and is therefore left alone.
    wb.refolder_workspace(3, "/w/lib");
    EXPECT_EQ(wb.workspace(3)->name, "lib") << "a derived name follows the folder";
    EXPECT_EQ(wb.tab(t)->pane_group->directory(), Path("/w/lib"));
    wb.rename_workspace(3, "Mine");
    wb.refolder_workspace(3, "/w/other");
    EXPECT_EQ(wb.workspace(3)->name, "Mine") << "a chosen name stays";

    wb.rename_workspace(3, "");
    EXPECT_EQ(wb.workspace(3)->name, "Mine") << "an empty rename keeps the name";
    wb.rename_tab(t, "Notes");
    EXPECT_EQ(wb.display_title(*wb.tab(t)), "Notes");
    // Unlike a workspace, which keeps its name, a tab given an empty name loses its title and
    // falls back to that of its lone files pane.
    wb.rename_tab(t, "");
    EXPECT_FALSE(wb.tab(t)->title) << "an empty rename brings the automatic title back";
    EXPECT_EQ(wb.display_title(*wb.tab(t)), "Files · app");
}

TEST_F(WorkbenchTest, WorkspacesMoveBeforeAnotherOrToTheEnd) {
    wb.workspaces.push_back(Workbench::new_workspace(3, "/w/three"));
    auto ids = [&] {
        std::vector<uint32_t> out;
        for (const auto& w : wb.workspaces)
            out.push_back(w.id);
        return out;
    };
    struct Case {
        uint32_t id;
        std::optional<uint32_t> before;
        bool changed;
        V order;
    };
    // Rows run in order on the same list, each starting from the order the row before it left.
    // From 1, 2, 3, moving 3 before 1 gives 3, 1, 2, and repeating it changes nothing. Unknown
    // ids, in either place, and a move before itself also return false.
    std::vector<Case> cases = {
        {3, 1, true, {3, 1, 2}},  {3, 1, false, {3, 1, 2}}, {3, std::nullopt, true, {1, 2, 3}},
        {1, 3, true, {2, 1, 3}},  {1, 9, false, {2, 1, 3}}, {9, 1, false, {2, 1, 3}},
        {2, 2, false, {2, 1, 3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wb.move_workspace(c.id, c.before), c.changed) << c.id;
        EXPECT_EQ(ids(), c.order) << c.id;
    }
}

TEST(DisplayTitle, ALonePaneNamesItsTabUnlessItIsATerminalThenTheFolderDoes) {
    ::setenv("HOME", "/home/ann", 1);
    struct Case {
        const char* rule;
        std::vector<app_state::PaneItemState> panes;
        Path folder;
        std::string title;
    };
    app_state::TerminalState term{"/w", 13, std::nullopt};
    // With two panes the folder wins even though one of them is a files pane, hence `lib` and not
    // `app`. A trailing separator is ignored, both when taking the last component and when
    // comparing with the home folder.
    std::vector<Case> cases = {
        {"one files pane", {app_state::FilesState{"/w/app"}}, "/w/app", "Files · app"},
        {"one terminal", {term}, "/home/ann/code/app", "app"},
        {"two panes", {app_state::FilesState{"/w/app"}, term}, "/w/lib", "lib"},
        {"the home folder", {term}, "/home/ann/", "~"},
        {"the root", {term}, "/", "/"},
        {"a trailing separator", {term}, "/private/tmp/", "tmp"},
    };
    for (const auto& c : cases) {
        WindowFixture f;
        auto& wb = f.wb;
        auto group = std::make_unique<PaneGroup>(PaneGroup::new_single(c.folder, c.panes[0]));
        for (size_t i = 1; i < c.panes.size(); ++i)
            group->split(layout::PaneSide::Right, c.panes[i]);
        // The tab belongs to no workspace, so no workspace folder takes the place of the case's
        // own before the title is read.
        uint32_t t = wb.insert_tab(std::nullopt, std::move(group), Preview::No, Placement::Top);
        EXPECT_EQ(wb.display_title(*wb.tab(t)), c.title) << c.rule;
    }
}

TEST_F(WorkbenchTest, SwitchingWorkspaceShowsItsMostRecentTabStaleIncluded) {
    uint32_t a = add(files_group(), 2);
    uint32_t b = add(files_group(), 2);
    wb.activate_tab(a);
    // `b` is still live, yet `a` is expected on return: here the latest focus counts for more than
    // being live.
    wb.tab(a)->stale = true;
    wb.activate_workspace(1);
    EXPECT_EQ(wb.active_tab, 0u);
    wb.activate_workspace(2);
    EXPECT_EQ(wb.active_tab, a);
    // Being closed in the bar does exclude a tab, so with both hidden the workspace has nothing to
    // show and the active tab is 0.
    wb.close_tab_in_bar(a);
    wb.close_tab_in_bar(b);
    wb.activate_workspace(2);
    EXPECT_EQ(wb.active_tab, 0u) << "all bar-closed: the page shows";
}

TEST_F(WorkbenchTest, ClosingTheLastWorkspaceLeavesANewOneForItsFolder) {
    wb.close_workspace(2);
    wb.close_workspace(1);
    ASSERT_EQ(wb.workspaces.size(), 1u);
    EXPECT_EQ(wb.workspaces[0].directory, Path("/w/one"));
    // Ids are not reused: 1 and 2 are both gone, yet the replacement gets 3, so nothing that still
    // names an old workspace can match the new one.
    EXPECT_EQ(wb.workspaces[0].id, 3u);
    EXPECT_EQ(wb.active_workspace, 3u);
}

}  // namespace
}  // namespace zephrin::workbench
