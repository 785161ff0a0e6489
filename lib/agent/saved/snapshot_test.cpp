/*
 * Checks the stored JSON form of a snapshot in both directions. The first test fills a snapshot,
 * serializes it, parses the text, rebuilds a snapshot from the value and compares the two member
 * by member. The second takes small hand-written JSON values, breaks one place in each through
 * nested builder lambdas, and compares the complete error text. Both point ZEPHRIN_STATE_DIR at a
 * temporary folder before creating their stores.
 */
#include "agent/saved/snapshot.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "agent/records/chat_state.h"
#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

// A snapshot with every member set to something other than its default.
Snapshot full_snapshot() {
    Snapshot s;
    s.items.push_back(journal_item::User{"u1", "fix it", {}});
    s.items.push_back(journal_item::Text{"x1", "done"});
    s.items.push_back(journal_item::Tool{"t1", "Bash", "src/main.cpp", true, "out\n", true, true,
                                         std::array<uint32_t, 2>{3, 9}, ToolKind::Edit});
    s.items.push_back(journal_item::Notice{"c1"});
    // Unlike the first tool, this one leaves both optionals empty, so the present and the absent
    // form of each are written and read.
    s.items.push_back(
        journal_item::Tool{"t2", "Read", "", false, "", false, false, std::nullopt, std::nullopt});
    // The first message has a native name and a run, the second has neither, which covers both
    // states of these optionals.
    s.identity.messages = {Message{"m1", true, "native-1", true, RunKey{2, 3}},
                           Message{"m2", false, std::nullopt, false, std::nullopt}};
    s.identity.prompts["submitted-1"].push_back(
        JsonBox<Json>(Json::parse(R"({"type":"text","text":"fix it"})")));
    s.identity.aliases = {{"old", "new"}};
    s.identity.controls = {"control-1"};
    // The two numbers differ on purpose: with 5 and 7, a reader or writer that swapped them would
    // fail the comparison, while equal numbers would hide it.
    s.run = RunStatus{5, 7, RunPhase::Running, DeliveryState::Dispatched, PromptOutcome::Stopped};
    // This work holds the `Background` alternative and has an owner; the unconfirmed one below
    // holds a `Child` and has none. Together they take both kinds of activity through the round
    // trip.
    s.work = {OwnedWork{"w1", 4, RunKey{4, 1},
                        Background{"b1", std::string("Bash"), "build", "/tmp/out.txt"}}};
    Child child;
    child.id = "c1";
    child.parent = "p";
    child.label = "helper";
    child.status = ChildStatus::Waiting;
    s.unconfirmed_work = {OwnedWork{"w2", 3, std::nullopt, child}};
    // The two runs complement each other: the first lacks the second number but has an outcome,
    // the second has the number but no outcome.
    s.unresolved_runs = {RunStatus{1, std::nullopt, RunPhase::Idle, DeliveryState::Accepted,
                                   PromptOutcome::Uncertain},
                         RunStatus{2, 2, RunPhase::Stopping, DeliveryState::Pending, std::nullopt}};
    // A key that is no named member of the snapshot; it must survive the round trip too.
    s.extra["later"] = Json::array({1});
    return s;
}

// What is read back is what was written, member by member: a member written or read wrong both
// times would still give the same text twice.
TEST(SnapshotFormat, EveryMemberReadsBackAsWritten) {
    // Locals are destroyed in reverse order, so the stores go first, then the variable is
    // released, and the folder goes last.
    TempDir root{"snapshot-format"};
    ScopedEnv env{"ZEPHRIN_STATE_DIR", (root / "state").string()};
    AgentStores stores;
    const Snapshot written = full_snapshot();
    Result<std::string> text = written.serialize(stores);
    ASSERT_TRUE(text.ok()) << text.error().to_string();
    // Goes through the text and a fresh parse, so escaping such as the newline in "out\n" is
    // tested along with the members.
    Result<Snapshot> read = snapshot_from_value(stores, Json::parse(*text));
    ASSERT_TRUE(read.ok()) << read.error().to_string();
    EXPECT_EQ(read->version, written.version);
    // Must stop the test on a mismatch: the loop below indexes the read items by the written count
    // and would run past the end of a shorter list.
    ASSERT_EQ(read->items.size(), written.items.size());
    for (size_t i = 0; i < written.items.size(); ++i)
        EXPECT_TRUE(read->items[i] == written.items[i]) << "item " << i;
    EXPECT_TRUE(read->identity == written.identity);
    EXPECT_EQ(read->run, written.run);
    EXPECT_EQ(read->work, written.work);
    EXPECT_EQ(read->unconfirmed_work, written.unconfirmed_work);
    EXPECT_EQ(read->unresolved_runs, written.unresolved_runs);
    EXPECT_EQ(read->extra->dump(), written.extra->dump());
}

