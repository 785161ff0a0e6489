#include "agent/limits/limits_file.h"

#include <fstream>
#include <sstream>

#include "agent/records/strict_json.h"
#include "agent/state_dir.h"
#include "base/atomic_file.h"
#include "base/user_notice.h"

namespace zephrin::agent {

Result<LimitsMap> parse_limits_file(std::string_view text) {
    auto parsed = ZTRY(parse_json_strict(text));
    RecordView root(parsed.value, "", parsed.repeated);
    if (!root.value().is_object())
        return invalid_type("value", root.value(), "a map");
    LimitsMap limits;
    for (const auto& [key, value] : root.value().items()) {
        if (root.repeated(key))
            return Error("duplicate field `" + key + "`");
        auto harness = harness_from_name(key);
        if (!harness)
            return unknown_variant(key, {"Codex", "Claude", "Pi", "Orvik"});
        limits[*harness] = ZTRY(usage_from_json(root.child(key)));
    }
    return limits;
}

std::string encode_limits_file(const LimitsMap& limits) {
    Json object = Json::object();
    for (const auto& [harness, usage] : limits)
        object[std::string(harness_name(harness))] = usage_to_json(usage);
    return object.dump();
}

LimitsMap read_limits_in(const std::filesystem::path& folder) {
    std::ifstream in(folder / "limits.json", std::ios::binary);
    if (!in)
        return {};
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto parsed = parse_limits_file(buffer.str());
    if (parsed)
        return std::move(*parsed);
    // Only a cache of what the harnesses report again, but the meters go blank until then.
    user_notice::post(std::string(kLimitsUnreadable) + parsed.error().to_string());
    return {};
}

Result<void> save_limits_in(const std::filesystem::path& folder, Harness harness,
                            const Usage& usage) {
    auto target = folder / "limits.json";
    LimitsMap limits = read_limits_in(folder);
    limits[harness] = usage;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return Error("Cannot create " + folder.string() + ": " + ec.message());
    // The account's plan and usage are the user's own: readable by them alone, replaced whole
    // and synced so a crash leaves the old file or the new one, and no temporary file behind
    // when the write fails.
    return write_file_atomic(target, encode_limits_file(limits),
                             {.sync = Sync::File, .mode = 0600});
}

Result<void> LimitsWriter::save_limits(Harness harness, const Usage& usage) {
    auto folder = ZTRY(agent_state_dir());
    return save_limits_in(folder, harness, usage);
}

Result<void> LimitsWriter::save_limits_in(const std::filesystem::path& folder, Harness harness,
                                          const Usage& usage) {
    std::lock_guard lock(mutex_);
    return agent::save_limits_in(folder, harness, usage);
}

}  // namespace zephrin::agent
