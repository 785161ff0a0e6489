/*
 * Exercises the mirror through its public calls: each test feeds events, restored items or live
 * user messages into a fresh TranscriptMirror and checks items() for order, count and content.
 * Most of the cases concern a repeated id, which may join, merge, replace or be ignored depending
 * on the stored and incoming types. Tool entries are produced by the real tool call update code,
 * so those tests also depend on how it fills in a call. The last test checks the conversion
 * functions without a mirror.
 */
#include "agent/updates/transcript_mirror.h"

#include <gtest/gtest.h>

#include "agent/updates/tool_calls.h"

namespace zephrin::agent {
namespace {

using nlohmann::json;

TranscriptEntry entry(TranscriptEntry::Kind kind, std::string id, std::string text) {
    TranscriptEntry e;
    e.kind = kind;
    e.id = std::move(id);
    e.text = std::move(text);
    return e;
}

// The entry a tool call update becomes.
TranscriptEntry tool(std::string id, json update) {
    // Each call starts from a new dispatch state, so nothing carries over between two updates of
    // one id and the merging seen in the tests is the mirror's own.
    auto state = UpdateDispatchState::create("s", Harness::Codex);
    update["sessionUpdate"] = "tool_call_update";
    update["toolCallId"] = std::move(id);
    // Takes the first event only; std::get throws if that event is not an Entry, which fails the
    // test.
    return std::get<chat_event::Entry>(apply_tool_call_update(state, update).front()).entry;
}

const journal_item::Tool& tool_at(const TranscriptMirror& m, size_t i) {
    // Both at and std::get throw, so a wrong position or item type fails the test instead of
    // reading something else.
    return std::get<journal_item::Tool>(m.items().at(i));
}

TEST(TranscriptMirrorTest, AgentTextChunksJoinInOneItem) {
    TranscriptMirror m;
    m.apply(chat_event::AgentText{"a1", "Hel"});
    m.apply(chat_event::AgentText{"a1", "lo"});
    ASSERT_EQ(m.items().size(), 1u);
    EXPECT_EQ(std::get<journal_item::Text>(m.items()[0]), (journal_item::Text{"a1", "Hello"}));
}

TEST(TranscriptMirrorTest, LaterToolEntryKeepsOutputAndTakesDone) {
    TranscriptMirror m;
    m.apply(chat_event::Entry{
        tool("t1", {{"status", "in_progress"},
                    {"kind", "execute"},
                    {"content", json::array({{{"type", "content"},
                                              {"content", {{"type", "text"}, {"text", "ok"}}}}})},
                    {"locations", json::array({{{"path", "/p/a.rs"}, {"line", 7}}})}})});
    // This update has no content or locations, so its empty fields must not erase the output and
    // target of the first.
    m.apply(chat_event::Entry{tool("t1", {{"status", "completed"}, {"kind", "read"}})});
    ASSERT_EQ(m.items().size(), 1u);
    const auto& t = tool_at(m, 0);
    EXPECT_EQ(t.output, "ok");
    EXPECT_TRUE(t.done);
    EXPECT_FALSE(t.failed);
    EXPECT_EQ(t.target, "/p/a.rs");
    EXPECT_FALSE(t.title_only);
    EXPECT_EQ(t.kind, ToolKind::Run);  // the first item's kind stays
    EXPECT_FALSE(t.lines);
}

TEST(TranscriptMirrorTest, ToolEntryForATextIdIsIgnored) {
    TranscriptMirror m;
    m.apply(chat_event::AgentText{"x", "words"});
    // A tool update merges only into a tool item; here "x" already names agent text, so the update
    // is dropped without adding a second item.
    m.apply(chat_event::Entry{tool("x", {{"status", "completed"}})});
    ASSERT_EQ(m.items().size(), 1u);
    EXPECT_EQ(std::get<journal_item::Text>(m.items()[0]).text, "words");
}

TEST(TranscriptMirrorTest, PlanReplacesInPlace) {
    TranscriptMirror m;
    m.apply(chat_event::Entry{entry(TranscriptEntry::Kind::Plan, "plan", "1. a")});
    m.apply(chat_event::AgentText{"a1", "reply"});
    // The plan was stored first, so its new text must appear at position 0, ahead of the reply,
    // and not at the end.
    m.apply(chat_event::Entry{entry(TranscriptEntry::Kind::Plan, "plan", "1. a\n2. b")});
    ASSERT_EQ(m.items().size(), 2u);
    EXPECT_EQ(std::get<journal_item::Text>(m.items()[0]),
              (journal_item::Text{"plan", "1. a\n2. b"}));
}

TEST(TranscriptMirrorTest, ToolOutputWithoutToolItemDoesNothing) {
    TranscriptMirror m;
    m.apply(chat_event::ToolOutput{"none", "out"});
    EXPECT_TRUE(m.items().empty());
    m.apply(chat_event::AgentText{"a", "t"});
    // The id exists this time but belongs to a text item, which must not receive tool output.
    m.apply(chat_event::ToolOutput{"a", "out"});
    EXPECT_EQ(std::get<journal_item::Text>(m.items()[0]).text, "t");
    m.apply(chat_event::Entry{tool("t", {{"status", "in_progress"}})});
    m.apply(chat_event::ToolOutput{"t", "12"});
    m.apply(chat_event::ToolOutput{"t", "3"});
    // The tool sits at position 1 because the text item "a" came first; the output is "12"
    // followed by "3".
    EXPECT_EQ(tool_at(m, 1).output, "123");
}

TEST(TranscriptMirrorTest, ReplayedUserChunksJoinButLiveUserReplaces) {
    TranscriptMirror m;
    m.apply(chat_event::Entry{entry(TranscriptEntry::Kind::User, "u1", "fix ")});
    m.apply(chat_event::Entry{entry(TranscriptEntry::Kind::User, "u1", "the bug")});
    ASSERT_EQ(m.items().size(), 1u);
    EXPECT_EQ(std::get<journal_item::User>(m.items()[0]).text, "fix the bug");
    // The same id through put_user gives "edited" alone, where apply would have given "fix the
    // bugedited".
    m.put_user(entry(TranscriptEntry::Kind::User, "u1", "edited"));
    ASSERT_EQ(m.items().size(), 1u);
    EXPECT_EQ(std::get<journal_item::User>(m.items()[0]).text, "edited");
    // A user entry for an agent's id is dropped rather than overwriting the reply.
    m.apply(chat_event::AgentText{"a1", "reply"});
    m.apply(chat_event::Entry{entry(TranscriptEntry::Kind::User, "a1", "x")});
    EXPECT_EQ(std::get<journal_item::Text>(m.items()[1]).text, "reply");
}

TEST(TranscriptMirrorTest, CompactionBecomesAMarkerAndOtherEventsChangeNothing) {
    TranscriptMirror m;
    m.apply(chat_event::Entry{entry(TranscriptEntry::Kind::Notice, "compaction-c1", "Compacted")});
    // Busy and Title match no branch in apply, so the count stays at one.
    m.apply(chat_event::Busy{true});
    m.apply(chat_event::Title{"t"});
    ASSERT_EQ(m.items().size(), 1u);
    EXPECT_EQ(std::get<journal_item::Notice>(m.items()[0]).id, "compaction-c1");
    EXPECT_TRUE(m.contains("compaction-c1"));
}

TEST(TranscriptMirrorTest, RestoredItemsContinueLikeLiveOnes) {
    TranscriptMirror m;
    m.restore(journal_item::Text{"a1", "Hello"});
    journal_item::Tool stored;
    stored.id = "t1";
    stored.output = "ok";
    // restore also indexes the item by id, which is what lets the later chunk and output find it
    // and extend it.
    m.restore(stored);
    m.apply(chat_event::AgentText{"a1", " again"});
    m.apply(chat_event::ToolOutput{"t1", "!"});
    ASSERT_EQ(m.items().size(), 2u);
    EXPECT_EQ(std::get<journal_item::Text>(m.items()[0]).text, "Hello again");
    EXPECT_EQ(tool_at(m, 1).output, "ok!");
}

TEST(TranscriptMirrorTest, SavedItemsBecomeEntriesThatReadBackTheSame) {
    // This local and the entry variable in the loop hide the helper functions of the same names.
    journal_item::Tool tool;
    tool.id = "t1";
    tool.name = "Read main.cpp";
    tool.target = "/src/main.cpp";
    tool.output = "int main";
    tool.done = true;
    tool.lines = std::array<std::uint32_t, 2>{12, 12};
    tool.kind = ToolKind::Read;
    journal_item::Tool bare;
    bare.id = "t2";
    bare.name = "Think";
    bare.title_only = true;
    bare.failed = true;
    bare.done = true;
    // Covers every saved type, plus the "plan" id and a tool without target, output or lines. The
    // notice needs its "compaction-" prefix, since without it the entry would read back as text.
    const TranscriptItem items[] = {
        journal_item::User{"submitted-1", "hi", {}},
        journal_item::Text{"a1", "hello"},
        journal_item::Text{"plan", "- [ ] x"},
        tool,
        bare,
        journal_item::Notice{"compaction-c1"},
    };
    for (const TranscriptItem& item : items) {
        TranscriptEntry entry = transcript_entry_from_item(item);
        auto back = transcript_item_from_entry(entry);
        ASSERT_TRUE(back.has_value()) << journal_item_id(item);
        EXPECT_EQ(*back, item) << journal_item_id(item);
    }
    // Checked separately because Plan and Text entries read back to the same item, so the loop
    // above would not notice a lost Plan kind.
    EXPECT_EQ(transcript_entry_from_item(journal_item::Text{"plan", ""}).kind,
              TranscriptEntry::Kind::Plan);
}

}  // namespace
}  // namespace zephrin::agent
