/*
 * Checks the conversion of tool call updates into chat events, mostly through apply_update, which
 * splits the events into the tool item and its streamed texts. Table-driven tests cover the choice
 * of target, name, kind and output, while others send several updates through one state to check
 * what persists between them. The counting and rendering of line diffs are also tested directly on
 * plain texts. The last test goes through dispatch_session_update to show that tool updates reach
 * the same code.
 */
#include "agent/updates/tool_calls.h"

#include <gtest/gtest.h>

#include "agent/updates/session_update.h"

namespace zephrin::agent {
namespace {

using nlohmann::json;

// One update's result taken apart: the item from the first event, and the texts of the events
// after it in the order they were sent.
struct Applied {
    journal_item::Tool tool;
    std::vector<std::string> outputs;
};

// Also checks what holds for any update: the entry comes first, is of kind Tool, and the later
// events are output for the same id. std::get throws on another event type, which fails the test.
Applied apply_update(UpdateDispatchState& state, const json& update) {
    std::vector<ChatEvent> events = apply_tool_call_update(state, update);
    Applied out;
    EXPECT_FALSE(events.empty());
    // EXPECT_FALSE does not stop the function, so this return keeps events[0] from being read on
    // an empty vector. ASSERT_FALSE cannot be used in a function that returns a value.
    if (events.empty())
        return out;
    const auto& entry = std::get<chat_event::Entry>(events[0]).entry;
    EXPECT_EQ(entry.kind, TranscriptEntry::Kind::Tool);
    out.tool = *entry.tool;
    for (size_t i = 1; i < events.size(); ++i) {
        const auto& delta = std::get<chat_event::ToolOutput>(events[i]);
        EXPECT_EQ(delta.id, out.tool.id);
        out.outputs.push_back(delta.text);
    }
    return out;
}

// Without this overload a string literal would convert to a JSON string value instead of being
// parsed as an object.
Applied apply_update(UpdateDispatchState& state, const char* update) {
    return apply_update(state, json::parse(update));
}

std::string numbered_lines(int from, int to, int changed = -1, const char* as = "") {
    std::string text;
    for (int i = from; i <= to; ++i)
        text += i == changed ? std::string(as) + "\n" : "line " + std::to_string(i) + "\n";
    return text;
}

// The fixed path does not show up in the output of a single diff, as only several diffs are headed
// by their paths.
json diff(const std::string& old_text, const std::string& new_text) {
    return {{"type", "diff"}, {"path", "/p/f.txt"}, {"oldText", old_text}, {"newText", new_text}};
}

// Cases pair sources that compete, so a change of priority shows up: "/x" wins over the pattern
// "p", and toolName "Write" over the title "Edit". The MCP case without arguments falls back to
// its title although rawInput has a command.
TEST(ToolCalls, TargetNameAndKindComeFromTheirSources) {
    struct Case {
        const char* update;
        const char* target;
        bool title_only;
        const char* name;
        std::optional<ToolKind> kind;
    };
    const Case cases[] = {
        {R"({"sessionUpdate":"tool_call","toolCallId":"t","title":"Run","kind":"execute","rawInput":{"command":"make"}})",
         "make", false, "Run", ToolKind::Run},
        {R"({"sessionUpdate":"tool_call","toolCallId":"t","title":"Run","kind":"execute","rawInput":{"command":"make"},"_meta":{"is_mcp_tool_call":true}})",
         "Run", true, "Run", ToolKind::Other},
        {R"({"sessionUpdate":"tool_call","toolCallId":"t","title":"Q","kind":"execute","rawInput":{"arguments":{"query":"x"}},"_meta":{"is_mcp_tool_call":true}})",
         "x", false, "Q", ToolKind::Other},
        {R"({"sessionUpdate":"tool_call","toolCallId":"t","title":"Only a title"})", "Only a title",
         true, "Only a title", std::nullopt},
        {R"({"sessionUpdate":"tool_call","toolCallId":"t","name":"shell","rawInput":{"request":{"command":"ls"}},"kind":"think"})",
         "ls", false, "shell", ToolKind::Other},
        {R"({"sessionUpdate":"tool_call","toolCallId":"t","title":"Edit","kind":"move","locations":[{"path":"/a"}],"_meta":{"claudeCode":{"toolName":"Write"}}})",
         "/a", false, "Write", ToolKind::Edit},
        {R"({"sessionUpdate":"tool_call","toolCallId":"t","kind":"read","content":[{"type":"diff","path":"/d","newText":"x"}]})",
         "/d", false, "", ToolKind::Read},
        {R"({"sessionUpdate":"tool_call","toolCallId":"t","kind":"search","rawInput":{"pattern":"p","path":"/x"}})",
         "/x", false, "", ToolKind::Search},
        {R"({"sessionUpdate":"tool_call","kind":"delete"})", "", true, "", ToolKind::Edit},
    };
    for (const Case& c : cases) {
        // A fresh state for each case, since the cases share the id "t" and status is remembered
        // by id.
        auto state = UpdateDispatchState::create("s", Harness::Claude);
        Applied a = apply_update(state, c.update);
        EXPECT_EQ(a.tool.target, c.target) << c.update;
        EXPECT_EQ(a.tool.title_only, c.title_only) << c.update;
        EXPECT_EQ(a.tool.name, c.name) << c.update;
        EXPECT_EQ(a.tool.kind, c.kind) << c.update;
    }
}

// Follows one id through pending, completed, no status and failed. The update without a status
// must still report done, which can only come from the state, and a failure after completion is
// still recorded.
TEST(ToolCalls, StatusPersistsAcrossUpdatesAndOpenCallsCloseWhenDone) {
    auto state = UpdateDispatchState::create("s", Harness::Codex);
    Applied a =
        apply_update(state, R"({"sessionUpdate":"tool_call","toolCallId":"t","status":"pending"})");
    EXPECT_FALSE(a.tool.done);
    EXPECT_EQ(state.open_tools.count("t"), 1u);
    a = apply_update(
        state, R"({"sessionUpdate":"tool_call_update","toolCallId":"t","status":"completed"})");
    EXPECT_TRUE(a.tool.done);
    EXPECT_FALSE(a.tool.failed);
    EXPECT_EQ(state.open_tools.count("t"), 0u);
    a = apply_update(state, R"({"sessionUpdate":"tool_call_update","toolCallId":"t"})");
    EXPECT_TRUE(a.tool.done);
    a = apply_update(state,
                     R"({"sessionUpdate":"tool_call_update","toolCallId":"t","status":"failed"})");
    EXPECT_TRUE(a.tool.done);
    EXPECT_TRUE(a.tool.failed);
    // An update for an unseen id is handled all the same.
    a = apply_update(
        state, R"({"sessionUpdate":"tool_call_update","toolCallId":"new","status":"in_progress"})");
    EXPECT_FALSE(a.tool.done);
    EXPECT_EQ(state.tool_status.count("new"), 1u);
    EXPECT_EQ(state.open_tools.count("new"), 0u);  // only a tool_call is kept for requests
}

// Each source is set against the next one down: text beats a diff, and a diff that renders as
// empty gives way to the raw error message. In the raw result, the element without a text is
// skipped and leaves no empty line.
TEST(ToolCalls, OutputComesFromTextThenDiffThenRawOutput) {
    struct Case {
        const char* name;
        json content;
        json raw_output;
        std::string output;
        // nullopt stands for an update without a diff, which differs from {0, 0} for a diff of
        // identical texts.
        std::optional<std::array<uint32_t, 2>> lines;
    };
    const json text = {{"type", "content"}, {"content", {{"type", "text"}, {"text", "said"}}}};
    // The null oldText of the first case reads as an empty text, so all three lines count as
    // added.
    const Case cases[] = {
        {"new file",
         json::array({{{"type", "diff"}, {"oldText", nullptr}, {"newText", "a\nb\nc\n"}}}), nullptr,
         "+ a\n+ b\n+ c\n", std::array<uint32_t, 2>{3, 0}},
        {"text wins over a diff", json::array({text, diff("a\n", "b\n")}), nullptr, "said",
         std::array<uint32_t, 2>{1, 1}},
        {"identical texts fall back to the raw output",
         json::array({diff("same\n", "same\n")}),
         {{"error", {{"message", "denied"}}}},
         "denied",
         std::array<uint32_t, 2>{0, 0}},
        {"raw result texts",
         json::array(),
         {{"result",
           {{"content", json::array({{{"text", "one"}}, {{"x", 1}}, {{"text", "two"}}})}}}},
         "one\ntwo",
         std::nullopt},
        {"terminal content is ignored", json::array({{{"type", "terminal"}, {"terminalId", "x"}}}),
         nullptr, "", std::nullopt},
    };
    for (const Case& c : cases) {
        auto state = UpdateDispatchState::create("s", Harness::Claude);
        json update = {{"sessionUpdate", "tool_call"}, {"toolCallId", "t"}, {"content", c.content}};
        // A null here means the member is left out of the update, not sent as null.
        if (!c.raw_output.is_null())
            update["rawOutput"] = c.raw_output;
        Applied a = apply_update(state, update);
        EXPECT_EQ(a.tool.output, c.output) << c.name;
        EXPECT_EQ(a.tool.lines, c.lines) << c.name;
    }
}

// The counts are {added, removed}. In the third case "b" and one "a" cancel out despite their new
// order and the second "a" is left, giving {0, 1}. The last case shows that a lone line feed is
// one empty line.
TEST(ToolCalls, LineCountsMatchLinesAsAMultiset) {
    struct Case {
        const char* old_text;
        const char* new_text;
        std::array<uint32_t, 2> lines;
    };
    const Case cases[] = {
        {"", "", {0, 0}},
        {"a\r\nb\n", "a\nb", {0, 0}},  // carriage returns and a final line feed make no difference
        {"a\na\nb\n", "b\na\n", {0, 1}},
        {"x\n", "y\ny\n", {2, 1}},
        {"\n", "", {0, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(count_changed_lines(c.old_text, c.new_text), c.lines) << c.old_text;
}

TEST(ToolCalls, DiffsRenderAsHunksWithTwoLinesOfContext) {
    std::string file = numbered_lines(1, 20);
    EXPECT_EQ(render_line_diff(file, numbered_lines(1, 20, 10, "changed")),
              "  line 8\n  line 9\n- line 10\n+ changed\n  line 11\n  line 12\n");
    std::string two = numbered_lines(1, 20);
    // The lengths 7 and 8 include the line feed, so whole lines are replaced and the numbering of
    // the others stays as it was.
    two.replace(two.find("line 5\n"), 7, "five\n");
    two.replace(two.find("line 15\n"), 8, "fifteen\n");
    EXPECT_EQ(render_line_diff(file, two),
              "  line 3\n  line 4\n- line 5\n+ five\n  line 6\n  line 7\n"
              "\u2026\n"
              "  line 13\n  line 14\n- line 15\n+ fifteen\n  line 16\n  line 17\n");
    // Four unchanged lines between two changes stay in one hunk.
    std::string near = numbered_lines(1, 20);
    near.replace(near.find("line 5\n"), 7, "five\n");
    near.replace(near.find("line 10\n"), 8, "ten\n");
    std::string rendered = render_line_diff(file, near);
    EXPECT_EQ(rendered.find("\u2026"), std::string::npos);
    EXPECT_NE(rendered.find("  line 9\n- line 10\n+ ten\n"), std::string::npos);
    // Replaced ranges show their removed lines first; carriage returns are not shown.
    EXPECT_EQ(render_line_diff("a\r\nb\nc\n", "x\ny\nc\n"), "- a\n- b\n+ x\n+ y\n  c\n");
    // Edge cases: no change gives no output at all, not even context, and an empty old text gives
    // only added rows.
    EXPECT_EQ(render_line_diff("same\n", "same\n"), "");
    EXPECT_EQ(render_line_diff("", "only\n"), "+ only\n");
}

// The first rendering ends in a line feed and the separator adds another, hence the blank line
// before "/b". The counts add up over both diffs: {1, 1} and {1, 0} give {2, 1}.
TEST(ToolCalls, SeveralDiffsEachStartWithTheirPath) {
    auto state = UpdateDispatchState::create("s", Harness::Claude);
    json update = {
        {"sessionUpdate", "tool_call"},
        {"toolCallId", "t"},
        {"content",
         json::array({{{"type", "diff"}, {"path", "/a"}, {"oldText", "1\n"}, {"newText", "2\n"}},
                      {{"type", "diff"}, {"path", "/b"}, {"newText", "3\n"}}})}};
    Applied a = apply_update(state, update);
    EXPECT_EQ(a.tool.output, "/a\n- 1\n+ 2\n\n/b\n+ 3\n");
    EXPECT_EQ(a.tool.lines, (std::array<uint32_t, 2>{2, 1}));
    // With a single diff left, the path line goes away.
    update["content"].erase(1);
    EXPECT_EQ(apply_update(state, update).tool.output, "- 1\n+ 2\n");
}

// The delta comes out as an event of its own even though no tool_call for this id was seen before.
TEST(ToolCalls, TerminalOutputDeltasStream) {
    auto state = UpdateDispatchState::create("s", Harness::Codex);
    Applied a = apply_update(
        state,
        R"({"sessionUpdate":"tool_call_update","toolCallId":"t","_meta":{"terminal_output_delta":{"data":"$ ls\n"}}})");
    EXPECT_EQ(a.outputs, (std::vector<std::string>{"$ ls\n"}));
}

// Runs the same command once to success and once to failure. The final update repeats the output
// already streamed, so success must send nothing more, while failure sends it again after a blank
// line.
TEST(ToolCalls, OrvikCommandOutputStreamsOutOfTheItem) {
    const json out =
        json::array({{{"type", "content"}, {"content", {{"type", "text"}, {"text", "building"}}}}});
    for (bool fails : {false, true}) {
        auto state = UpdateDispatchState::create("s", Harness::Orvik);
        // This call registers the command: only a tool_call of kind "execute" enters the table,
        // and without it the output below would stay in the item.
        apply_update(
            state, json{{"sessionUpdate", "tool_call"}, {"toolCallId", "t"}, {"kind", "execute"}});
        Applied running = apply_update(
            state,
            json{{"sessionUpdate", "tool_call_update"}, {"toolCallId", "t"}, {"content", out}});
        EXPECT_EQ(running.tool.output, "");
        EXPECT_EQ(running.outputs, (std::vector<std::string>{"building"}));
        Applied end = apply_update(state, json{{"sessionUpdate", "tool_call_update"},
                                               {"toolCallId", "t"},
                                               {"status", fails ? "failed" : "completed"},
                                               {"content", out}});
        EXPECT_EQ(end.tool.output, "");
        EXPECT_EQ(end.outputs,
                  fails ? std::vector<std::string>{"\n\nbuilding"} : std::vector<std::string>{});
        // Finished commands must leave the table, or it would grow with the session.
        EXPECT_TRUE(state.orvik_output->empty());
    }
    // Other harnesses keep the output in the item.
    auto codex = UpdateDispatchState::create("s", Harness::Codex);
    apply_update(codex,
                 json{{"sessionUpdate", "tool_call"}, {"toolCallId", "t"}, {"kind", "execute"}});
    Applied kept = apply_update(
        codex, json{{"sessionUpdate", "tool_call_update"}, {"toolCallId", "t"}, {"content", out}});
    EXPECT_EQ(kept.tool.output, "building");
    EXPECT_TRUE(kept.outputs.empty());
}

// The update has neither output nor a terminal delta, so exactly one event is expected. ASSERT_EQ
// stops the test before events[0] is read if there is none.
TEST(ToolCalls, TheDispatcherHandsToolUpdatesOver) {
    auto state = UpdateDispatchState::create("s", Harness::Claude);
    auto events = dispatch_session_update(
        state, "s",
        json::parse(
            R"({"sessionUpdate":"tool_call","toolCallId":"t","title":"Read","kind":"read"})"),
        true);
    ASSERT_EQ(events.size(), 1u);
    const auto& entry = std::get<chat_event::Entry>(events[0]).entry;
    EXPECT_EQ(entry.id, "t");
    EXPECT_EQ(entry.text, "Read");
    EXPECT_EQ(entry.tool->kind, ToolKind::Read);
}

}  // namespace
}  // namespace zephrin::agent