// A stored snapshot that does not have the expected shape is refused with a message that names
// the member and what was expected there.
TEST(SnapshotFormat, AMisshapenMemberIsNamedInTheError) {
    TempDir root{"snapshot-format"};
    ScopedEnv env{"ZEPHRIN_STATE_DIR", (root / "state").string()};
    AgentStores stores;
    // Each call parses a fresh base, so cases cannot affect one another. `std::nullopt` removes
    // the member, which gives a missing field; a Json value, null included, replaces it.
    auto with = [](const char* key, std::optional<Json> value) {
        Json v = Json::parse(
            R"({"version":1,"items":[],"identity":{"messages":[],"prompts":{},"aliases":{}},)"
            R"("run":null,"work":[],"unconfirmed_work":[],"unresolved_runs":[]})");
        if (value)
            v[key] = std::move(*value);
        else
            v.erase(key);
        return v;
    };
    // Breaks one member inside `identity` and leaves its others as they are. The base has no
    // `controls`, so for that key the value is added rather than replaced.
    auto identity = [&](const char* key, Json value) {
        Json id = Json::parse(R"({"messages":[],"prompts":{},"aliases":{}})");
        id[key] = std::move(value);
        return with("identity", id);
    };
    auto tool_lines = [&](Json lines) {
        Json tool = Json::parse(
            R"({"id":"t","name":"n","target":"","output":"","done":true,"failed":false})");
        tool["lines"] = std::move(lines);
        // The inner braces hold a pair that starts with a string, so they make an object, {"Tool":
        // {...}}, the tagged form of an item; `Json::array` makes the list around it explicit.
        return with("items", Json::array({Json{{"Tool", tool}}}));
    };
    auto activity = [&](Json value) {
        Json work = Json::parse(R"({"id":"w","generation":1,"owner":null})");
        work["activity"] = std::move(value);
        return with("work", Json::array({work}));
    };
    // A well-formed body for the activity cases, so that what is wrong there is the variant key
    // around it and not its content.
    const Json task = Json::parse(R"({"id":"b","tool":null,"description":"d","output":null})");
    const Json run = Json::parse(
        R"({"generation":1,"prompt":null,"phase":"Idle","delivery":"Pending","outcome":null})");
    // Works like `with`, one level down: it edits a copy of `run`, and the result is then placed
    // under the "run" member.
    auto run_with = [&](const char* key, std::optional<Json> value) {
        Json r = run;
        if (value)
            r[key] = std::move(*value);
        else
            r.erase(key);
        return r;
    };
    // The expected text names the innermost member at fault. For example,
    // `tool_lines(Json::array({1}))` gives items[0].Tool.lines = [1], and the error speaks of
    // `lines`, not `items`. It still calls the value a sequence, since there the length is wrong
    // and not the kind.
    const struct {
        Json value;
        std::string error;
    } cases[] = {
        {with("items", Json::object()), "invalid type for `items`: map, expected a sequence"},
        {with("identity", std::nullopt), "missing field `identity`"},
        {with("items", Json::parse(R"([{"Other":{}}])")),
         "unknown variant `Other`, expected one of `User`, `Text`, `Tool`, `Notice`"},
        {tool_lines(Json::array({1})),
         "invalid type for `lines`: sequence, expected a pair of integers"},
        {tool_lines("1-2"),
         "invalid type for `lines`: string \"1-2\", expected a pair of integers"},
        {identity("aliases", Json::array()),
         "invalid type for `aliases`: sequence, expected a map"},
        {identity("aliases", Json{{"a", 1}}),
         "invalid type for `aliases`: integer `1`, expected a string"},
        {identity("controls", "c"),
         "invalid type for `controls`: string \"c\", expected a sequence"},
        {activity(Json{{"Task", task}, {"Child", task}}),
         "invalid type for `activity`: map, expected an object with one variant key"},
        {activity("Task"),
         "invalid type for `activity`: string \"Task\", expected an object with one variant key"},
        {activity(Json{{"Robot", task}}),
         "unknown variant `Robot`, expected one of `Task`, `Child`"},
        {with("run", run_with("phase", std::nullopt)), "missing field `phase`"},
        {with("run", run_with("phase", 1)),
         "invalid type for `phase`: integer `1`, expected a variant name"},
        {with("run", run_with("phase", "Paused")),
         "unknown variant `Paused`, expected one of `Idle`, `Dispatching`, `Running`, "
         "`Stopping`"},
        {with("run", run_with("outcome", "Lost")),
         "unknown variant `Lost`, expected one of `Completed`, `Stopped`, `Failed`, "
         "`Uncertain`"},
    };
    for (const auto& c : cases) {
        Result<Snapshot> read = snapshot_from_value(stores, c.value);
        // A case that is accepted has no error to read, so the test ends there; a wrong message
        // only marks its case and lets the others run.
        ASSERT_FALSE(read.ok()) << c.value.dump();
        EXPECT_EQ(read.error().to_string(), c.error) << c.value.dump();
    }
}

}  // namespace
}  // namespace zephrin::agent
