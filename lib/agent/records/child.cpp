/*
 * Turns sub-agents and their tool steps into JSON and back. Enum values travel as names, found by
 * position in two tables, so the tables and the enums must keep the same order. Child::to_json
 * writes its steps through ChildStep::to_json, and Child::deserialize reads them through
 * ChildStep::deserialize. Both readers fill a local value and return it only after the reads have
 * succeeded, so a failed read yields an error and no half-filled record.
 */
#include "agent/records/child.h"

#include "agent/records/strict_json.h"

namespace zephrin::agent {
namespace {
// Indexed by the enum's value: ToolKind::Edit is 2 and kToolKinds[2] is "Edit". Reordering one
// without the other would store wrong names.
constexpr std::array<std::string_view, 5> kToolKinds{"Read", "Search", "Edit", "Run", "Other"};
constexpr std::array<std::string_view, 6> kChildStatuses{"Running", "Waiting", "Complete",
                                                         "Failed",  "Stopped", "Interrupted"};
}  // namespace

// There is no range check, so the kind must be one of the declared enumerators.
std::string_view tool_kind_name(ToolKind kind) {
    return kToolKinds[static_cast<size_t>(kind)];
}

Result<ToolKind> tool_kind_from_json(const Json& value) {
    if (!value.is_string())
        return invalid_type("kind", value, "a tool kind");
    const auto& name = value.get_ref<const std::string&>();
    // The matching index is cast back to the enum, so "Run" at index 3 gives ToolKind::Run. The
    // comparison is exact: "run" ends in the error below.
    for (size_t i = 0; i < kToolKinds.size(); ++i) {
        if (kToolKinds[i] == name)
            return static_cast<ToolKind>(i);
    }
    // The accepted names are spelled out again for the error, so a new kind has to be added here
    // as well as in the table.
    return unknown_variant(name, {"Read", "Search", "Edit", "Run", "Other"});
}

std::string_view child_status_name(ChildStatus status) {
    return kChildStatuses[static_cast<size_t>(status)];
}

Result<ChildStatus> child_status_from_json(const Json& value) {
    if (!value.is_string())
        return invalid_type("status", value, "a child status");
    const auto& name = value.get_ref<const std::string&>();
    for (size_t i = 0; i < kChildStatuses.size(); ++i) {
        if (kChildStatuses[i] == name)
            return static_cast<ChildStatus>(i);
    }
    return unknown_variant(name,
                           {"Running", "Waiting", "Complete", "Failed", "Stopped", "Interrupted"});
}

Json ChildStep::to_json() const {
    Json out = Json::object();
    out["id"] = id;
    out["kind"] = std::string(tool_kind_name(kind));
    out["target"] = target;
    out["done"] = done;
    out["failed"] = failed;
    return out;
}

// All five fields count as required in the array form, unlike Child, whose last three may be
// missing.
Result<ChildStep> ChildStep::deserialize(const RecordView& record) {
    auto f = ZTRY(
        Fields::read_record(record, "ChildStep", {"id", "kind", "target", "done", "failed"}, 5));
    ChildStep step;
    step.id = ZTRY(f.string("id"));
    // Checked first because the pointer from get() is dereferenced just below.
    if (!f.present("kind"))
        return missing_field("kind");
    Json name;
    step.kind = ZTRY(tool_kind_from_json(unit_variant_name(*f.get("kind"), name)));
    step.target = ZTRY(f.string("target"));
    step.done = ZTRY(f.boolean("done"));
    step.failed = ZTRY(f.boolean("failed"));
    return step;
}

Json Child::to_json() const {
    Json out = Json::object();
    out["id"] = id;
    out["parent"] = parent;
    out["label"] = label;
    out["status"] = std::string(child_status_name(status));
    out["output"] = output;
    // Built even when there are no steps, so the record then holds an empty array rather than
    // lacking the key.
    Json s = Json::array();
    for (const auto& step : steps)
        s.push_back(step.to_json());
    out["steps"] = std::move(s);
    out["calls"] = calls;
    out["lines"] = Json::array({lines[0], lines[1]});
    return out;
}

Result<Child> Child::deserialize(const RecordView& record) {
    // `steps`, `calls` and `lines` may be left off the end of the array form.
    auto f = ZTRY(Fields::read_record(
        record, "Child", {"id", "parent", "label", "status", "output", "steps", "calls", "lines"},
        5));
    Child child;
    child.id = ZTRY(f.string("id"));
    child.parent = ZTRY(f.string("parent"));
    child.label = ZTRY(f.string("label"));
    if (!f.present("status"))
        return missing_field("status");
    Json name;
    child.status = ZTRY(child_status_from_json(unit_variant_name(*f.get("status"), name)));
    child.output = ZTRY(f.string("output"));
    // Without this key the vector stays empty; missing calls and lines likewise keep their
    // defaults of 0 and {0, 0}.
    if (f.present("steps")) {
        auto steps = f.view("steps");
        if (!steps.value().is_array())
            return invalid_type("steps", steps.value(), "a sequence");
        // One unreadable step fails the whole child; it is not skipped.
        for (size_t i = 0; i < steps.value().size(); ++i)
            child.steps.push_back(ZTRY(ChildStep::deserialize(steps.element(i))));
    }
    if (f.present("calls"))
        child.calls = ZTRY(f.u32("calls"));
    if (f.present("lines")) {
        const Json& lines = *f.get("lines");
        if (!lines.is_array())
            return invalid_type("lines", lines, "a pair of integers");
        // Both counts must be there: [3] and [3, 4, 5] are refused, [3, 4] fills lines[0] and
        // lines[1].
        if (lines.size() != 2)
            return Error("invalid length for `lines`, expected a pair of integers");
        // UINT32_MAX is passed as the limit because the result is narrowed to 32 bits.
        for (size_t i = 0; i < 2; ++i)
            child.lines[i] =
                static_cast<uint32_t>(ZTRY(read_unsigned("lines", lines[i], UINT32_MAX)));
    }
    return child;
}

}  // namespace zephrin::agent
