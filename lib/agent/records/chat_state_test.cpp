/*
 * Pins down the exact text a chat is stored as and which stored records can be read back. The
 * tests build a chat with ChatState::create or parse a literal record, and most then serialize it
 * and compare the text, so a change in key order, null handling or escaping shows up here. The
 * fixture gives them stores whose state directory is a temporary one, which lets the image test
 * delete a stored file behind the record's back.
 */
#include "agent/records/chat_state.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/bounded_json.h"
#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

class ChatStateTest : public ::testing::Test {
protected:
    // The order of these members matters: `env` takes its value from `state`, and both are in
    // place before `stores` is constructed. Destruction runs the other way, so the directory
    // outlives its users.
    TempDir state{"chat-state"};
    ScopedEnv env{"ZEPHRIN_STATE_DIR", state.path().string()};
    AgentStores stores;
};

TEST_F(ChatStateTest, NewStateIsWrittenWithNullsAndFreshRecovery) {
    auto chat = ChatState::create("/home/dev/project");
    auto text = chat.serialize(stores);
    ASSERT_TRUE(text.ok()) << text.error().to_string();
    const std::string& id = chat.recovery->id;
    ASSERT_EQ(id.size(), 36u);
    // Index 14 is the first digit of the third group, the version; index 19 opens the fourth
    // group, where only 8, 9, a and b are allowed.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    for (char c : id)
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-');
    // The id is random, so it is spliced into the expected text. Neither "machine" nor "edit"
    // appears, since both are left out when unset, while the other unset settings show as null.
    EXPECT_EQ(*text,
              R"({"harness":"Codex","directory":"/home/dev/project","session":null,"model":null,)"
              R"("reasoning":null,"service_tier":null,"title":null,"recovery":{"id":")" +
                  id + R"(","revision":0,"draft":{"text":"","images":[]},"children":[]}})");
    EXPECT_NE(ChatState::create("/x").recovery->id, id);
}

// Unknown keys move ahead of the known ones but keep their own order: "pinned" stays before
// "later", and "note" leads the recovery. The draft's "junk" is gone from the result, because
// drafts do not keep unknown keys.
TEST_F(ChatStateTest, UnknownKeysSurviveAndComeFirst) {
    std::string stored =
        R"({"harness":"Pi","pinned":{"a":[1,2]},"directory":"/p","recovery":{"id":"r","note":true,"revision":3,)"
        R"("draft":{"text":"hi","images":[],"junk":1},"children":[]},"title":"T","later":"x"})";
    auto chat = ChatState::deserialize_json(stores, stored);
    ASSERT_TRUE(chat.ok()) << chat.error().to_string();
    EXPECT_EQ(chat->harness, Harness::Pi);
    EXPECT_FALSE(chat->session);
    EXPECT_EQ(chat->title, "T");
    auto text = chat->serialize(stores);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(
        *text,
        R"({"pinned":{"a":[1,2]},"later":"x","harness":"Pi","directory":"/p","session":null,)"
        R"("model":null,"reasoning":null,"service_tier":null,"title":"T","recovery":{"note":true,)"
        R"("id":"r","revision":3,"draft":{"text":"hi","images":[]},"children":[]}})");
}

// A null machine disappears on rewriting, while a missing recovery comes back as an explicit null.
// The empty directory is accepted as it stands.
TEST_F(ChatStateTest, OptionalKeysReadAsNone) {
    auto chat = ChatState::deserialize_json(
        stores, R"({"harness":"Claude","directory":"","machine":null,"edit":null})");
    ASSERT_TRUE(chat.ok());
    EXPECT_FALSE(chat->machine);
    EXPECT_FALSE(chat->recovery);
    auto text = chat->serialize(stores);
    ASSERT_TRUE(text.ok());
    // "edit" at the top level is not a known key there, so it is kept as an extra key.
    EXPECT_EQ(*text,
              R"({"edit":null,"harness":"Claude","directory":"","session":null,"model":null,)"
              R"("reasoning":null,"service_tier":null,"title":null,"recovery":null})");
}

TEST_F(ChatStateTest, RepeatedUnknownKeyKeepsFirstPlaceAndLastValue) {
    auto chat =
        ChatState::deserialize_json(stores, R"({"x":1,"harness":"Codex","x":2,"directory":"/d"})");
    ASSERT_TRUE(chat.ok());
    EXPECT_EQ(chat->extra->dump(), R"({"x":2})");
}

// Each record differs from a readable one in a single respect. The harness must be spelled as it
// is stored, so "Claude Code" fails, and a known key given twice fails even when both values are
// equal, unlike the repeated unknown key in the test above.
TEST_F(ChatStateTest, UnreadableRecords) {
    const char* cases[] = {
        R"({"directory":"/d"})",
        R"({"harness":"Codex"})",
        R"({"harness":"orvik","directory":"/d"})",
        R"({"harness":"Claude Code","directory":"/d"})",
        R"({"harness":"Codex","directory":"/d","title":"a","title":"a"})",
        R"({"harness":"Codex","directory":"/d"} x)",
        R"([1])",
        R"({"harness":"Codex","directory":"/d","recovery":{"id":"a","revision":0,"draft":{"text":"","images":[]}}})",
        R"({"harness":"Codex","directory":"/d","recovery":{"id":"a","revision":-1,"draft":{"text":"","images":[]},"children":[]}})",
        R"({"harness":"Codex","directory":"/d","recovery":{"id":"a","revision":1.5,"draft":{"text":"","images":[]},"children":[]}})",
        R"({"harness":"Codex","directory":"/d","recovery":{"id":"a","revision":0,"draft":{"text":"","images":{}},"children":[]}})",
        R"({"harness":"Codex","directory":7})",
    };
    for (const char* text : cases)
        EXPECT_FALSE(ChatState::deserialize_json(stores, text).ok()) << text;
    // Both required keys are missing here; the error names the harness because it is checked
    // first.
    auto missing = ChatState::deserialize_json(stores, R"({})");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().to_string().find("harness"), std::string::npos);
}

