/*
 * Drives the background handling through `dispatch_session_update`, the same entry point for the
 * main session and for sub-agent sessions, and checks both the returned events and the state left
 * behind. Each test builds one `UpdateDispatchState` and feeds it updates in sequence, so later
 * checks depend on earlier ones. The last test adds a second state to play the reload: replay,
 * carry, then projection.
 */
#include "agent/updates/background_work.h"

#include <gtest/gtest.h>

#include "agent/records/strict_json.h"
#include "agent/updates/session_update.h"

namespace zephrin::agent {
namespace {

using nlohmann::json;

// The closing `false` asks for live handling, which returns events; the reload test passes `true`
// to get a replay. The session defaults to the chat's own, "s".
std::vector<ChatEvent> live(UpdateDispatchState& state, const char* update,
                            const std::string& session = "s") {
    return dispatch_session_update(state, session, json::parse(update), false);
}

// `std::get` throws if the event is of another kind, so a wrong event fails the test here.
json tasks_of(const ChatEvent& e) {
    return std::get<chat_event::Background>(e).items;
}

// The record is written out as text and parsed again with the strict reader, so the checks see
// what the event payload really carries and that it can be deserialized.
Child child_of(const ChatEvent& e) {
    Json record = Json::parse(std::get<chat_event::Child>(e).child->dump());
    return *Child::deserialize(RecordView(record));
}

TEST(BackgroundWork, TasksAreListedUpdatedAndFinished) {
    auto state = UpdateDispatchState::create("s", Harness::Claude);
    const char* spawn =
        R"({"sessionUpdate":"async_task_spawned","asyncTaskId":"b1","toolCallId":"t1","name":"npm test","outputFilePath":"/tmp/o/b1.log"})";
    auto first = live(state, spawn);
    auto second = live(state, spawn);
    // The sizes are asserted rather than expected, because the lines after them index into the
    // vectors.
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    json list = tasks_of(second[0]);
    ASSERT_EQ(list.size(), 1u);
    // Compares the whole object, so a missing or extra key fails too. The spawn has no
    // "description", which is why the name stands in for it.
    EXPECT_EQ(list[0], (json{{"id", "b1"},
                             {"description", "npm test"},
                             {"tool", "t1"},
                             {"output", "/tmp/o/b1.log"}}));
    EXPECT_TRUE(state.has_running_work());

    // The same output path written differently is no change; a new one is.
    EXPECT_TRUE(
        live(
            state,
            R"({"sessionUpdate":"async_task_progress","asyncTaskId":"b1","state":"running","outputFilePath":"/tmp//o/./b1.log/"})")
            .empty());
    // This update carries no state at all, which does not count as final, so its path is taken.
    auto moved = live(
        state,
        R"({"sessionUpdate":"async_task_progress","asyncTaskId":"b1","outputFilePath":"/tmp/o/b2.log"})");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(tasks_of(moved[0])[0]["output"], "/tmp/o/b2.log");
    // Progress that claims completion is ignored along with its path. The task remains listed,
    // which the two events of the real ending further down rely on.
    EXPECT_TRUE(
        live(
            state,
            R"({"sessionUpdate":"async_task_progress","asyncTaskId":"b1","state":"completed","outputFilePath":"/x"})")
            .empty());
    EXPECT_TRUE(
        live(
            state,
            R"({"sessionUpdate":"async_task_progress","asyncTaskId":"other","outputFilePath":"/x"})")
            .empty());

    auto done = live(
        state,
        R"({"sessionUpdate":"async_task_state_update","asyncTaskId":"b1","state":"completed","summary":"  "})");
    // The end of the task comes first, then the list without it.
    ASSERT_EQ(done.size(), 2u);
    const auto& finished = std::get<chat_event::TaskFinished>(done[0]);
    EXPECT_EQ(finished.task_id, "b1");
    // Two spaces make a blank summary, which is dropped.
    EXPECT_FALSE(finished.summary);
    EXPECT_FALSE(finished.failed);
    EXPECT_TRUE(tasks_of(done[1]).empty());
    EXPECT_FALSE(state.has_running_work());

    live(state,
         R"({"sessionUpdate":"async_task_spawned","asyncTaskId":"b2","description":"build"})");
    // Here the summary has real text, so it must arrive with its leading space.
    auto failed = live(
        state,
        R"({"sessionUpdate":"async_task_state_update","asyncTaskId":"b2","state":"failed","summary":" exit 1"})");
    EXPECT_TRUE(std::get<chat_event::TaskFinished>(failed[0]).failed);
    EXPECT_EQ(std::get<chat_event::TaskFinished>(failed[0]).summary, " exit 1");

    // A final state for an unknown task says nothing but is remembered.
    EXPECT_TRUE(
        live(state,
             R"({"sessionUpdate":"async_task_state_update","asyncTaskId":"gone","state":"killed"})")
            .empty());
    // "killed" is named nowhere in the code and is final simply because it is neither "running"
    // nor "paused".
    EXPECT_EQ(state.seen_tasks.count("gone"), 1u);
}

TEST(BackgroundWork, SubAgentsLiveAndEndWithTheirStatus) {
    auto state = UpdateDispatchState::create("s", Harness::Claude);
    // With neither a name nor a task in the update, the label falls back to "Agent".
    auto spawned = live(state, R"({"sessionUpdate":"subagent_spawned","subagentSessionId":"c1"})");
    Child c = child_of(spawned.at(0));
    EXPECT_EQ(c.label, "Agent");
    EXPECT_EQ(c.parent, "s");
    EXPECT_EQ(c.status, ChildStatus::Running);
    EXPECT_TRUE(state.has_running_work());

    struct Case {
        const char* state;
        ChildStatus status;
    };
    // The cases run in order on the same child. The first must leave it running; the others show
    // that a final status gives way to a later one. "completed" comes last, so the child is
    // finished when the spawn below repeats its id.
    for (const Case& k :
         {Case{"waiting-for-input", ChildStatus::Running}, Case{"cancelled", ChildStatus::Stopped},
          Case{"disconnected", ChildStatus::Interrupted}, Case{"failed", ChildStatus::Failed},
          Case{"completed", ChildStatus::Complete}}) {
        json update = {{"sessionUpdate", "subagent_state_update"},
                       {"subagentSessionId", "c1"},
                       {"state", k.state}};
        // An event is expected for each case, even the one that changes no status, hence the
        // unconditional `at(0)`.
        auto events = dispatch_session_update(state, "s", update, false);
        EXPECT_EQ(child_of(events.at(0)).status, k.status) << k.state;
    }
    EXPECT_FALSE(state.has_running_work());
    EXPECT_TRUE(
        live(
            state,
            R"({"sessionUpdate":"subagent_state_update","subagentSessionId":"nobody","state":"failed"})")
            .empty());

    // Spawned again after it finished: a fresh child.
    live(state, R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"old"}})",
         "c1");
    auto again = live(
        state, R"({"sessionUpdate":"subagent_spawned","subagentSessionId":"c1","task":"Review"})");
    // The text "old" was appended to the finished record just before, so an empty output proves
    // that the record was replaced and not revived. The label now comes from "task", as there is
    // no name.
    Child fresh = child_of(again.at(0));
    EXPECT_EQ(fresh.status, ChildStatus::Running);
    EXPECT_EQ(fresh.label, "Review");
    EXPECT_EQ(fresh.output, "");
}

