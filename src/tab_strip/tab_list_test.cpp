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
app_state::WallTime ago(long long secs) {
    return app_state::WallTime{static_cast<uint64_t>(1773144000 - secs), 0};
}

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
    void closed_chat(uint32_t id, std::string title, long long secs_ago) {
        auto state = std::make_shared<app_state::TabState>();
        state->workspace = 1;
        state->left = ago(secs_ago);
        wb.closed_chats.push_back(workbench::ClosedChat{std::move(title), state, id});
    }
};

struct TabListTest : ::testing::Test, Lists {};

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
    std::vector<Case> cases = {
        {"an empty workspace", [](Lists&) {}, "", "Tabs(24) new Earlier today(36) "},
        {"a filter matching nothing", [](Lists& t) { t.add(files_group()); }, "zzz",
         "Tabs(24) "},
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
    split->split(layout::PaneSide::Right, app_state::SearchState{"/w/one", ""});
    uint32_t two = add(std::move(split));
    uint32_t everywhere = add(files_group("/w/x"), std::nullopt);
    add(files_group("/w/other"), 2);
    closed_chat(40, "Fix the TERMinal bell", 60);
    wb.activate_workspace(1);

    auto ids = [&](std::string_view f) {
        std::vector<uint32_t> out;
        for (const auto& e : entries(f))
            out.push_back(e.id);
        return out;
    };
    EXPECT_EQ(ids(" TERM "), (std::vector<uint32_t>{renamed, 40}));
    EXPECT_EQ(ids("search"), (std::vector<uint32_t>{two})) << "a pane of a split tab";
    EXPECT_EQ(ids(""), (std::vector<uint32_t>{renamed, two, everywhere, 40}))
        << "a tab of no workspace is in every workspace; other workspaces' tabs are not";
}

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

}  // namespace
}  // namespace zephrin::tab_strip
