// A turn of ten thousand tool calls against the scripted protocol agent: the tool log's header
// gives the time the agent worked, and the expanded log shows its call rows wherever it is
// scrolled, in the element tree and in pixels.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "chat/model/conversation.h"
#include "chat/tool_log/tool_log_rows.h"
#include "chat/tool_log/tool_log_view.h"
#include "chat_view_fixture.h"

namespace zephrin::chat {
namespace {

using namespace std::chrono_literals;
using testing::ChatViewTest;
using tool_log::ToolLogState;

constexpr size_t kCalls = 10000;

const transcript_entry::Tools* only_tools_entry(const Conversation& c) {
    for (const TranscriptEntry& entry : c.entries())
        if (const auto* tools = std::get_if<transcript_entry::Tools>(&entry))
            return tools;
    return nullptr;
}

struct ManyToolCallsTest : ChatViewTest {
    // Pixels inside `b` that differ from the pane's background at its top left corner.
    size_t drawn_pixels(const gui::Bounds<>& b) {
        const std::vector<uint8_t> rgba = window->render_rgba();
        const int width = 900;
        auto at = [&](int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; };
        const uint8_t* ground = at(static_cast<int>(b.origin.x) + 1, static_cast<int>(b.origin.y));
        size_t drawn = 0;
        for (int y = static_cast<int>(b.origin.y); y < static_cast<int>(b.origin.y + b.size.height);
             ++y)
            for (int x = static_cast<int>(b.origin.x);
                 x < static_cast<int>(b.origin.x + b.size.width); ++x) {
                const uint8_t* p = at(x, y);
                if (std::abs(p[0] - ground[0]) + std::abs(p[1] - ground[1]) +
                        std::abs(p[2] - ground[2]) >
                    60)
                    ++drawn;
            }
        return drawn;
    }
    // Lets the rows' appear animations end.
    void settle() {
        window->run_until_parked();
        cx.advance_clock(2s);
        window->run_until_parked();
    }
    // How many call rows of the log the last frame laid out.
    size_t call_rows_shown() {
        const std::string tree = window->element_tree();
        size_t count = 0;
        for (size_t at = tree.find("div#tool-call#"); at != std::string::npos;
             at = tree.find("div#tool-call#", at + 1))
            ++count;
        return count;
    }
};

TEST_F(ManyToolCallsTest, TheHeaderGivesTheTurnsDurationAndTheExpandedLogShowsItsRows) {
    agent::testing::AgentGate gate(dir / "gate");
    ASSERT_TRUE(gate.ok());
    launcher->set_gate(gate.path().string());
    launcher->set_scenario("many_tools");
    ASSERT_TRUE(open_connected());
    type("go");
    key("enter");
    // The waits move the clock a millisecond at a time, so the turn's length is what the test
    // adds between the agent's two halves of calls.
    auto calls_shown = [&](size_t count) {
        const transcript_entry::Tools* tools = only_tools_entry(chat().controller().conversation());
        return tools && tools->rows.size() == count;
    };
    ASSERT_TRUE(wait_until([&] { return calls_shown(kCalls / 2); }, 1ms));
    cx.advance_clock(2500ms);
    ASSERT_TRUE(gate.open_gate());
    ASSERT_TRUE(wait_until([&] { return calls_shown(kCalls) && idle(); }, 1ms));
    const transcript_entry::Tools* tools = only_tools_entry(chat().controller().conversation());
    const std::string key = std::to_string(tools->rows.front().sequence);

    // 2.5 s passed between the agent's two halves of calls.
    const std::string header = element_subtree("div#tool-log-header#" + key);
    const size_t label = header.find("\"Worked for ");
    ASSERT_NE(label, std::string::npos) << header;
    EXPECT_GE(std::stoi(header.substr(label + 12)), 2) << header;

    auto head = window->element_bounds("div#tool-log-header#" + key);
    ASSERT_TRUE(head);
    window->simulate_click(head->center());
    settle();
    auto body = window->element_bounds("div#tool-log-body#" + key);
    ASSERT_TRUE(body) << window->element_tree();
    EXPECT_GT(body->size.height, 200);
    EXPECT_GT(call_rows_shown(), 5u) << element_subtree("div#tool-log-body#" + key);
    EXPECT_GT(drawn_pixels(*body), 500u);

    // Scrolled up by a few screens and then far towards the top, the body scrolls (it no longer
    // follows its end) and its rows are drawn.
    for (float lines : {40.0f, 4000.0f}) {
        SCOPED_TRACE(lines);
        window->simulate_scroll(body->center(), {0, lines}, /*lines=*/true);
        settle();
        body = window->element_bounds("div#tool-log-body#" + key);
        ASSERT_TRUE(body);
        EXPECT_GT(call_rows_shown(), 5u) << element_subtree("div#tool-log-body#" + key);
        EXPECT_GT(drawn_pixels(*body), 500u);
        const ToolLogState* state =
            chat().tool_logs().read(cx.app()).state(tools->rows.front().sequence);
        ASSERT_NE(state, nullptr);
        EXPECT_FALSE(*state->following);
        EXPECT_LT(state->list.logical_scroll_top().item, lines > 100 ? 9000u : 9990u);
    }
}

// A turn that ends while one of its calls still says it is pending (the agent asked for the
// edit's permission and then ended its turn) worked until that end: its header's time stays as
// the turn left it however long the chat is then looked at.
TEST_F(ChatViewTest, TheTimeATurnWorkedStopsAtItsEndWithACallStillPending) {
    launcher->set_scenario("permission");
    ASSERT_TRUE(open_connected());
    type("edit it");
    key("enter");
    ASSERT_TRUE(wait_until([&] { return window->element_bounds("div#chat-allow").has_value(); }));
    cx.advance_clock(3s);
    window->simulate_click(window->element_bounds("div#chat-allow")->center());
    ASSERT_TRUE(wait_until([&] { return !journaled("permission-answer").empty() && idle(); }, 1ms));
    const transcript_entry::Tools* tools = only_tools_entry(chat().controller().conversation());
    ASSERT_TRUE(tools);
    ASSERT_TRUE(tools->rows.front().running()) << "the agent never finished its call";
    const std::string header =
        "div#tool-log-header#" + std::to_string(tools->rows.front().sequence);
    auto worked = [&] {
        window->draw();
        const std::string shown = element_subtree(header);
        const size_t at = shown.find("\"Worked for ");
        return at == std::string::npos ? shown : shown.substr(at, shown.find('"', at + 1) - at);
    };
    // The turn took the 3 s the test added, and the waits move the clock a millisecond for each
    // of their rounds: some seconds more where the agent was slow to answer, never the 11 s the
    // clock moves next.
    const std::string at_end = worked();
    const std::string prefix = "\"Worked for ";
    ASSERT_EQ(at_end.rfind(prefix, 0), 0u) << element_subtree(header);
    const int seconds = std::atoi(at_end.c_str() + prefix.size());
    EXPECT_GE(seconds, 3) << at_end;
    EXPECT_LT(seconds, 11) << at_end;
    for (auto later : {11s, 27s}) {
        cx.advance_clock(later);
        EXPECT_EQ(worked(), at_end) << "after " << later.count() << " s more";
    }
}

}  // namespace
}  // namespace zephrin::chat
