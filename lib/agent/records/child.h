#pragma once

// A chat's sub-agents and their tool steps, as saved in chat states and conversation snapshots.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "agent/records/json_fwd.h"
#include "base/result.h"

namespace zephrin::agent {

enum class ToolKind { Read, Search, Edit, Run, Other };
enum class ChildStatus { Running, Waiting, Complete, Failed, Stopped, Interrupted };

std::string_view tool_kind_name(ToolKind kind);
Result<ToolKind> tool_kind_from_json(const Json& value);
std::string_view child_status_name(ChildStatus status);
Result<ChildStatus> child_status_from_json(const Json& value);

struct ChildStep {
    std::string id;
    ToolKind kind = ToolKind::Other;
    // What the step acted on: a path, command, pattern, address or query.
    std::string target;
    bool done = false;
    bool failed = false;

    Json to_json() const;
    static Result<ChildStep> deserialize(const RecordView& record);
    friend bool operator==(const ChildStep&, const ChildStep&) = default;
};

struct Child {
    std::string id;
    std::string parent;
    std::string label;
    ChildStatus status = ChildStatus::Running;
    std::string output;
    std::vector<ChildStep> steps;
    uint32_t calls = 0;
    std::array<uint32_t, 2> lines{0, 0};

    // Keys in the order id, parent, label, status, output, steps, calls, lines.
    Json to_json() const;
    static Result<Child> deserialize(const RecordView& record);
    friend bool operator==(const Child&, const Child&) = default;
};

}  // namespace zephrin::agent
