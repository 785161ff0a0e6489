/*
 * Checks that a Claude session file is turned back into the updates that came before its last
 * compaction boundary. One test projects a stored fixture and compares the full JSON text; the
 * others write small sessions of JSON lines to a temporary folder, and most of their checks
 * compare the ids that come out. The expected order follows the parent links, oldest entry first,
 * not the order of the lines. Cycles, refused lines and unreadable files must give fewer updates,
 * not a failure.
 */
#include "agent/history/compacted.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::TempDir;

// ZEPHRIN_SOURCE_DIR must be set: getenv gives null otherwise, and a path cannot be built from
// null.
std::filesystem::path fixture(const char* name) {
    return std::filesystem::path(std::getenv("ZEPHRIN_SOURCE_DIR")) / "lib/agent/history/testdata" /
           name;
}

// Comparing the dumped text rather than the values makes the order of the keys part of what is
// checked.
std::vector<std::string> dumped(const std::vector<Json>& updates) {
    std::vector<std::string> out;
    for (const Json& u : updates)
        out.push_back(u.dump());
    return out;
}

std::vector<Json> project_text(const TempDir& dir, const std::string& text) {
    auto path = dir.path() / "session.jsonl";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the projection reads the file. Opening it truncates, so one folder can serve many sessions
    // in turn.
    std::ofstream(path, std::ios::binary) << text;
    return project_native_transcript(path);
}

TEST(NativeTranscriptProjection, RebuildsTheHistoryBeforeTheLastCompaction) {
    auto updates = dumped(project_native_transcript(fixture("claude_compacted.jsonl")));
    // An edit call carries its diff in content, and the MultiEdit call has one diff for each of
    // its three edits. The failed t2 has its output under _meta, while t9, which has no tool_call
    // before it, gets its output as text content. The text and the image of u4 become two updates
    // with one messageId.
    std::vector<std::string> expected = {
        R"({"sessionUpdate":"user_message_chunk","messageId":"u1","content":{"type":"text","text":"Fix the failing test"}})",
        R"({"sessionUpdate":"agent_message_chunk","messageId":"msg_a1","content":{"type":"text","text":"Looking at the test."}})",
        R"({"sessionUpdate":"tool_call","toolCallId":"t1","status":"pending","kind":"edit","rawInput":{"file_path":"/p/a.c","old_string":"x = 1","new_string":"x = 2"},"content":[{"type":"diff","oldText":"x = 1","newText":"x = 2"}],"_meta":{"claudeCode":{"toolName":"Edit"}}})",
        R"({"sessionUpdate":"tool_call_update","toolCallId":"t1","status":"completed"})",
        R"({"sessionUpdate":"tool_call","toolCallId":"t2","status":"pending","kind":"execute","rawInput":{"command":"make test"},"content":[],"_meta":{"claudeCode":{"toolName":"Bash"}}})",
        R"({"sessionUpdate":"tool_call","toolCallId":"t3","status":"pending","kind":"edit","rawInput":{"edits":[{"old_string":"a","new_string":"b"},{"old_string":"c","new_string":"d"},{"old_string":"e","new_string":"f"}]},"content":[{"type":"diff","oldText":"a","newText":"b"},{"type":"diff","oldText":"c","newText":"d"},{"type":"diff","oldText":"e","newText":"f"}],"_meta":{"claudeCode":{"toolName":"MultiEdit"}}})",
        R"({"sessionUpdate":"tool_call_update","toolCallId":"t2","status":"failed","_meta":{"terminal_output_delta":{"data":"1 failed, 3 passed"}}})",
        R"({"sessionUpdate":"tool_call_update","toolCallId":"t9","status":"completed","content":[{"type":"content","content":{"type":"text","text":"unknown call"}}]})",
        R"({"sessionUpdate":"user_message_chunk","messageId":"u4","content":{"type":"text","text":"Also check this"}})",
        R"({"sessionUpdate":"user_message_chunk","messageId":"u4","content":{"type":"image","mimeType":"image/png","data":"iVBORw0K"}})",
    };
    EXPECT_EQ(updates, expected);
}