// A stored chat nests no deeper than saved records may: an unknown key that deep is kept and
// written back as it was; one level more makes the record unreadable like a malformed one.
TEST_F(ChatStateTest, ARecordNestedDeeperThanSavedRecordsMayIsUnreadable) {
    // Builds `depth` nested arrays inside the record's object, so the record is depth + 1 levels
    // deep.
    auto stored = [](std::size_t depth) {
        return R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') +
               R"(,"harness":"Codex","directory":"/d"})";
    };
    // The record's own object is one level.
    auto deepest = ChatState::deserialize_json(stores, stored(kSavedJsonDepthLimit - 1));
    ASSERT_TRUE(deepest.ok()) << deepest.error().to_string();
    auto text = deepest->serialize(stores);
    ASSERT_TRUE(text.ok());
    // The prefix covers the 5 characters of `{"x":`, the limit - 1 opening brackets and the first
    // closing one. Including that closing bracket proves that the nesting came back at exactly the
    // same depth.
    EXPECT_EQ(text->substr(0, kSavedJsonDepthLimit + 5),
              stored(kSavedJsonDepthLimit - 1).substr(0, kSavedJsonDepthLimit + 5));
    EXPECT_TRUE(ChatState::deserialize_json(stores, *text).ok());
    EXPECT_FALSE(ChatState::deserialize_json(stores, stored(kSavedJsonDepthLimit)).ok());
    // Far past the limit the answer must still be an ordinary error, not a stack exhausted by
    // recursion.
    EXPECT_FALSE(ChatState::deserialize_json(stores, stored(100'000)).ok());
}

// The revision is 2^64 - 1, the largest value the field holds, so reading it through a signed or
// floating-point number would fail here. Whitespace around the record is allowed, whereas other
// trailing text makes it unreadable.
TEST_F(ChatStateTest, RevisionBoundsAndTrailingWhitespace) {
    auto chat = ChatState::deserialize_json(
        stores,
        " {\"harness\":\"Orvik\",\"directory\":\"/"
        "d\",\"recovery\":{\"id\":\"a\",\"revision\":18446744073709551615,"
        "\"draft\":{\"text\":\"\",\"images\":[]},\"edit\":null,\"children\":[]}}\r\n\t ");
    ASSERT_TRUE(chat.ok()) << chat.error().to_string();
    EXPECT_EQ(chat->recovery->revision, UINT64_MAX);
    EXPECT_FALSE(chat->recovery->edit);
    // The stored null edit is read as no edit, so the key is not written again.
    EXPECT_EQ(chat->serialize(stores)->find("edit"), std::string::npos);
}

// The stored child lacks "steps", "calls" and "lines"; they are filled in on reading and written
// out in full. Its unknown key "x" is dropped, as the closing brace right after "lines" shows.
TEST_F(ChatStateTest, ChildDefaultsAreWrittenBack) {
    auto chat = ChatState::deserialize_json(
        stores,
        R"({"harness":"Codex","directory":"/d","recovery":{"id":"a","revision":0,"draft":{"text":"","images":[]},)"
        R"("children":[{"id":"c","parent":"p","label":"L","status":"Waiting","output":"","x":1}]}})");
    ASSERT_TRUE(chat.ok()) << chat.error().to_string();
    auto text = chat->serialize(stores);
    EXPECT_NE(
        text->find(
            R"("children":[{"id":"c","parent":"p","label":"L","status":"Waiting","output":"",)"
            R"("steps":[],"calls":0,"lines":[0,0]}])"),
        std::string::npos)
        << *text;
}

// No UTF-8 sequence contains 0xff or 0xfe, so the check stops at the first of them. The whole
// write fails rather than storing an altered path that would name another directory.
TEST_F(ChatStateTest, InvalidUtf8DirectoryCannotBeWritten) {
    auto chat = ChatState::create(std::string("/tmp/\xff\xfe"));
    auto text = chat.serialize(stores);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().to_string(), "path contains invalid UTF-8 characters");
}

TEST_F(ChatStateTest, EscapesAreFixed) {
    auto chat = ChatState::create("/d");
    chat.recovery.reset();
    chat.title = std::string("a\"\\\b\t\n\f\r\x01\x7f") + "é";
    auto text = chat.serialize(stores);
    ASSERT_TRUE(text.ok());
    EXPECT_NE(text->find(R"("title":"a\"\\\b\t\n\f\r\u0001)"
                         "\x7f"
                         "é\""),
              std::string::npos)
        << *text;
}

// The record refers to images whose bytes are in separate files named after their content. With
// the file of "one" deleted, the chat can still be read and its draft keeps the image that is
// left, so a lost file costs the user one image and not the whole chat.
TEST_F(ChatStateTest, DraftImagesRoundTripAndMissingFilesAreDropped) {
    auto chat = ChatState::create("/d");
    chat.recovery->draft.text = "look";
    chat.recovery->draft.images = {ImageAttachment::from_bytes("image/png", "one"),
                                   ImageAttachment::from_bytes("image/png", "two")};
    auto text = chat.serialize(stores);
    ASSERT_TRUE(text.ok());
    std::filesystem::remove(state / "images" / content_name("one"));
    auto back = ChatState::deserialize_json(stores, *text);
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(back->recovery->draft.images.size(), 1u);
    EXPECT_EQ(back->recovery->draft.images[0].data(), "two");
}

}  // namespace
}  // namespace zephrin::agent