TEST(BackgroundWork, ChildSessionsKeepTheirLastThreeStepsAndLineGrowth) {
    auto state = UpdateDispatchState::create("s", Harness::Claude);
    live(state,
         R"({"sessionUpdate":"subagent_spawned","subagentSessionId":"c1","name":"Explorer"})");
    // Four calls against a limit of three steps: the fourth pushes out t1.
    for (int i = 1; i <= 4; ++i) {
        json update = {{"sessionUpdate", "tool_call"},
                       {"toolCallId", "t" + std::to_string(i)},
                       {"kind", "read"},
                       {"rawInput", {{"path", "/f" + std::to_string(i)}}}};
        dispatch_session_update(state, "c1", update, false);
    }
    // Reports a new diff for t4 and returns the child's record after it. The update gives neither
    // kind nor path, so the later checks on t4 also show that the values from its first report
    // survive.
    auto diff = [&](const char* old_text, const char* new_text) {
        json update = {
            {"sessionUpdate", "tool_call_update"},
            {"toolCallId", "t4"},
            {"status", "completed"},
            {"content",
             json::array({{{"type", "diff"}, {"oldText", old_text}, {"newText", new_text}}})}};
        return child_of(dispatch_session_update(state, "c1", update, false).at(0));
    };
    Child c = diff("", "a\nb\nc\n");
    EXPECT_EQ(c.lines, (std::array<uint32_t, 2>{3, 0}));
    // The second diff replaces the first for the same call: added lines go 3 + 5 - 3 = 5, not 8,
    // and removed ones 0 + 1 - 0 = 1.
    c = diff("x\n", "a\nb\nc\nd\ne\n");
    EXPECT_EQ(c.lines, (std::array<uint32_t, 2>{5, 1}));
    // The count covers all four calls although three steps are left, and the two diffs of t4 did
    // not raise it.
    EXPECT_EQ(c.calls, 4u);
    ASSERT_EQ(c.steps.size(), 3u);
    EXPECT_EQ(c.steps[0].id, "t2");
    EXPECT_EQ(c.steps[2].id, "t4");
    EXPECT_EQ(c.steps[2].target, "/f4");
    EXPECT_EQ(c.steps[2].kind, ToolKind::Read);
    EXPECT_TRUE(c.steps[2].done);

    // Text is kept up to a limit; unknown sessions are not followed.
    std::string big(65536, 'x');
    json chunk = {{"sessionUpdate", "agent_message_chunk"},
                  {"content", {{"type", "text"}, {"text", big}}}};
    // The output is still empty when the size is checked, so the whole chunk of 65536 bytes goes
    // in. That is one over the limit, and the next chunk is refused.
    EXPECT_EQ(dispatch_session_update(state, "c1", chunk, false).size(), 1u);
    EXPECT_TRUE(dispatch_session_update(state, "c1", chunk, false).empty());
    EXPECT_TRUE(dispatch_session_update(state, "stranger", chunk, false).empty());
}