TEST(NativeTranscriptProjection, FollowsTheBoundaryKinds) {
    TempDir dir;
    // A names B as its parent but stands first in the file, so an expected B, A shows that the
    // links decide the order.
    const std::string a = R"({"type":"user","uuid":"A","parentUuid":"B","message":{"content":"a"}})"
                          "\n";
    const std::string b = R"({"type":"user","uuid":"B","message":{"content":"b"}})"
                          "\n";
    const std::string p = R"({"type":"user","uuid":"P","parentUuid":"A","message":{"content":"p"}})"
                          "\n";
    // The walk starts at the last boundary's logicalParentUuid. Where that is P, the chain is P,
    // A, B: naming P as the preserved head leaves B, A, while an empty uuids list holds nothing
    // back and gives B, A, P. With two boundaries the walk runs C, X, A, B, going through the
    // older X by its logical parent. A line refused for a repeated key or for 100,000 nested
    // brackets ends the chain at A.
    struct Case {
        const char* name;
        std::string text;
        // Expected messageId values, oldest first; a compaction_update is entered as the word
        // compaction.
        std::vector<std::string> ids;
    } cases[] = {
        {"no boundary", a + b, {}},
        {"only a side boundary",
         a + b +
             R"({"type":"system","subtype":"compact_boundary","uuid":"X","logicalParentUuid":"A","isSidechain":true})"
             "\n",
         {}},
        {"logical parent",
         a + b +
             R"({"type":"system","subtype":"compact_boundary","uuid":"X","logicalParentUuid":"A"})"
             "\n",
         {"B", "A"}},
        {"preserved segment",
         a + b + p +
             R"({"type":"system","subtype":"compact_boundary","uuid":"X","logicalParentUuid":"P","compactMetadata":{"preservedSegment":{"headUuid":"P"}}})"
             "\n",
         {"B", "A"}},
        {"empty preserved messages",
         a + b + p +
             R"({"type":"system","subtype":"compact_boundary","uuid":"X","logicalParentUuid":"P","compactMetadata":{"preservedMessages":{"uuids":[]}}})"
             "\n",
         {"B", "A", "P"}},
        {"two boundaries",
         a + b +
             R"({"type":"system","subtype":"compact_boundary","uuid":"X","logicalParentUuid":"A"})"
             "\n" +
             R"({"type":"user","uuid":"C","parentUuid":"X","message":{"content":"c"}})"
             "\n" +
             R"({"type":"system","subtype":"compact_boundary","uuid":"Y","logicalParentUuid":"C"})"
             "\n",
         {"B", "A", "compaction", "C"}},
        {"a later line replaces an earlier one",
         a + b +
             R"({"type":"user","uuid":"A","parentUuid":"B","message":{"content":"a2"}})"
             "\n" +
             R"({"type":"system","subtype":"compact_boundary","uuid":"X","logicalParentUuid":"A"})"
             "\n",
         {"B", "A"}},
        {"repeated key",
         a +
             R"({"type":"user","uuid":"B","uuid":"B","message":{"content":"b"}})"
             "\n" +
             R"({"type":"system","subtype":"compact_boundary","uuid":"X","logicalParentUuid":"A"})"
             "\n",
         {"A"}},
        {"a line nested too deeply",
         a + R"({"type":"user","uuid":"B","message":{"content":)" + std::string(100'000, '[') +
             std::string(100'000, ']') + "}}\n" +
             R"({"type":"system","subtype":"compact_boundary","uuid":"X","logicalParentUuid":"A"})"
             "\n",
         {"A"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> ids;
        for (const Json& u : project_text(dir, c.text)) {
            ids.push_back(u["sessionUpdate"] == "compaction_update"
                              ? "compaction"
                              : u["messageId"].get<std::string>());
        }
        EXPECT_EQ(ids, c.ids) << c.name;
    }
    // The text of the replaced line is the one projected.
    auto replaced = project_text(dir, cases[6].text);
    // The index 6 above is the position in the table, so a case inserted before that one must
    // shift it. ASSERT ends the test here because replaced[1] needs two updates; it is A, after
    // its parent B.
    ASSERT_EQ(replaced.size(), 2u);
    EXPECT_EQ(replaced[1]["content"]["text"], "a2");
}

TEST(NativeTranscriptProjection, ACycleOfParentsProjectsEachEntryOnce) {
    TempDir dir;
    // X -> Y -> Z -> Y: a naive walk bounded only by the index size repeats Y and Z.
    std::string text =
        R"({"type":"user","uuid":"Y","parentUuid":"Z","message":{"content":"y"}})"
        "\n"
        R"({"type":"user","uuid":"Z","parentUuid":"Y","message":{"content":"z"}})"
        "\n"
        R"({"type":"user","uuid":"Q1","message":{"content":"q"}})"
        "\n"
        R"({"type":"user","uuid":"Q2","message":{"content":"q"}})"
        "\n"
        R"({"type":"user","uuid":"Q3","message":{"content":"q"}})"
        "\n"
        R"({"type":"system","subtype":"compact_boundary","uuid":"X","logicalParentUuid":"Y"})"
        "\n";
    std::vector<std::string> ids;
    for (const Json& u : project_text(dir, text))
        ids.push_back(u["messageId"].get<std::string>());
    // From Y the walk takes Z and stops on meeting Y again; oldest first, that is Z, Y. The
    // unlinked Q entries only enlarge the index.
    EXPECT_EQ(ids, (std::vector<std::string>{"Z", "Y"}));
}

TEST(NativeTranscriptProjection, UnreadableFilesGiveNothing) {
    TempDir dir;
    EXPECT_TRUE(project_native_transcript(dir.path() / "missing.jsonl").empty());
    // The bytes contain the quoted boundary name, but the line is neither JSON nor valid UTF-8, so
    // finding the name alone must not count as a boundary.
    EXPECT_TRUE(project_text(dir, "\xff\"compact_boundary\"").empty());
    // An assistant message whose content is a plain string yields nothing.
    EXPECT_TRUE(
        project_text(
            dir,
            R"({"type":"assistant","uuid":"A","message":{"id":"m","content":"hi"}})"
            "\n"
            R"({"type":"system","subtype":"compact_boundary","uuid":"X","logicalParentUuid":"A"})"
            "\n")
            .empty());
}

}  // namespace
}  // namespace zephrin::agent
