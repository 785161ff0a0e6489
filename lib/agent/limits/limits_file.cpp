#include "agent/limits/limits_file.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "agent/records/strict_json.h"
#include "agent/state_dir.h"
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
    auto partial = folder / "limits.partial";
    std::string bytes = encode_limits_file(limits);
    {
        std::FILE* file = std::fopen(partial.c_str(), "wb");
        if (!file)
            return os_error("Cannot write " + partial.string(), errno);
        bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        int code = errno;
        if (std::fclose(file) != 0 && written) {
            written = false;
            code = errno;
        }
        if (!written)
            return os_error("Cannot write " + partial.string(), code);
    }
    if (std::rename(partial.c_str(), target.c_str()) != 0)
        return os_error("Cannot replace " + target.string(), errno);
    return ok();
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
