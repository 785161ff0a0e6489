/*
 * Exercises the message record through its public methods, mostly by building a small record,
 * applying calls and reading back the entries and the revision. The revision is compared with a
 * value taken just before the calls under test, so setup changes do not count. Other tests cover
 * the Orvik reply preview with its byte limit, the saved form read back into a second record, and
 * the two accepted forms of the non-human user answer.
 */
#include "agent/acp/message_record.h"

#include <gtest/gtest.h>

#include <functional>

namespace zephrin::agent {
namespace {

using nlohmann::json;

// Builds a session update with text content. Without an id the messageId key is left out
// altogether, which is how the tests produce a chunk that cannot be recorded.
json chunk(const char* kind, std::optional<std::string> id, std::string text = "x") {
    json u = {{"sessionUpdate", kind}, {"content", {{"type", "text"}, {"text", text}}}};
    if (id)
        u["messageId"] = *id;
    return u;
}

TEST(MessageRecordTest, RecordingTheSameIdTwiceKeepsTheFirstAndCountsOneChange) {
    MessageRecord r(Harness::Codex, false);
    std::uint64_t start = r.revision();
    EXPECT_TRUE(r.record_message("submitted-1", false, std::nullopt, RunKey{1, 1}));
    // Every argument except the id differs from the first call, so the checks below would show if
    // any part of the second entry had been merged in.
    EXPECT_FALSE(r.record_message("submitted-1", true, "n1", std::nullopt));
    EXPECT_EQ(r.revision(), start + 1);
    ASSERT_NE(r.find("submitted-1"), nullptr);
    EXPECT_FALSE(r.find("submitted-1")->accepted);
    EXPECT_FALSE(r.find("submitted-1")->agent);
    EXPECT_TRUE(r.is_previously_submitted(1));
    EXPECT_FALSE(r.is_previously_submitted(2));
    // An agent message under a "submitted-" id is not a submission.
    r.record_message("submitted-3", true, "n3", std::nullopt);
    EXPECT_FALSE(r.is_previously_submitted(3));
    EXPECT_TRUE(r.find("submitted-3")->accepted);
}

// Every change to what the record keeps raises its revision, by which the conversation is saved
// and the edits' availability told again; a call that changes nothing leaves it.
TEST(MessageRecordTest, EachChangeRaisesTheRevisionAndNoOtherCallDoes) {
    // `raised` is how far the revision must move, so 0 marks a call that has to leave the record
    // unchanged.
    struct Case {
        const char* what;
        std::function<void(MessageRecord&)> call;
        std::uint64_t raised;
    } cases[] = {
        {"a control added", [](MessageRecord& r) { r.add_control("c1"); }, 1},
        {"a control removed", [](MessageRecord& r) { EXPECT_TRUE(r.remove_control("c0")); }, 1},
        {"no such control", [](MessageRecord& r) { EXPECT_FALSE(r.remove_control("c9")); }, 0},
        {"an alias", [](MessageRecord& r) { r.set_alias("n1", "submitted-1"); }, 1},
        {"the earlier state kept", [](MessageRecord& r) { r.keep_earlier_state(); }, 1},
        {"no earlier state to drop", [](MessageRecord& r) { r.drop_earlier_state(); }, 0},
        {"the earlier state kept, then dropped",
         [](MessageRecord& r) {
             r.keep_earlier_state();
             r.drop_earlier_state();
         },
         2},
        {"no such submission", [](MessageRecord& r) { EXPECT_FALSE(r.retire_submission(9)); }, 0},
        {"a submission retired", [](MessageRecord& r) { EXPECT_TRUE(r.retire_submission(1)); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh record for each row, holding one submission and the control "c0" for the calls
        // to act on. `before` is read after this setup.
        MessageRecord r(Harness::Codex, false);
        r.record_message("submitted-1", false, std::nullopt, RunKey{1, 1});
        r.add_control("c0");
        std::uint64_t before = r.revision();
        c.call(r);
        EXPECT_EQ(r.revision(), before + c.raised);
    }
}

TEST(MessageRecordTest, UpdateIdsAreRecordedThroughAliases) {
    MessageRecord r(Harness::Claude, false);
    // The alias has to be set before the update arrives, because the id is mapped when the message
    // is recorded.
    r.set_alias("native-u", "submitted-4");
    const RunKey run{2, 4};
    r.record_message_ids(chunk("agent_message_chunk", "a1"), false, run);
    r.record_message_ids(chunk("agent_thought_chunk", "a2"), false, run);
    r.record_message_ids(chunk("agent_message_chunk", std::nullopt), false, run);
    r.record_message_ids(chunk("user_message_chunk", "native-u"), false, run);
    // Four updates give two entries: the chunk without an id is skipped, and so is the user chunk
    // while user chunks are not asked for.
    ASSERT_EQ(r.messages().size(), 2u);
    // Accepted is true because the chunk brought a native id; for an id without an alias, the own
    // and native ids are the same.
    EXPECT_EQ(r.messages()[0], (MessageEntry{"a1", true, "a1", true, run}));
    // A replay records user messages too, under Zephrin's own id.
    r.record_message_ids(chunk("user_message_chunk", "native-u"), true, std::nullopt);
    // The same user chunk is now recorded, and its entry keeps both ids: "submitted-4" as its own
    // and "native-u" as the harness's.
    ASSERT_EQ(r.messages().size(), 3u);
    EXPECT_EQ(r.messages()[2],
              (MessageEntry{"submitted-4", false, "native-u", true, std::nullopt}));
    // Only chunks whose message the current turn produced belong to it.
    EXPECT_TRUE(r.chunk_belongs_to(chunk("agent_message_chunk", "a1"), run));
    // The message id matches but the run differs in its first number, and that alone makes the
    // chunk foreign.
    EXPECT_FALSE(r.chunk_belongs_to(chunk("agent_message_chunk", "a1"), RunKey{3, 4}));
    EXPECT_FALSE(r.chunk_belongs_to(chunk("agent_message_chunk", std::nullopt), run));
    EXPECT_FALSE(r.chunk_belongs_to(chunk("agent_message_chunk", "a1"), std::nullopt));
}

TEST(MessageRecordTest, ResetEmptiesEverythingAndRaisesTheRevision) {
    // Claude and fork true both differ from the defaults, so the last two checks can tell that
    // reset() kept them.
    MessageRecord r(Harness::Claude, true);
    r.record_message("submitted-1", false, std::nullopt, std::nullopt);
    r.record_prompt_blocks(1, json::array({{{"type", "text"}, {"text", "hi"}}}));
    r.set_alias("n", "submitted-1");
    r.add_control("submitted-1");
    r.set_non_human_user_ids({"u9"});
    r.keep_earlier_state();
    std::uint64_t before = r.revision();
    r.reset();
    // However much is emptied, the reset counts as a single change.
    EXPECT_EQ(r.revision(), before + 1);
    EXPECT_TRUE(r.messages().empty());
    EXPECT_EQ(r.find("submitted-1"), nullptr);
    EXPECT_TRUE(r.prompts().empty());
    EXPECT_TRUE(r.aliases().empty());
    EXPECT_TRUE(r.controls().empty());
    EXPECT_TRUE(r.non_human_user_ids().empty());
    EXPECT_FALSE(r.earlier_state().has_value());
    EXPECT_TRUE(r.fork());
    EXPECT_EQ(r.harness(), Harness::Claude);
}

TEST(MessageRecordTest, PromptBlocksAreKeptForClaudeOnlyWithoutImageData) {
    const json blocks =
        json::array({{{"type", "image"}, {"mimeType", "image/png"}, {"data", "AAAA"}},
                     {{"type", "text"}, {"text", "look"}}});
    MessageRecord claude(Harness::Claude, false);
    claude.record_prompt_blocks(7, blocks);
    ASSERT_EQ(claude.prompts().count("submitted-7"), 1u);
    const auto& kept = claude.prompts().at("submitted-7");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0]["data"], "omitted");
    EXPECT_EQ(kept[0]["mimeType"], "image/png");
    EXPECT_EQ(kept[1]["text"], "look");
    // A later copy under the same id replaces the earlier one.
    claude.record_prompt_blocks(7, json::array({{{"type", "text"}, {"text", "again"}}}));
    EXPECT_EQ(claude.prompts().at("submitted-7").size(), 1u);
    // For the other harnesses the call returns before it touches anything, so even the revision
    // stays put.
    for (Harness h : {Harness::Codex, Harness::Pi, Harness::Orvik}) {
        MessageRecord other(h, false);
        std::uint64_t before = other.revision();
        other.record_prompt_blocks(7, blocks);
        EXPECT_TRUE(other.prompts().empty());
        EXPECT_EQ(other.revision(), before);
    }
}

TEST(MessageRecordTest, RetiringAnEarlierAttempt) {
    // Never named by the harness: the entry goes.
    MessageRecord r(Harness::Claude, false);
    // The submission sits between two agent messages, so removing it moves "a1" from position 2 to
    // 1.
    r.record_message("a0", true, "a0", std::nullopt);
    r.record_message("submitted-5", false, std::nullopt, std::nullopt);
    r.record_message("a1", true, "a1", std::nullopt);
    r.record_prompt_blocks(5, json::array());
    r.add_control("submitted-5");
    r.set_alias("n5", "submitted-5");
    r.set_alias("keep", "a1");
    auto old = r.retire_submission(5);
    ASSERT_TRUE(old.has_value());
    EXPECT_FALSE(old->native.has_value());
    EXPECT_EQ(r.find("submitted-5"), nullptr);
    EXPECT_EQ(r.messages().size(), 2u);
    ASSERT_NE(r.find("a1"), nullptr);
    // With an index that was not rebuilt, the lookup would use the old position instead of
    // reaching this entry.
    EXPECT_EQ(r.find("a1")->id, "a1");
    EXPECT_TRUE(r.prompts().empty());
    EXPECT_TRUE(r.controls().empty());
    // Aliases are removed by the id they point to, so the one leading to "a1" stays.
    EXPECT_EQ(r.aliases(), (std::map<std::string, std::string>{{"keep", "a1"}}));
    // A second retirement finds no entry and returns none.
    EXPECT_FALSE(r.retire_submission(5).has_value());

    // Named by the harness: it stays under the harness's id.
    MessageRecord named(Harness::Codex, false);
    // The native id is given while recording, so retiring renames the entry instead of erasing it.
    named.record_message("submitted-6", false, "u6", std::nullopt);
    named.retire_submission(6);
    ASSERT_NE(named.find("u6"), nullptr);
    // The entry is now called "u6", so a lookup of "submitted-6" finds nothing and prompt 6 counts
    // as new again.
    EXPECT_FALSE(named.is_previously_submitted(6));
}

TEST(MessageRecordTest, OrvikAloneHasARequestList) {
    // The record is a temporary, so its pointer is compared with null and not followed.
    EXPECT_NE(MessageRecord(Harness::Orvik, false).orvik_requests(), nullptr);
    for (Harness h : {Harness::Codex, Harness::Claude, Harness::Pi}) {
        EXPECT_EQ(MessageRecord(h, false).orvik_requests(), nullptr);
    }
    MessageRecord r(Harness::Orvik, false);
    // The list is edited through the returned pointer, as there is no separate method for adding a
    // request.
    r.orvik_requests()->push_back(OrvikPromptRequest{3, json(12), false});
    r.reset();
    // The requests in flight belong to the adapter link, not to the session's messages.
    EXPECT_EQ(r.orvik_requests()->size(), 1u);
}

TEST(MessageRecordTest, ReplyPreviewFollowsTheLatestMessageWithinItsLimit) {
    MessageRecord r(Harness::Orvik, false);
    r.update_reply_preview(chunk("agent_message_chunk", "m1", "Hello "));
    // Thought chunks are ignored even under the same message id: they neither add text nor restart
    // the preview.
    r.update_reply_preview(chunk("agent_thought_chunk", "m1", "thinking"));
    r.update_reply_preview(chunk("agent_message_chunk", "m1", "world"));
    EXPECT_EQ(r.reply_preview(), "Hello world");
    r.update_reply_preview(chunk("agent_message_chunk", "m2", "Next"));
    EXPECT_EQ(r.reply_preview(), "Next");
    // An absent id differs from "m2", so the text restarts; the next chunk has no id either and is
    // appended.
    r.update_reply_preview(chunk("agent_message_chunk", std::nullopt, "Bare"));
    EXPECT_EQ(r.reply_preview(), "Bare");
    r.update_reply_preview(chunk("agent_message_chunk", std::nullopt, " more"));
    EXPECT_EQ(r.reply_preview(), "Bare more");

    // Cut at a character boundary: "é" is two bytes and would straddle the limit.
    MessageRecord cut(Harness::Orvik, false);
    // The 4095 letters leave one byte of the 4096. The two-byte "é" does not fit, so it and the
    // text after it are dropped.
    cut.update_reply_preview(chunk("agent_message_chunk", "m", std::string(4095, 'a') + "é tail"));
    EXPECT_EQ(cut.reply_preview(), std::string(4095, 'a'));
    // The byte left free by the cut is still usable: "b" fills it and brings the preview to 4096,
    // after which "c" finds no room.
    cut.update_reply_preview(chunk("agent_message_chunk", "m", "b"));
    EXPECT_EQ(cut.reply_preview(), std::string(4095, 'a') + "b");
    cut.update_reply_preview(chunk("agent_message_chunk", "m", "c"));
    EXPECT_EQ(cut.reply_preview().size(), 4096u);
    cut.clear_reply_preview();
    EXPECT_EQ(cut.reply_preview(), "");

    MessageRecord codex(Harness::Codex, false);
    codex.update_reply_preview(chunk("agent_message_chunk", "m", "x"));
    EXPECT_EQ(codex.reply_preview(), "");
}

TEST(MessageRecordTest, Utf8PrefixNeverSplitsACharacter) {
    // The limits fall before, inside and after characters of one to four bytes. For the four-byte
    // character with limit 3, the cut steps back over three continuation bytes to 0, which gives
    // an empty prefix.
    struct Case {
        std::string text;
        std::size_t limit;
        std::string want;
    } cases[] = {
        {"abc", 5, "abc"},
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"a\xC3\xA9", 2, "a"},
        {"a\xC3\xA9", 3, "a\xC3\xA9"},
        {"\xE2\x80\xA6x", 2, ""},
        {"\xF0\x9F\x98\x80", 3, ""},
        {"", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8_prefix(c.text, c.limit), c.want) << c.text;
}

TEST(MessageRecordTest, SavedFormRoundTrips) {
    MessageRecord r(Harness::Claude, false);
    r.record_message("submitted-1", false, std::nullopt, RunKey{4, 1});
    // Accepted without a native id, so the flag has to survive the round trip by itself and cannot
    // be derived from the native id.
    r.mark_accepted("submitted-1");
    r.record_message("a1", true, "a1", RunKey{4, 1});
    r.record_prompt_blocks(1, json::array({{{"type", "text"}, {"text", "hi"}}}));
    r.set_alias("u-native", "submitted-1");
    r.add_control("submitted-1");
    // A copy, since identity() returns a reference into the record.
    Identity saved = r.identity();

    MessageRecord back(Harness::Claude, false);
    back.restore(saved);
    EXPECT_EQ(back.identity(), saved);
    EXPECT_EQ(back.messages(), r.messages());
    EXPECT_TRUE(back.is_previously_submitted(1));
    // The index is not part of the saved form, so this lookup shows that restore() rebuilt it.
    ASSERT_NE(back.find("a1"), nullptr);
}

TEST(MessageRecord, TheHelpersNonHumanUsersAnswerIsReadInEitherForm) {
    // `ids` is none where the answer must be refused with an error; an empty list is a valid
    // answer and gives an empty set.
    struct Case {
        const char* answer;
        std::optional<std::set<std::string>> ids;
    } cases[] = {
        {R"({"uuids":["a","b"]})", std::set<std::string>{"a", "b"}},
        {R"(["a",3,"c"])", std::set<std::string>{"a", "c"}},
        {R"({"uuids":[]})", std::set<std::string>{}},
        {R"({"other":[]})", std::nullopt},
        {R"({"uuids":"a"})", std::nullopt},
        {R"("a")", std::nullopt},
    };
    for (const Case& c : cases) {
        auto read = read_non_human_users(nlohmann::json::parse(c.answer));
        EXPECT_EQ(read.ok(), c.ids.has_value()) << c.answer;
        // Both are tested before dereferencing; a mismatch between them has already been reported
        // by the line above.
        if (read.ok() && c.ids) {
            EXPECT_EQ(*read, *c.ids) << c.answer;
        }
    }
}

}  // namespace
}  // namespace zephrin::agent
