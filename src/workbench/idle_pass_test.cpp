/*
 * Drives the idle pass on a hand-moved clock and checks which tabs go dormant, what work is handed
 * out and what is closed. No background runs here: a test takes the work from the pass's result,
 * calls `apply_archived` or `apply_unload` itself and runs the pass again to see the next stage.
 * Several tests set `stale` and `left` directly, which works because the pass does not ask a stale
 * tab for its deadline.
 */
#include <gtest/gtest.h>

#include "workbench/test_support/fixture.h"
#include "workbench/workbench.h"

namespace zephrin::workbench {
namespace {

using namespace testing;

struct IdlePassTest : ::testing::Test, WindowFixture {
    // Two tabs: `idle` left at once, `active` shown afterwards.
    uint32_t idle = 0;
    // Both ids stay 0 in tests that add their own tabs instead of calling `two_tabs`.
    uint32_t active = 0;
    void two_tabs(std::unique_ptr<PaneGroup> idle_group) {
        idle = add(std::move(idle_group));
        active = add(files_group());
    }
    // `W` must be one of the kinds of work a result can hold; entries of other kinds are skipped
    // and the order is kept.
    template <typename W>
    std::vector<W> work_of(const IdlePassResult& r) {
        std::vector<W> out;
        for (const auto& w : r.work)
            if (const auto* x = std::get_if<W>(&w))
                out.push_back(*x);
        return out;
    }
};

TEST_F(IdlePassTest, SevenHoursOfAwakeTimeSendATabDormant) {
    two_tabs(document_group());
    // One second short of the limit the tab stays live; the single second added below reaches the
    // deadline exactly, which already counts as due.
    raw.advance(kIdleSeconds - 1);
    auto r = wb.retire_idle_tabs();
    EXPECT_FALSE(wb.tab(idle)->stale);
    EXPECT_EQ(r.next, wb.tab(idle)->idle_deadline) << "the timer is armed for its deadline";
    EXPECT_FALSE(r.changed);
    raw.advance(1);
    EXPECT_TRUE(wb.retire_idle_tabs().changed) << "a tab went dormant: worth a save";
    EXPECT_TRUE(wb.tab(idle)->stale);
    EXPECT_FALSE(wb.tab(active)->stale) << "the active tab never goes through its deadline";
}

TEST_F(IdlePassTest, SleepAndLockPauseTheIdleTime) {
    two_tabs(document_group());
    // Ten seconds remain. The 100,000 that pass while the clock is stopped must not use them up,
    // and the ten after it resumes must.
    raw.advance(kIdleSeconds - 10);
    clock.set_running(false);  // asleep, or the screen locked
    raw.advance(100'000);
    wb.retire_idle_tabs();
    EXPECT_FALSE(wb.tab(idle)->stale);
    clock.set_running(true);
    raw.advance(10);
    wb.retire_idle_tabs();
    EXPECT_TRUE(wb.tab(idle)->stale);
}

TEST_F(IdlePassTest, ARestartKeepsTheRemainingIdleTime) {
    two_tabs(document_group());
    raw.advance(kIdleSeconds - 3'600);  // one hour left
    auto saved = wb.session_state({});
    // Taken together with the session, since the saved deadlines mean something only relative to
    // this clock's reading.
    IdleCheckpoint checkpoint = clock.checkpoint();

    FakeRaw later;
    later.advance(1'000'000);  // a different machine uptime in the next process
    AwakeClock next_clock(later.source(), "run-next");
    clock.restore(checkpoint, saved.tabs, saved.closed_chats);  // same run: nothing moves
    // Must come before `next.restore`, which copies the deadlines out of `saved`; adjusting them
    // later would not reach the tabs.
    next_clock.restore(checkpoint, saved.tabs, saved.closed_chats);
    Workbench next(next_clock);
    next.restore(saved);
    // Restoring hands out new ids, so the tab is found by its position.
    uint32_t restored_idle = next.tabs[0].id;
    // Of the 3,600 seconds left, 3,599 keep the tab live and one more sends it dormant.
    later.advance(3'599);
    next.retire_idle_tabs();
    EXPECT_FALSE(next.tab(restored_idle)->stale);
    later.advance(1);
    next.retire_idle_tabs();
    EXPECT_TRUE(next.tab(restored_idle)->stale);
}

// Each case gets its own window, so one reason cannot hide the failure of another. Without the
// setup, the document tab would be long past its deadline.
TEST_F(IdlePassTest, WhatKeepsATabLive) {
    struct Case {
        const char* why;
        std::function<void(Workbench&, uint32_t)> setup;
    };
    std::vector<Case> cases = {
        {"pinned", [](Workbench& w, uint32_t t) { w.set_tab_pinned(t, true); }},
        {"a popped-out pane",
         [](Workbench& w, uint32_t t) {
             auto& g = *w.tab(t)->pane_group;
             g.popped_out.emplace(1, pane_group::PoppedOutPane{*g.item(1), 7, 1, nullptr});
         }},
        {"an unseen pane",
         [](Workbench& w, uint32_t t) { w.tab(t)->pane_group->unseen.insert(1); }},
        {"a working chat",
         [](Workbench& w, uint32_t t) {
             // The group's document is pane 1, so the chat added by the split is pane 2.
             w.tab(t)->pane_group->split(layout::PaneSide::Right, make_chat_state("s"));
             w.tab(t)->pane_group->item(2)->set_chat_working(true);
         }},
    };
    for (const auto& c : cases) {
        WindowFixture f;
        uint32_t t = f.add(document_group());
        f.add(files_group());
        c.setup(f.wb, t);
        f.raw.advance(10 * kIdleSeconds);
        f.wb.retire_idle_tabs();
        EXPECT_FALSE(f.wb.tab(t)->stale) << c.why;
    }
}

// Walks a terminal through its stages: archive work while the tab is still live, dormant once the
// row is set, and closed when the archive no longer holds that row.
TEST_F(IdlePassTest, ALiveTerminalIsArchivedInTheBackgroundBeforeTheTabGoesDormant) {
    two_tabs(terminal_group(true));
    raw.advance(kIdleSeconds);
    auto r = wb.retire_idle_tabs();
    EXPECT_FALSE(wb.tab(idle)->stale) << "live until its terminal is in the archive";
    auto archive = work_of<idle_work::ArchiveTerminals>(r);
    ASSERT_EQ(archive.size(), 1u);
    EXPECT_EQ(archive[0].tabs, std::vector<uint32_t>{idle});
    EXPECT_EQ(r.next, wb.next_terminal_sweep);

    // Row 41 has to be in the held set as well, or the next pass would close the pane instead of
    // letting the tab go dormant.
    wb.apply_archived({{idle, 1, 41}}, {41});
    // The clock has not moved since the last sweep, so this pass hands out no archive work.
    r = wb.retire_idle_tabs();
    EXPECT_TRUE(wb.tab(idle)->stale);
    EXPECT_TRUE(work_of<idle_work::ArchiveTerminals>(r).empty()) << "one sweep per 30 s";

    wb.apply_archived({}, {42, 43, 44, 45, 46});  // pushed out of the archive
    wb.retire_idle_tabs();
    EXPECT_FALSE(wb.tab(idle)) << "its only pane went with the row, and the tab with it";
}

TEST_F(IdlePassTest, ADormantChatsDraftIsSavedFirstAndNeverClearedByTheEmptyComposer) {
    two_tabs(chat_group("s1", "half a thought"));
    // The files pane keeps this from being a chat-only tab. Such a tab would become a closed chat
    // in the same pass, since the active tab is its workspace's latest.
    wb.tab(idle)->pane_group->split(layout::PaneSide::Right, FilesState{"/w/one"});
    raw.advance(kIdleSeconds);
    auto r = wb.retire_idle_tabs();
    ASSERT_TRUE(wb.tab(idle)->stale);
    auto drafts = work_of<idle_work::SaveDraft>(r);
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].chat.recovery->draft.text, "half a thought");
    const auto* item = wb.tab(idle)->pane_group->item(1);
    EXPECT_EQ(item->composer_text(), "");
    // The composer is empty by now, so this text can only come from the record the pane kept.
    auto saved = std::get<ChatState>(item->saved_state());
    EXPECT_EQ(saved.recovery->draft.text, "half a thought")
        << "the session save keeps the stored draft";
    EXPECT_TRUE(work_of<idle_work::SaveDraft>(wb.retire_idle_tabs()).empty())
        << "an emptied composer is not stored again";
}

// Takes two passes: the first finds no unloaded document and only asks for seven unloads, the
// second applies the budget of five. Tabs 0 and 1 were left longest ago and lose their documents.
TEST_F(IdlePassTest, UnloadedDocumentsBeyondFiveLoseTheirPanes) {
    std::vector<uint32_t> ids;
    for (int i = 0; i < 7; ++i) {
        ids.push_back(add(document_group()));
        wb.tab(ids.back())->left = {1000 + i, 0};  // later tabs left more recently
    }
    uint32_t shown = add(files_group());
    for (uint32_t id : ids) {
        wb.tab(id)->stale = true;
        // With a second pane the tab outlives the loss of its document, so pane 1 can still be
        // asked for below.
        wb.tab(id)->pane_group->split(layout::PaneSide::Right, FilesState{"/w/one"});
    }
    auto r = wb.retire_idle_tabs();
    auto unloads = work_of<idle_work::UnloadDocument>(r);
    EXPECT_EQ(unloads.size(), 7u);
    for (const auto& u : unloads)
        wb.apply_unload(u.tab, u.pane);
    wb.retire_idle_tabs();
    for (size_t i = 0; i < 7; ++i) {
        bool kept = wb.tab(ids[i])->pane_group->item(1) != nullptr;
        EXPECT_EQ(kept, i >= 2) << "tab " << i;
    }
    EXPECT_EQ(wb.active_tab, shown);
}

TEST_F(IdlePassTest, ARevivedTabKeepsItsDocumentText) {
    two_tabs(document_group());
    raw.advance(kIdleSeconds);
    auto unloads = work_of<idle_work::UnloadDocument>(wb.retire_idle_tabs());
    ASSERT_EQ(unloads.size(), 1u);
    // No pass runs between this and `apply_unload`, so showing the tab has to clear the dormant
    // mark by itself.
    wb.activate_tab(idle);  // shown before the unload ran
    wb.apply_unload(unloads[0].tab, unloads[0].pane);
    EXPECT_FALSE(wb.tab(idle)->pane_group->item(1)->document_unloaded());
}

// Both chats are idle and neither is shown. `latest` was focused after `older` in the same
// workspace, so it alone is kept, dormant but open.
TEST_F(IdlePassTest, AnIdleChatTabThatIsNotItsWorkspacesLatestBecomesAClosedChat) {
    uint32_t older = add(chat_group("a"));
    uint32_t latest = add(chat_group("b"));
    add(files_group(), 2);  // the shown tab is in another workspace
    raw.advance(kIdleSeconds);
    wb.retire_idle_tabs();
    EXPECT_FALSE(wb.tab(older));
    ASSERT_EQ(wb.closed_chats.size(), 1u);
    EXPECT_EQ(wb.closed_chats.back().tab, older);
    ASSERT_TRUE(wb.tab(latest));
    EXPECT_TRUE(wb.tab(latest)->stale);
}

// The tabs are added as a, b, p, shown. The ranks put p before shown, and b, left at 20, comes
// before a, left at 10.
TEST_F(IdlePassTest, TheSidebarKeepsPinnedFirstAndTheMostRecentlyLeftInactiveFirst) {
    uint32_t a = add(document_group());
    uint32_t b = add(document_group());
    uint32_t p = add(files_group());
    uint32_t shown = add(files_group());
    wb.set_tab_pinned(p, true);
    wb.tab(a)->stale = true;
    wb.tab(a)->left = {10, 0};
    wb.tab(b)->stale = true;
    wb.tab(b)->left = {20, 0};
    wb.retire_idle_tabs();
    EXPECT_EQ(order(), (std::vector<uint32_t>{p, shown, b, a}));
}

}  // namespace
}  // namespace zephrin::workbench
