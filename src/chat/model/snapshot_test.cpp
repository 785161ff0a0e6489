/*
 * Pins down when two chat states count as equal and how the revision advances from one save to the
 * next. The state tests copy one helper state at revision 4, alter the copy and pass both to
 * next_snapshot, which returns the state to save and also brings its second argument up to date
 * with it. Whole states are compared with chat_states_equal, which counts the revision, and JSON
 * with json_value_equal, which is stricter about kinds of number than the library's own operator.
 */
#include "chat/model/snapshot.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

namespace zephrin::chat {
namespace {

// Revision 4 lets a kept count (4), a raised one (5) and a restarted one be told apart. The
// recovery is written through without a check, so create must return a state that has one.
agent::ChatState state() {
    agent::ChatState s = agent::ChatState::create("/home/dev/project");
    s.recovery->revision = 4;
    return s;
}

TEST(ChatSnapshotTest, AnUnchangedStateKeepsItsRevisionAndAChangeRaisesItByOne) {
    agent::ChatState saved = state();
    agent::ChatState same = next_snapshot(saved, saved);
    EXPECT_EQ(same.recovery->revision, 4u);
    agent::ChatState typed = saved;
    typed.recovery->draft.text = "h";
    EXPECT_EQ(next_snapshot(typed, saved).recovery->revision, 5u);
    // The call above also updated saved, so the repeat below finds the same draft in both and
    // stays at 5 instead of reaching 6, although typed itself still carries 4.
    EXPECT_EQ(saved.recovery->revision, 5u);
    EXPECT_EQ(next_snapshot(typed, saved).recovery->revision, 5u);
}

TEST(ChatSnapshotTest, AnUndoneChangeDoesNotRaiseTheRevision) {
    agent::ChatState saved = state();
    agent::ChatState again = saved;
    again.recovery->draft.text = "";
    EXPECT_EQ(next_snapshot(again, saved).recovery->revision, 4u);
}

TEST(ChatSnapshotTest, ATrailingSeparatorNamesTheSameFolder) {
    agent::ChatState a = state();
    agent::ChatState b = a;
    // Only the spelling of the path differs here; compared as plain text, the two would count as a
    // change and raise the revision for nothing.
    b.directory = "/home/dev/project/";
    EXPECT_TRUE(chat_states_equal(a, b));
    b.directory = "/home/dev/other";
    EXPECT_FALSE(chat_states_equal(a, b));
}

TEST(ChatSnapshotTest, ExtraKeysCompareByValueNotOrder) {
    agent::ChatState a = state();
    agent::ChatState b = a;
    a.extra = agent::Json(nlohmann::json::parse(R"({"x": 1, "y": [1, 2.5]})"));
    b.extra = agent::Json(nlohmann::json::parse(R"({"y": [1, 2.5], "x": 1})"));
    EXPECT_TRUE(chat_states_equal(a, b));
    b.extra["x"] = 2;
    EXPECT_FALSE(chat_states_equal(a, b));
}

TEST(ChatSnapshotTest, JsonNumbersCompareAsIntegersOrAsFloatingPoint) {
    // The library stores 3 and 3u under different type tags, signed and unsigned, so comparing
    // tags alone would fail here. 3.0 is floating point and stays apart, though the library's own
    // == calls 3 and 3.0 equal.
    EXPECT_TRUE(json_value_equal(nlohmann::json(3), nlohmann::json(3u)));
    EXPECT_FALSE(json_value_equal(nlohmann::json(3), nlohmann::json(3.0)));
    EXPECT_TRUE(json_value_equal(nlohmann::json(0.5), nlohmann::json(0.5)));
    // A value of another type, and an array with more elements, are other values.
    EXPECT_FALSE(json_value_equal(nlohmann::json("1"), nlohmann::json(true)));
    EXPECT_FALSE(json_value_equal(nlohmann::json::parse("[1]"), nlohmann::json::parse("[1, 2]")));
    // Converting the unsigned maximum to a signed 64-bit integer gives -1, so a comparison by cast
    // would call these two equal.
    EXPECT_FALSE(
        json_value_equal(nlohmann::json(-1), nlohmann::json(std::numeric_limits<uint64_t>::max())));
}

// Numbers are equal only as the same kind of number with the same value; arrays element by
// element, objects key by key, whatever the order of the keys.
TEST(ChatSnapshotTest, JsonValuesAreEqualOnlyWithTheSameKindsAndValues) {
    using nlohmann::json;
    // An object with a key too few and one with a key too many are both listed, because a loop
    // over the keys of one side alone would miss y in one of the two orders.
    const struct {
        json a;
        json b;
        bool equal;
    } cases[] = {
        {json(3), json(3), true},
        {json(3), json(4), false},
        {json(3u), json(3u), true},
        {json(3u), json(4u), false},
        {json(0), json(0u), true},
        {json(0u), json(0), true},
        {json(4u), json(3), false},
        {json(0.5), json(0.25), false},
        {json(3.0), json(3), false},
        {json(3u), json(3.0), false},
        {json::parse("[3]"), json::parse("[3.0]"), false},
        {json::parse("[1, 2]"), json::parse("[1, 2]"), true},
        {json::parse("[1, 2]"), json::parse("[2, 1]"), false},
        {json::parse(R"({"x": 3})"), json::parse(R"({"x": 3.0})"), false},
        {json::parse(R"({"x": 1})"), json::parse(R"({"x": 1, "y": 2})"), false},
        {json::parse(R"({"x": 1, "y": 2})"), json::parse(R"({"x": 1})"), false},
        {json::parse(R"({"x": 1})"), json::parse(R"({"y": 1})"), false},
        {json("a"), json("a"), true},
        {json("a"), json("b"), false},
        {json(nullptr), json(nullptr), true},
        {json(-1), json(-1), true},
        {json(std::numeric_limits<uint64_t>::max()), json(std::numeric_limits<uint64_t>::max()),
         true},
        {json(3), json("3"), false},
        {json("3"), json(3), false},
        {json::array(), json::object(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_value_equal(c.a, c.b), c.equal) << c.a.dump() << " vs " << c.b.dump();
    }
}

// The revision is the saver's own count, not part of what changed: a state that differs from the
// saved one only in its revision is the saved state again.
TEST(ChatSnapshotTest, ARevisionOfItsOwnIsNoChange) {
    agent::ChatState saved = state();
    agent::ChatState fresh = saved;
    fresh.recovery->revision = 0;
    // The incoming state carries 0 and the saved one 4, and the result is 4. Counting from the
    // incoming state would fall below what has been saved already.
    EXPECT_EQ(next_snapshot(fresh, saved).recovery->revision, 4u);
    EXPECT_EQ(saved.recovery->revision, 4u);
}

// A chat saved without a recovery has no revision to carry: it is saved as it is, once.
TEST(ChatSnapshotTest, AStateWithoutARecoveryIsSavedOnce) {
    agent::ChatState saved = state();
    agent::ChatState bare = saved;
    bare.recovery.reset();
    // This first call drops the recovery from saved as well, so the last call below compares two
    // states that have no revision to read or raise.
    EXPECT_FALSE(next_snapshot(bare, saved).recovery.has_value());
    EXPECT_FALSE(saved.recovery.has_value());
    EXPECT_TRUE(chat_states_equal(next_snapshot(bare, saved), bare));
}

// Adding one to the 64-bit maximum would wrap to 0 and make the newest state look like the oldest,
// so the count stays put although the title changed.
TEST(ChatSnapshotTest, TheRevisionSaturatesAtItsLargestValue) {
    agent::ChatState saved = state();
    saved.recovery->revision = std::numeric_limits<uint64_t>::max();
    agent::ChatState changed = saved;
    changed.title = "t";
    EXPECT_EQ(next_snapshot(changed, saved).recovery->revision,
              std::numeric_limits<uint64_t>::max());
}

TEST(ChatSnapshotTest, ChildrenAreComparedFieldByField) {
    agent::ChatState saved = state();
    agent::ChatState changed = saved;
    agent::Child child;
    child.id = "c1";
    child.status = agent::ChildStatus::Stopped;
    changed.recovery->children.push_back(child);
    EXPECT_EQ(next_snapshot(changed, saved).recovery->revision, 5u);
    EXPECT_EQ(saved.recovery->children.at(0).status, agent::ChildStatus::Stopped);
}

// Every part of the saved chat counts: changing any one of them is a new version to save, and a
// removed recovery is one too.
TEST(ChatSnapshotTest, AChangeOfAnyOnePartIsANewVersion) {
    // The revision entry belongs here because chat_states_equal compares it like the other parts;
    // it is next_snapshot that leaves it out when deciding whether something changed. The edit
    // entry shows that a default Draft still differs from having no edit.
    const struct {
        const char* part;
        std::function<void(agent::ChatState&)> change;
    } cases[] = {
        {"machine", [](agent::ChatState& s) { s.machine = "builder"; }},
        {"harness", [](agent::ChatState& s) { s.harness = agent::Harness::Claude; }},
        {"folder", [](agent::ChatState& s) { s.directory = "/home/dev/other"; }},
        {"session", [](agent::ChatState& s) { s.session = "s1"; }},
        {"model", [](agent::ChatState& s) { s.model = "m"; }},
        {"reasoning", [](agent::ChatState& s) { s.reasoning = "high"; }},
        {"service tier", [](agent::ChatState& s) { s.service_tier = "fast"; }},
        {"title", [](agent::ChatState& s) { s.title = "t"; }},
        {"extra keys", [](agent::ChatState& s) { s.extra["later"] = 1; }},
        {"recovery removed", [](agent::ChatState& s) { s.recovery.reset(); }},
        {"identity", [](agent::ChatState& s) { s.recovery->id = "other"; }},
        {"revision", [](agent::ChatState& s) { s.recovery->revision = 9; }},
        {"draft", [](agent::ChatState& s) { s.recovery->draft.text = "h"; }},
        {"edit", [](agent::ChatState& s) { s.recovery->edit = agent::Draft{}; }},
        {"recovery's extra keys", [](agent::ChatState& s) { s.recovery->extra["later"] = 1; }},
        {"children", [](agent::ChatState& s) { s.recovery->children.emplace_back(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        const agent::ChatState saved = state();
        agent::ChatState changed = saved;
        c.change(changed);
        // Asked in both orders, since a comparison that walks one side alone could miss what the
        // other side lacks, such as a removed recovery.
        EXPECT_FALSE(chat_states_equal(saved, changed));
        EXPECT_FALSE(chat_states_equal(changed, saved));
    }
}

}  // namespace
}  // namespace zephrin::chat
