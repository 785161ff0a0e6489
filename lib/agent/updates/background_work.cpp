/*
 * Turns session updates into chat events while keeping the record of background tasks and
 * sub-agents in `UpdateDispatchState`. Updates of the chat's own session go through
 * `apply_background_update`, those of a sub-agent's session through `apply_child_session_update`,
 * and both change the state first and then build the event from it. The seen ids outlive the task
 * list, so an id that was seen but is no longer listed or live counts as finished. After a reload,
 * `carry_background_activity` has to run before `project_background_activity`, which judges what
 * has finished from the carried lists.
 */
#include "agent/updates/background_work.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "agent/updates/tool_calls.h"
#include "base/json_member.h"
#include "base/panic.h"

namespace zephrin::agent {

using nlohmann::json;

namespace {

constexpr size_t kChildSteps = 3;
// Compared with the size in bytes before a chunk is appended, so the last accepted chunk can carry
// the output past this number.
constexpr size_t kChildOutputLimit = 65535;

// Open-ended on purpose of the test: a state string other than "running" and "paused" ends the
// task, so "killed" does too. A missing state is not final.
bool is_final_task_state(const std::optional<std::string>& state) {
    return state && *state != "running" && *state != "paused";
}

// A closed list, unlike the one for tasks: an unlisted state such as "waiting-for-input" leaves
// the sub-agent going, and so does a missing one.
bool is_final_subagent_state(const std::optional<std::string>& state) {
    return state == "failed" || state == "completed" || state == "cancelled" ||
           state == "disconnected";
}

// Paths as sequences of named components: doubled or trailing separators and "." change nothing.
std::vector<std::string> path_components(const std::filesystem::path& path) {
    std::vector<std::string> out;
    for (const auto& part : path) {
        std::string s = part.string();
        // A trailing separator yields an empty last part, so "/tmp//o/./b1.log/" and
        // "/tmp/o/b1.log" give the same components. ".." is kept as it stands, and the disk is not
        // consulted.
        if (s.empty() || s == ".")
            continue;
        out.push_back(std::move(s));
    }
    return out;
}

bool same_path(const std::optional<std::filesystem::path>& a,
               const std::optional<std::filesystem::path>& b) {
    // Two unset paths are equal; a set one differs from an unset one.
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->is_absolute() == b->is_absolute() && path_components(*a) == path_components(*b);
}

ChatEvent background_event(const UpdateDispatchState& state) {
    return chat_event::Background{background_list_json(state.background)};
}

bool is_live(ChildStatus status) {
    return status == ChildStatus::Running || status == ChildStatus::Waiting;
}

// Merges an update into a listed task. A field absent from the update keeps its old value, and the
// result is empty when the id is not listed or nothing changed, so repeated progress reports cause
// no new list event.
std::vector<ChatEvent> update_task(UpdateDispatchState& state, const json& update) {
    std::string id = json_string(update, "asyncTaskId").value_or("");
    auto task = std::find_if(state.background.begin(), state.background.end(),
                             [&](const Background& b) { return b.id == id; });
    if (task == state.background.end())
        return {};
    bool changed = false;
    if (auto output = json_string(update, "outputFilePath")) {
        std::optional<std::filesystem::path> next = std::filesystem::path(*output);
        if (!same_path(task->output, next))
            changed = true;
        // Stored even when the paths compare equal, so the spelling of the newest update shows up
        // in the next list that is sent.
        task->output = std::move(next);
    }
    if (auto tool = json_string(update, "toolCallId")) {
        if (task->tool != tool)
            changed = true;
        task->tool = std::move(tool);
    }
    if (!changed)
        return {};
    // The event is built after both fields are written, because it copies the whole list out of
    // the state.
    return {background_event(state)};
}

}  // namespace

json background_list_json(const std::vector<Background>& tasks) {
    json list = json::array();
    for (const Background& b : tasks) {
        json item = json::object();
        item["id"] = b.id;
        item["description"] = b.description;
        item["tool"] = b.tool ? json(*b.tool) : json(nullptr);
        item["output"] = b.output ? json(b.output->string()) : json(nullptr);
        list.push_back(std::move(item));
    }
    return list;
}

ChatEvent child_event(const Child& child) {
    return chat_event::Child{json(child.to_json())};
}

void note_finished_background_work(UpdateDispatchState& state, const std::string& kind,
                                   const json& update) {
    // Works on ids alone and looks up no task, so a final state for a task that was never listed
    // is recorded as well. An update without an id is passed over.
    if (kind == "async_task_state_update" && is_final_task_state(json_string(update, "state"))) {
        if (auto id = json_string(update, "asyncTaskId"))
            state.seen_tasks.insert(*id);
    } else if (kind == "subagent_state_update" &&
               is_final_subagent_state(json_string(update, "state"))) {
        if (auto id = json_string(update, "subagentSessionId"))
            state.seen_subagents.insert(*id);
    }
}

std::vector<ChatEvent> apply_background_update(UpdateDispatchState& state, const std::string& kind,
                                               const json& update) {
    // Has to come before the branches below, as several of them return early, for instance when a
    // finished task is not in the list.
    note_finished_background_work(state, kind, update);
    if (kind == "async_task_spawned") {
        Background task;
        task.id = json_string(update, "asyncTaskId").value_or("");
        state.seen_tasks.insert(task.id);
        task.tool = json_string(update, "toolCallId");
        task.description =
            json_string(update, "description").value_or(json_string(update, "name").value_or(""));
        if (auto output = json_string(update, "outputFilePath"))
            task.output = std::filesystem::path(*output);
        // A second spawn with the same id overwrites the entry where it stands, so the list keeps
        // its order and holds no duplicate.
        auto same = std::find_if(state.background.begin(), state.background.end(),
                                 [&](const Background& b) { return b.id == task.id; });
        if (same != state.background.end()) {
            *same = std::move(task);
        } else {
            state.background.push_back(std::move(task));
        }
        return {background_event(state)};
    }
    if (kind == "async_task_progress") {
        // Progress never ends a task. A final state here drops the whole update, its output path
        // included, and the task stays listed until an `async_task_state_update` ends it.
        if (is_final_task_state(json_string(update, "state")))
            return {};
        return update_task(state, update);
    }
    if (kind == "async_task_state_update") {
        std::optional<std::string> task_state = json_string(update, "state");
        if (!is_final_task_state(task_state))
            return update_task(state, update);
        std::string id = json_string(update, "asyncTaskId").value_or("");
        auto removed =
            std::erase_if(state.background, [&](const Background& b) { return b.id == id; });
        // Nothing was listed, so there is no end to report; this also keeps a repeated final state
        // from announcing the same task twice.
        if (removed == 0)
            return {};
        chat_event::TaskFinished finished;
        finished.task_id = id;
        if (auto summary = json_string(update, "summary")) {
            // A summary of white space alone counts as none. Otherwise the text is kept untrimmed,
            // so " exit 1" keeps its leading space.
            if (summary->find_first_not_of(" \t\r\n\f\v") != std::string::npos)
                finished.summary = std::move(summary);
        }
        // Other final states, "killed" among them, are reported as not failed.
        finished.failed = task_state == "failed";
        return {std::move(finished), background_event(state)};
    }
    if (kind == "subagent_spawned") {
        std::string id = json_string(update, "subagentSessionId").value_or("");
        state.seen_subagents.insert(id);
        auto existing = state.children.find(id);
        // A finished sub-agent that is spawned again starts from an empty record, without its old
        // steps, output and counts. One that is still live keeps them and just has its label set
        // anew.
        if (existing != state.children.end() && !is_live(existing->second.child.status)) {
            state.children.erase(existing);
            existing = state.children.end();
        }
        if (existing == state.children.end()) {
            TrackedChild fresh;
            fresh.child.id = id;
            fresh.child.parent = state.session_id;
            fresh.child.status = ChildStatus::Running;
            existing = state.children.emplace(id, std::move(fresh)).first;
        }
        existing->second.child.label =
            json_string(update, "name").value_or(json_string(update, "task").value_or("Agent"));
        return {child_event(existing->second.child)};
    }
    if (kind == "subagent_state_update") {
        auto found = state.children.find(json_string(update, "subagentSessionId").value_or(""));
        if (found == state.children.end())
            return {};
        // A state outside the four below leaves the status as it was, yet the record is still
        // sent. A later final state replaces an earlier one.
        std::optional<std::string> s = json_string(update, "state");
        Child& child = found->second.child;
        if (s == "failed") {
            child.status = ChildStatus::Failed;
        } else if (s == "completed") {
            child.status = ChildStatus::Complete;
        } else if (s == "cancelled") {
            child.status = ChildStatus::Stopped;
        } else if (s == "disconnected") {
            child.status = ChildStatus::Interrupted;
        }
        return {child_event(child)};
    }
    return {};
}

std::vector<ChatEvent> apply_child_session_update(UpdateDispatchState& state,
                                                  const std::string& session_id,
                                                  const json& update) {
    auto found = state.children.find(session_id);
    if (found == state.children.end())
        return {};
    std::string kind = json_string(update, "sessionUpdate").value_or("");
    if (kind == "tool_call" || kind == "tool_call_update") {
        std::vector<ChatEvent> events = apply_tool_call_update(state, update);
        // `tool` points into `events`, so `events` must stay alive and unchanged to the end of
        // this block. The first event has to be an `Entry` with its tool set; `std::get` throws on
        // another kind.
        const journal_item::Tool& tool = *std::get<chat_event::Entry>(events.front()).entry.tool;
        TrackedChild& tracked = found->second;
        Child& child = tracked.child;
        // `step_lines` also serves as the record of calls already counted. Its entry stays when
        // the step is dropped from the short list, so a late update of an old call neither raises
        // `calls` nor brings the step back.
        if (!tracked.step_lines.count(tool.id)) {
            tracked.step_lines.emplace(tool.id, std::array<uint32_t, 2>{0, 0});
            child.steps.push_back(ChildStep{tool.id, ToolKind::Other, "", false, false});
            ++child.calls;
            if (child.steps.size() > kChildSteps)
                child.steps.erase(child.steps.begin());
        }
        auto step = std::find_if(child.steps.begin(), child.steps.end(),
                                 [&](const ChildStep& s) { return s.id == tool.id; });
        // A call whose step was pushed out is not found here, but its line counts below still go
        // into the totals.
        if (step != child.steps.end()) {
            if (tool.kind)
                step->kind = *tool.kind;
            if (!tool.target.empty())
                step->target = tool.target;
            step->done = tool.done;
            step->failed = tool.failed;
        }
        if (tool.lines) {
            // The counts of a call are its current totals, not additions, so the child's sum moves
            // by the difference from the last report. If a call reports 3 added lines and then 5,
            // the sum goes 0 + 3 - 0 = 3, then 3 + 5 - 3 = 5.
            std::array<uint32_t, 2>& last = tracked.step_lines[tool.id];
            for (size_t i = 0; i < 2; ++i) {
                // Signed 64-bit arithmetic lets a count that shrinks lower the sum without
                // wrapping round; the clamp then brings it back into the unsigned range.
                int64_t next = static_cast<int64_t>(child.lines[i]) + (*tool.lines)[i] - last[i];
                child.lines[i] = static_cast<uint32_t>(std::clamp<int64_t>(next, 0, UINT32_MAX));
            }
            last = *tool.lines;
        }
        return {child_event(child)};
    }
    if (kind == "agent_message_chunk") {
        Child& child = found->second.child;
        // With 65535 bytes held a further chunk is still added whole; with 65536 it is refused and
        // no event is sent.
        if (child.output.size() > kChildOutputLimit)
            return {};
        auto content = update.find("content");
        if (content != update.end())
            child.output += json_string(*content, "text").value_or("");
        return {child_event(child)};
    }
    return {};
}

std::vector<ChatEvent> project_background_activity(UpdateDispatchState& state,
                                                   const std::vector<RoutedItem>& items) {
    // Both finished sets are taken before the first item is applied. Spawns add their ids to the
    // seen sets at once, so the sets must reflect the state as it was at the start.
    std::set<std::string> finished_tasks;
    for (const std::string& id : state.seen_tasks) {
        bool listed = std::any_of(state.background.begin(), state.background.end(),
                                  [&](const Background& b) { return b.id == id; });
        if (!listed)
            finished_tasks.insert(id);
    }
    std::set<std::string> finished_subagents;
    for (const std::string& id : state.seen_subagents) {
        auto child = state.children.find(id);
        // A seen sub-agent without a record counts as finished, as does one whose status is no
        // longer running or waiting.
        if (child == state.children.end() || !is_live(child->second.child.status))
            finished_subagents.insert(id);
    }

    std::vector<std::string> order;
    std::map<std::string, ChatEvent> last_child;
    std::optional<ChatEvent> last_background;
    for (const RoutedItem& item : items) {
        const auto* routed = std::get_if<RoutedSessionUpdate>(&item);
        if (!routed)
            continue;
        const json& update = routed->update;
        std::vector<ChatEvent> events;
        // The session id decides the route: a foreign session is tried as a sub-agent's and yields
        // nothing if no such child is known.
        if (routed->session_id != state.session_id) {
            events = apply_child_session_update(state, routed->session_id, update);
        } else {
            std::string kind = json_string(update, "sessionUpdate").value_or("");
            if (kind == "subagent_spawned" &&
                finished_subagents.count(json_string(update, "subagentSessionId").value_or(""))) {
                continue;
            }
            if (kind == "async_task_spawned" &&
                finished_tasks.count(json_string(update, "asyncTaskId").value_or(""))) {
                continue;
            }
            events = apply_background_update(state, kind, update);
        }
        for (ChatEvent& e : events) {
            if (auto* child = std::get_if<chat_event::Child>(&e)) {
                // Copied out before the event is moved into the map on a later line. `order` keeps
                // the sequence of first appearance, which the sorted map would lose.
                std::string id = child->child->value("id", "");
                if (!last_child.count(id))
                    order.push_back(id);
                last_child.insert_or_assign(id, std::move(e));
            } else if (std::holds_alternative<chat_event::Background>(e)) {
                // A `TaskFinished` passes through this chain without being kept, so a task that
                // ends among these items shows just by its absence from the last list.
                last_background = std::move(e);
            } else if (!std::holds_alternative<chat_event::TaskFinished>(e)) {
                // Only background and sub-agent kinds reach here, and they make nothing else.
                panic(
                    "projecting background activity produced an event other than jobs and "
                    "children");
            }
        }
    }
    std::vector<ChatEvent> out;
    for (const std::string& id : order)
        out.push_back(std::move(last_child.at(id)));
    if (last_background)
        out.push_back(std::move(*last_background));
    return out;
}

void carry_background_activity(UpdateDispatchState& old_state, UpdateDispatchState& new_state) {
    new_state.background = std::move(old_state.background);
    new_state.children = std::move(old_state.children);
    // Merged rather than replaced, since the new state may have noted ids of its own during the
    // replay. The task list and children, by contrast, are overwritten, and `old_state` should not
    // be read for them afterwards.
    new_state.seen_tasks.insert(old_state.seen_tasks.begin(), old_state.seen_tasks.end());
    new_state.seen_subagents.insert(old_state.seen_subagents.begin(),
                                    old_state.seen_subagents.end());
}

}  // namespace zephrin::agent
