#include "home/home_page.h"

#include <gtest/gtest.h>

#include "components/test_support/widget_test.h"
#include "gui/element/div.h"
#include "gui/test/test_window.h"
#include "workbench/test_support/fixture.h"

namespace zephrin::home {
namespace {

using namespace workbench::testing;

struct HomeLists : ::testing::Test, WindowFixture {};

// A terminal counts once an agent is found in it, whether it works or waits; a chat only while
// it takes a turn; a shell running some other program never does.
TEST_F(HomeLists, RunningListsBusyChatsAndTerminalsWithAnAgent) {
    uint32_t busy_chat = add(chat_group("s1"));
    uint32_t idle_chat = add(chat_group("s2"));
    uint32_t shell = add(terminal_group(true));
    uint32_t working = add(terminal_group(true));
    uint32_t waiting = add(terminal_group(true));
    add(files_group());
    wb.tab(busy_chat)->pane_group->item(1)->set_chat_working(true);
    wb.tab(shell)->pane_group->item(1)->set_terminal_running(true);
    for (uint32_t tab : {working, waiting}) {
        wb.tab(tab)->pane_group->item(1)->set_terminal_running(true);
        wb.tab(tab)->pane_group->item(1)->set_terminal_agent_running(true);
    }
    wb.tab(working)->pane_group->item(1)->set_terminal_agent_working(true);
    std::vector<uint32_t> tabs;
    for (const auto& e : running_entries(wb))
        tabs.push_back(e.tab);
    EXPECT_EQ(tabs, (std::vector<uint32_t>{busy_chat, working, waiting}));
    (void)idle_chat;
}

// Recent has one row per prompt sent, newest first, each titled by its own prompt: a chat that
// sent two prompts is two rows. Records of a closed tab or a closed pane have none.
TEST_F(HomeLists, RecentListsEveryPromptSentNewestFirst) {
    uint32_t a = add(chat_group("s1"));
    uint32_t b = add(chat_group("s2"));
    uint32_t closed = add(chat_group("s3"));
    wb.add_sent({"first of a", a, 1});
    wb.add_sent({"only of b", b, 1});
    wb.add_sent({"of a closed tab", closed, 1});
    wb.add_sent({"of a pane that is gone", a, 7});
    // As a saved session can hold it: a record naming a tab that is not there.
    wb.add_sent({"of a tab that is not there", 999, 1});
    wb.add_sent({"second of a", a, 1});
    wb.remove_tab(closed);
    std::vector<std::pair<std::string, uint32_t>> rows;
    for (const auto& e : recent_entries(wb))
        rows.emplace_back(e.title, e.tab);
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, uint32_t>>{
                        {"second of a", a}, {"only of b", b}, {"first of a", a}}));
}

// The page scrolls in its own container "home-usage-scroll", placed at the content rectangle it
// is given; "home" stays the rail's Home item alone.
TEST_F(HomeLists, ThePageScrollsInItsOwnContainerAtTheContentRectangle) {
    gui::TestAppContext cx;
    components::testing::install_widget_environment(cx.app());
    add(chat_group("s1"));
    const layout::Rect rect{120, 40, 560, 360};
    auto window = gui::TestWindow::open(
        cx,
        [&](gui::Window&, gui::App& app) -> gui::AnyElement {
            return gui::div().size_full().child(render_home(wb, rect, {}, &app));
        },
        {800, 400});
    window.run_until_parked();
    EXPECT_EQ(window.element_bounds("div#home-usage-scroll"),
              (gui::Bounds<>{{120, 40}, {560, 360}}));
    EXPECT_FALSE(window.element_bounds("div#home"));
}

}  // namespace
}  // namespace zephrin::home
