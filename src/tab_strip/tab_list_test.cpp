/*
 * Checks the tab list from the filter key through sections and order to the motion of single rows.
 * The first part builds tabs and closed chats in a window fixture and reads them back at a fixed
 * time in UTC; the second feeds hand-written entries to `tab_list_frame` with times the test
 * chooses, so expected offsets and opacities can be worked out exactly. Each motion test needs a
 * first frame to set the resting picture, since the first render jumps.
 */
#include "tab_strip/tab_list.h"

#include <date/tz.h>
#include <gtest/gtest.h>

#include "workbench/test_support/fixture.h"

namespace zephrin::tab_strip {
namespace {

using namespace workbench::testing;
using S = SidebarSection;

// 2026-03-10 12:00 UTC.
const WallClock kNow = WallClock{std::chrono::seconds(1773144000)};
const date::time_zone* utc() {
    return date::locate_zone("UTC");
}
// Counts back from the same instant as `kNow`; the two numbers have to change together. As that is
// noon, anything under 43200 seconds falls on the same day.
app_state::WallTime ago(long long secs) {
    return app_state::WallTime{static_cast<int64_t>(1773144000 - secs), 0};
}

// Kept apart from the gtest fixture so that a table-driven test can make a fresh window for each
// case.
struct Lists : WindowFixture {
    std::vector<TabListEntry> entries(std::string_view typed = "") {
        return filtered_tabs(wb, filter_key(typed), kNow, utc());
    }
    uint32_t stale(long long secs_ago, bool pinned = false) {
        uint32_t id = add(files_group());
        wb.tab(id)->stale = true;
        wb.tab(id)->left = ago(secs_ago);
        wb.tab(id)->pinned = pinned;
        return id;
    }
    // The chat goes into workspace 1, so it is listed only while that workspace is active.
    void closed_chat(uint32_t id, std::string title, long long secs_ago) {
        auto state = std::make_shared<app_state::TabState>();
        state->workspace = 1;
        state->left = ago(secs_ago);
        wb.closed_chats.push_back(workbench::ClosedChat{std::move(title), state, id});
    }
};

struct TabListTest : ::testing::Test, Lists {};

// Writes rows as one line, with the header height in brackets, so that a whole layout compares as
// a string.
std::string describe(const std::vector<SidebarRow>& rows) {
    std::string out;
    for (const auto& r : rows) {
        if (const auto* s = std::get_if<row::Section>(&r))
            out += std::string(section_label(s->section)) + "(" +
                   std::to_string(static_cast<int>(s->height)) + ") ";
        else if (const auto* t = std::get_if<row::Tab>(&r))
            out += "tab" + std::to_string(t->id) + " ";
        else if (const auto* c = std::get_if<row::ClosedChat>(&r))
            out += "chat" + std::to_string(c->id) + " ";
        else
            out += "new ";
    }
    return out;
}

TEST(FilterKey, TrimsWhiteSpaceAndLowercases) {
    EXPECT_EQ(filter_key("  TERM \t"), "term");
    // A no-break space and an em space are trimmed like ASCII blanks, and a letter beyond ASCII is
    // lowercased.
    EXPECT_EQ(filter_key("\u00A0Ärger\u2003"), "ärger");
    EXPECT_EQ(filter_key("   "), "");
}

TEST_F(TabListTest, SectionsHeadersAndTheNewTabRow) {
    struct Case {
        const char* rule;
        std::function<void(Lists&)> setup;
        std::string filter;
        std::string rows;
    };
    // In the empty workspace "Earlier today" is 36 high because the "New tab" row stands above it.
    // The ages in the third case are ten minutes, one day and nine days before noon, one for each
    // dated section.
    std::vector<Case> cases = {
        {"an empty workspace", [](Lists&) {}, "", "Tabs(24) new Earlier today(36) "},
        {"a filter matching nothing", [](Lists& t) { t.add(files_group()); }, "zzz", "Tabs(24) "},
        {"pinned, open, today, yesterday and older",
         [](Lists& t) {
             t.wb.set_tab_pinned(t.add(files_group()), true);  // 1
             t.add(files_group());                             // 2
             t.stale(600);                                     // 3
             t.stale(86400);                                   // 4
             t.stale(9 * 86400);                               // 5
         },
         "",
         "Pinned(24) tab1 Tabs(36) tab2 new Earlier today(36) tab3 Yesterday(36) tab4 "
         "Inactive(36) tab5 "},
        {"a filter hides the new tab row and the empty today header",
         [](Lists& t) {
             t.add(files_group());
             t.stale(9 * 86400);
         },
         "files", "Tabs(24) tab1 Inactive(36) tab2 "},
    };
    for (const auto& c : cases) {
        // A new window per case starts the tab ids at 1 again, which the expected strings depend
        // on.
        Lists t;
        c.setup(t);
        auto key = filter_key(c.filter);
        auto layout = tab_list_layout(t.entries(c.filter), key.empty());
        EXPECT_EQ(describe(layout.rows), c.rows) << c.rule;
    }
}

TEST_F(TabListTest, TheFilterMatchesTitlesAndPaneTitlesOfSplitTabs) {
    uint32_t renamed = add(files_group());
    wb.rename_tab(renamed, "Terminal notes");
    auto split = files_group("/w/one");
    // The second pane gives this tab a title that only the pane search can find.
    split->split(layout::PaneSide::Right, app_state::SearchState{"/w/one", ""});
    uint32_t two = add(std::move(split));
    uint32_t everywhere = add(files_group("/w/x"), std::nullopt);
    add(files_group("/w/other"), 2);
    closed_chat(40, "Fix the TERMinal bell", 60);
    // The expected lists are those of workspace 1, so it has to be the active one when they are
    // read.
    wb.activate_workspace(1);

    auto ids = [&](std::string_view f) {
        std::vector<uint32_t> out;
        for (const auto& e : entries(f))
            out.push_back(e.id);
        return out;
    };
    // The typed text becomes "term" and matches inside words, in both "Terminal notes" and
    // "TERMinal bell".
    EXPECT_EQ(ids(" TERM "), (std::vector<uint32_t>{renamed, 40}));
    EXPECT_EQ(ids("search"), (std::vector<uint32_t>{two})) << "a pane of a split tab";
    EXPECT_EQ(ids(""), (std::vector<uint32_t>{renamed, two, everywhere, 40}))
        << "a tab of no workspace is in every workspace; other workspaces' tabs are not";
}

// The pinned open tab has no time and leads its section, followed by the pinned tabs left 60 and
// 7200 seconds ago. The two tabs and the chat left 300 seconds ago tie and keep tabs before chats,
// although the chat was added before `newest`.
TEST_F(TabListTest, DatedRowsListNewestFirstAndTiesKeepTheirOrder) {
    uint32_t pinned_open = add(files_group());
    wb.set_tab_pinned(pinned_open, true);
    uint32_t pinned_old = stale(7200, true);
    uint32_t pinned_new = stale(60, true);
    uint32_t a = stale(300);
    uint32_t b = stale(300);
    closed_chat(50, "chat", 300);
    uint32_t newest = stale(30);
    std::vector<TabListEntry> expected = {
        {pinned_open, S::Pinned, false}, {pinned_new, S::Pinned, false},
        {pinned_old, S::Pinned, false},  {newest, S::EarlierToday, false},
        {a, S::EarlierToday, false},     {b, S::EarlierToday, false},
        {50, S::EarlierToday, true},
    };
    EXPECT_EQ(entries(), expected);
}

// The tab list's move-and-fade transition, on entries alone and a clock the test sets.
struct Motion {
    TabListMotion motion;
    gui::TimePoint start{std::chrono::seconds(100)};
    // `secs` counts from `start`, not from the previous frame, so calls on one `Motion` should
    // pass times that do not go back.
    TabListLayout frame(std::vector<TabListEntry> entries, double secs, std::string filter = "",
                        uint32_t workspace = 1, float viewport = 600) {
        auto at =
            start + std::chrono::duration_cast<gui::Duration>(std::chrono::duration<double>(secs));
        return tab_list_frame(motion, std::move(entries), workspace, filter, viewport, at);
    }
    // Finds tab rows only, not headers, closed chats or "New tab". `ADD_FAILURE` does not end the
    // test, hence the default value after it.
    static RowMotion of(const TabListLayout& l, uint32_t id) {
        for (size_t i = 0; i < l.rows.size(); ++i) {
            const auto* t = std::get_if<row::Tab>(&l.rows[i]);
            if (t && t->id == id)
                return l.motion[i];
        }
        ADD_FAILURE() << "no row " << id;
        return {};
    }
};

TEST(TabListMotionTest, PinningSlidesTheRowUpAboveTheOthersWhileTheHeadersGrow) {
    Motion m;
    std::vector<TabListEntry> before = {{1, S::Tabs}, {2, S::Tabs}, {3, S::Tabs}};
    std::vector<TabListEntry> pinned = {{3, S::Pinned}, {1, S::Tabs}, {2, S::Tabs}};
    auto rest = m.frame(before, 0);
    EXPECT_TRUE(rest.scroll_to_top) << "the first render starts at the top";
    EXPECT_FALSE(rest.animating);

    // A changed list at the same instant gives progress 0: the new rows are in place, but drawn
    // where the old ones stood.
    auto start = m.frame(pinned, 0);
    EXPECT_TRUE(start.animating);
    EXPECT_FALSE(start.scroll_to_top);
    EXPECT_EQ(start.headers[0], 0) << "the Pinned header grows from nothing";
    EXPECT_EQ(start.headers[1], 24);
    // Row 3 was at 2 rows below the Tabs header (84) and is laid out at the very top (0).
    EXPECT_EQ(Motion::of(start, 3), (RowMotion{84, 1, true}));
    // Rows 1 and 2 are displaced by only 30: row 1 was at 24 and its slot is now at 30 + 24 = 54.
    // Row 3 sets the maximum.
    EXPECT_EQ(start.overdraw, 84);
    // Only row 3 moves up. The Pinned header is still 0 high and has no row, so the raised index
    // points straight at the tab.
    ASSERT_EQ(start.raised_rows.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<row::Tab>(start.rows[start.raised_rows[0]]));

    auto half = m.frame(pinned, 0.09);  // t = 0.5: eased 1 - 0.5^5
    EXPECT_NEAR(half.headers[0], 24 * 0.96875, 1e-3);
    EXPECT_NEAR(half.headers[1], 24 + 12 * 0.96875, 1e-3);
    EXPECT_TRUE(half.animating);

    EXPECT_TRUE(m.frame(pinned, 0.1).animating) << "the same entries 0.1 s in keep moving";
    // 0.2 s is past the 180 ms transition, so this frame settles the motion and clears the raised
    // rows.
    auto settled = m.frame(pinned, 0.2);
    EXPECT_FALSE(settled.animating);
    EXPECT_EQ(settled.headers[0], 24);
    EXPECT_EQ(settled.headers[1], 36);
    for (const auto& motion : settled.motion)
        EXPECT_EQ(motion, RowMotion{}) << "at rest every row sits in its slot";
    EXPECT_TRUE(settled.raised_rows.empty());
}

TEST(TabListMotionTest, ARowMovingBetweenOtherSectionsFadesInAtItsNewPlace) {
    Motion m;
    m.frame({{1, S::Tabs}, {2, S::Tabs}}, 0);
    auto moved = m.frame({{2, S::Tabs}, {1, S::EarlierToday}}, 0);
    EXPECT_EQ(Motion::of(moved, 1), (RowMotion{0, 0, false})) << "no slide, invisible at first";
    auto at = [&](double secs) {
        return Motion::of(m.frame({{2, S::Tabs}, {1, S::EarlierToday}}, secs), 1);
    };
    // 0.054 s is 30 % of 180 ms. At 0.09 s, half way, the opacity is (0.5 - 0.4) / 0.6 = 1/6.
    EXPECT_EQ(at(0.054).opacity, 0) << "nothing shows before 40 % of the transition";
    EXPECT_NEAR(at(0.09).opacity, 1.0 / 6, 1e-3);
    EXPECT_EQ(at(0.2).opacity, 1);
    // Row 2 moved up one slot (from 54 to 24): it slides and is drawn above.
    auto start = Motion{};
    start.frame({{1, S::Tabs}, {2, S::Tabs}}, 0);
    EXPECT_EQ(Motion::of(start.frame({{2, S::Tabs}, {1, S::EarlierToday}}, 0), 2),
              (RowMotion{30, 1, true}));
}

TEST(TabListMotionTest, NewWorkspacesFiltersAndUnlaidListsJumpWithoutMotion) {
    struct Case {
        const char* rule;
        std::string filter;
        uint32_t workspace;
        float viewport;
        bool to_top;
    };
    // Each case changes the entries as well, so a slide would start if the jump did not come
    // first. Only a new filter or workspace sends the list to the top; a missing viewport height
    // does not.
    std::vector<Case> cases = {
        {"another filter", "a", 1, 600, true},
        {"another workspace", "", 2, 600, true},
        {"a list not laid out yet", "", 1, 0, false},
    };
    for (const auto& c : cases) {
        Motion m;
        m.frame({{1, S::Tabs}, {2, S::Tabs}}, 0, "");
        auto after =
            m.frame({{2, S::Pinned}, {1, S::Tabs}}, 0.01, c.filter, c.workspace, c.viewport);
        EXPECT_FALSE(after.animating) << c.rule;
        EXPECT_EQ(after.scroll_to_top, c.to_top) << c.rule;
        EXPECT_EQ(after.overdraw, 0) << c.rule;
        EXPECT_EQ(after.headers[0], 24) << c.rule;
    }
}

TEST(TabListMotionTest, AChangeDuringATransitionContinuesFromTheCurrentPicture) {
    Motion m;
    std::vector<TabListEntry> three = {{1, S::Tabs}, {2, S::Tabs}, {3, S::Tabs}};
    m.frame(three, 0);
    std::vector<TabListEntry> pinned = {{3, S::Pinned}, {1, S::Tabs}, {2, S::Tabs}};
    m.frame(pinned, 0);
    auto before = m.frame(pinned, 0.03);
    // Row 3 is the first entry, so its slot lies right below the Pinned header and its y is that
    // header's height plus the offset.
    float y = before.headers[0] + Motion::of(before, 3).offset;  // row 3's drawn y
    // Another tab arrives in the middle of the slide: row 3 carries on from where it was drawn.
    auto after = m.frame({{3, S::Pinned}, {1, S::Tabs}, {2, S::Tabs}, {4, S::Tabs}}, 0.03);
    EXPECT_NEAR(after.headers[0] + Motion::of(after, 3).offset, y, 1e-3);
    EXPECT_NEAR(after.headers[0], before.headers[0], 1e-3);
    // A new row shows at its final place from the start: it does not slide.
    auto drawn4 = [](const TabListLayout& l) {
        // Row 4 has index 3 and lies below both headers; adding the offset gives its drawn y,
        // which has to stay at 90 + 60 = 150 while the headers still grow.
        return 3 * kRowHeight + l.headers[0] + l.headers[1] + Motion::of(l, 4).offset;
    };
    EXPECT_NEAR(drawn4(after), 3 * kRowHeight + 24 + 36, 1e-3);
    // The second change restarted the clock at 0.03 s, so at 0.1 s the transition is still
    // running.
    EXPECT_NEAR(drawn4(m.frame({{3, S::Pinned}, {1, S::Tabs}, {2, S::Tabs}, {4, S::Tabs}}, 0.1)),
                3 * kRowHeight + 24 + 36, 1e-3);
    // A row never comes from further than one viewport away.
    Motion far;
    far.frame({{1, S::Tabs}, {2, S::Tabs}, {3, S::Tabs}}, 0, "", 1, 40);
    // Row 3 moves from 84 to 24, but with a viewport of 40 its start is held to 24 + 40 = 64. Its
    // slot is at 0 while the Pinned header has no height, so the offset is the full 64.
    EXPECT_EQ(Motion::of(far.frame(pinned, 0, "", 1, 40), 3).offset, 24 + 40);
}

}  // namespace
}  // namespace zephrin::tab_strip