TEST(BackgroundWork, AReloadShowsOnlyWhatStillRuns) {
    auto state = UpdateDispatchState::create("s", Harness::Claude);
    // Sets up the three situations the projection has to tell apart: a task that ended, a
    // sub-agent that ended (c1) and one that still runs (c2).
    live(state, R"({"sessionUpdate":"async_task_spawned","asyncTaskId":"done","name":"old"})");
    live(state,
         R"({"sessionUpdate":"async_task_state_update","asyncTaskId":"done","state":"completed"})");
    live(state, R"({"sessionUpdate":"subagent_spawned","subagentSessionId":"c1"})");
    live(
        state,
        R"({"sessionUpdate":"subagent_state_update","subagentSessionId":"c1","state":"completed"})");
    live(state, R"({"sessionUpdate":"subagent_spawned","subagentSessionId":"c2"})");

    // The replay of the reloaded session only notes what was seen.
    auto reloaded = UpdateDispatchState::create("s", Harness::Claude);
    EXPECT_TRUE(dispatch_session_update(
                    reloaded, "s",
                    json::parse(R"({"sessionUpdate":"async_task_spawned","asyncTaskId":"r"})"),
                    true)
                    .empty());
    // The replayed task leaves its id behind but no event. Carrying the old state over must add to
    // this set, not replace it.
    EXPECT_EQ(reloaded.seen_tasks.count("r"), 1u);
    carry_background_activity(state, reloaded);
    // The finished c1 is carried as well; its status is what later marks its repeated spawn as
    // old.
    EXPECT_EQ(reloaded.children.size(), 2u);
    EXPECT_EQ(reloaded.seen_tasks.count("done"), 1u);

    SteadyTime now{};
    auto routed = [&](const char* session, const char* update) {
        return RoutedItem(RoutedSessionUpdate{session, json::parse(update), now});
    };
    // The spawns of "done" and c1 repeat finished work and must be skipped. The two chunks for c2
    // are split by another item to show that they still end in one record. The main session's text
    // and the account status belong to neither kind of work and yield nothing.
    std::vector<RoutedItem> items = {
        routed("s", R"({"sessionUpdate":"async_task_spawned","asyncTaskId":"done","name":"old"})"),
        routed("s", R"({"sessionUpdate":"subagent_spawned","subagentSessionId":"c1"})"),
        routed("c2",
               R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"a"}})"),
        routed("s", R"({"sessionUpdate":"async_task_spawned","asyncTaskId":"new","name":"watch"})"),
        routed("c2",
               R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"b"}})"),
        routed(
            "s",
            R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"ignored"}})"),
        RoutedItem(AccountStatus{}),
    };
    auto events = project_background_activity(reloaded, items);
    // Seven items come down to two events: one record for c2, then one task list.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(child_of(events[0]).id, "c2");
    // Both chunks were applied to the carried child, and the single event holds the state after
    // the second.
    EXPECT_EQ(child_of(events[0]).output, "ab");
    json list = tasks_of(events[1]);
    // "done" is absent because its spawn was skipped, and "r" because a replay does not list what
    // it notes.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"], "new");
}

}  // namespace
}  // namespace zephrin::agent
