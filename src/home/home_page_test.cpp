#include "home/home_page.h"

#include <gtest/gtest.h>

#include "workbench/test_support/fixture.h"

namespace zephrin::home {
namespace {

using namespace workbench::testing;

struct HomeLists : ::testing::Test, WindowFixture {};

TEST_F(HomeLists, RunningListsWorkingChatsAndTerminalsWhoseAgentWorks) {
    uint32_t chat = add(chat_group("s1"));
    uint32_t shell = add(terminal_group(true));
    uint32_t agent = add(terminal_group(true));
    add(files_group());
    wb.tab(chat)->pane_group->item(1)->set_chat_working(true);
    // A shell running some program is not an agent at work.
    wb.tab(shell)->pane_group->item(1)->set_terminal_running(true);
    wb.tab(agent)->pane_group->item(1)->set_terminal_running(true);
    wb.tab(agent)->pane_group->item(1)->set_terminal_agent_working(true);
    std::vector<uint32_t> tabs;
    for (const auto& e : running_entries(wb))
        tabs.push_back(e.tab);
    EXPECT_EQ(tabs, (std::vector<uint32_t>{chat, agent}));
}

}  // namespace
}  // namespace zephrin::home
