/*
 * Compares text pieced together from cached parts with the full serialization of the same
 * snapshot. The first test keeps one `SnapshotText` through a series of edits, so each save meets
 * the cache left by the saves before it. The second makes a save fail half way and then saves
 * again with the same cache.
 */
#include "agent/saved/snapshot_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

// Each step changes a conversation the way a running chat does (or the way a reader must still
// cope with) and the text written from the cached pieces must be the whole snapshot's text, byte
// for byte; a stale piece would store a transcript other than the one shown.
TEST(SnapshotText, EveryStepWritesExactlyTheWholeSnapshotsText) {
    TempDir root{"snapshot-text"};
    ScopedEnv env{"ZEPHRIN_STATE_DIR", (root / "state").string()};
    AgentStores stores;
    Snapshot s;
    s.run = RunStatus{1, 1, RunPhase::Running, DeliveryState::Accepted, std::nullopt};
    auto image = ImageAttachment::from_bytes("image/png", "picture bytes");
    // Steps add up: each changes the snapshot left by the one before, and some reach into it by
    // position, such as `messages[0]` or `items.back()`, so their order matters.
    struct Step {
        const char* what;
        std::function<void(Snapshot&)> change;
    };
    const Step steps[] = {
        {"an empty conversation", [](Snapshot&) {}},
        {"a prompt and its message",
         [](Snapshot& s) {
             s.items.push_back(journal_item::User{"m1", "ping", {}});
             s.identity.messages.push_back(Message{"m1", false, std::nullopt, false, RunKey{1, 1}});
             s.identity.prompts["submitted-1"] = {Json{{"type", "text"}, {"text", "ping"}}};
         }},
        {"the reply starts",
         [](Snapshot& s) {
             // The next step turns this "po" into "pong" at the same index. The cached entry then
             // compares unequal and its text has to be replaced, not kept or appended.
             s.items.push_back(journal_item::Text{"a1", "po"});
         }},
        {"the reply grows in place",
         [](Snapshot& s) { std::get<journal_item::Text>(s.items.back()).text = "pong"; }},
        {"the message is accepted and named",
         [](Snapshot& s) {
             s.identity.messages[0].accepted = true;
             s.identity.messages[0].native = "native-1";
         }},
        {"a tool call, then its output",
         [](Snapshot& s) {
             s.items.push_back(journal_item::Tool{"t1", "Read", "a.txt", false, "", false, false,
                                                  std::nullopt, std::nullopt});
             // Quotes, a newline and a tab all need escaping in JSON, and both ways of writing
             // must escape them alike.
             std::get<journal_item::Tool>(s.items.back()).output = "line \"one\"\n\ttwo";
             std::get<journal_item::Tool>(s.items.back()).done = true;
         }},
        {"a prompt with an image",
         [&](Snapshot& s) {
             // An entry with images is never taken from the cache, so while it stays in the list
             // each later save writes it again between reused neighbours.
             s.items.push_back(journal_item::User{"m2", "look", {image}});
         }},
        {"aliases, controls and a second prompt",
         [](Snapshot& s) {
             s.identity.aliases["native-1"] = "m1";
             s.identity.controls.insert("c1");
             s.identity.prompts["submitted-2"] = {Json{{"type", "text"}, {"text", "look"}}};
         }},
        {"a prompt's blocks change",
         [](Snapshot& s) {
             // Same key, other blocks: finding the key in the cache is not enough, the blocks must
             // be compared as well.
             s.identity.prompts["submitted-1"] = {Json{{"type", "text"}, {"text", "pïng"}}};
         }},
        {"a third prompt",
         [](Snapshot& s) {
             s.identity.prompts["submitted-3"] = {Json{{"type", "text"}, {"text", "three"}}};
         }},
        // The same blocks under a new key must not take the neighbour's cached text.
        {"prompts go and come before, between and after the others",
         [](Snapshot& s) {
             // The cache holds prompts 1, 2 and 3, and the snapshot now has 0, 1, 25, 3 and 4 in
             // string order. The walk inserts 0 before 1, reuses 1, drops 2 because it sorts
             // before 25, inserts 25, reuses 3 and adds 4 at the end.
             s.identity.prompts.erase("submitted-2");
             s.identity.prompts["submitted-0"] = s.identity.prompts["submitted-1"];
             s.identity.prompts["submitted-25"] = s.identity.prompts["submitted-3"];
             s.identity.prompts["submitted-4"] = {Json{{"type", "text"}, {"text", "four"}}};
         }},
        {"the run ends with work and unknown keys",
         [](Snapshot& s) {
             s.run =
                 RunStatus{1, 2, RunPhase::Idle, DeliveryState::Accepted, PromptOutcome::Completed};
             s.work.push_back(
                 OwnedWork{"w", 1, std::nullopt, Background{"w", std::nullopt, "d", std::nullopt}});
             s.unresolved_runs.push_back(RunStatus{});
             s.extra["later"] = Json{{"kept", true}};
         }},
        {"entries replaced from the harness's history (shorter)",
         [](Snapshot& s) {
             // The list shrinks from four entries to two. Entry 0 keeps its text, entry 1 is
             // rewritten, and the cached entries beyond must be cut off, as must those of the
             // cleared messages.
             s.items.erase(s.items.begin() + 1, s.items.end());
             s.items.push_back(journal_item::Text{"a1", "pong, replayed"});
             s.identity.messages.clear();
             s.identity.prompts.erase("submitted-2");
         }},
        {"a compaction notice", [](Snapshot& s) { s.items.push_back(journal_item::Notice{"n"}); }},
    };
    // Declared outside the loop so the cache lives on between steps; a new one for each step would
    // have nothing to reuse.
    SnapshotText text;
    for (const Step& step : steps) {
        step.change(s);
        auto whole = s.serialize(stores);
        ASSERT_TRUE(whole.ok()) << step.what;
        auto pieced = text.serialize(stores, s);
        ASSERT_TRUE(pieced.ok()) << step.what << ": " << pieced.error().to_string();
        EXPECT_EQ(*pieced, *whole) << step.what;
    }
}

// Text that JSON cannot hold fails the save as the whole snapshot's writing does, and a later
// save of a mended conversation writes the mended text, not a piece left from the failure.
TEST(SnapshotText, TextJsonCannotHoldFailsAndLeavesNothingStale) {
    TempDir root{"snapshot-text"};
    ScopedEnv env{"ZEPHRIN_STATE_DIR", (root / "state").string()};
    AgentStores stores;
    Snapshot s;
    s.items.push_back(journal_item::Text{"a", "fine"});
    // The bytes 0xff and 0xfe occur in no valid UTF-8 text. They sit in the second entry so that
    // the first is already cached when the save fails.
    s.items.push_back(journal_item::Text{"b", std::string("\xff\xfe", 2)});
    SnapshotText text;
    EXPECT_FALSE(s.serialize(stores).ok());
    EXPECT_FALSE(text.serialize(stores, s).ok());
    // The failed save cached only entry 0. The next one reuses that text and writes this entry for
    // the first time.
    std::get<journal_item::Text>(s.items[1]).text = "mended";
    auto pieced = text.serialize(stores, s);
    ASSERT_TRUE(pieced.ok());
    EXPECT_EQ(*pieced, *s.serialize(stores));
}

}  // namespace
}  // namespace zephrin::agent
