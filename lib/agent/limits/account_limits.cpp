#include "agent/limits/account_limits.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "agent/adapter_install.h"
#include "agent/child_process.h"
#include "agent/harness_status.h"
#include "agent/limits/codex_app_server.h"
#include "agent/upgrades/helper_scripts.h"
#include "base/bounded_json.h"

namespace zephrin::agent {
namespace {

std::optional<std::int64_t> as_i64(const Json* value) {
    if (!value || !value->is_number_integer())
        return std::nullopt;
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return value->get<std::int64_t>();
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const Json& null_json() {
    static const Json null_value;
    return null_value;
}

void add_codex_windows(const Json& snapshot, const std::optional<LimitScope>& scope, Usage& usage) {
    for (const char* key : {"primary", "secondary"}) {
        const Json* window = member(snapshot, key);
        if (!window)
            continue;
        const Json* used = member(*window, "usedPercent");
        if (!used || !used->is_number())
            continue;
        UsageLimit limit;
        limit.percent = static_cast<float>(used->get<double>());
        if (auto minutes = as_i64(member(*window, "windowDurationMins"))) {
            limit.window = {LimitWindowKind::Minutes, *minutes};
        } else {
            limit.window = {LimitWindowKind::Unspecified};
        }
        limit.resets_at = as_i64(member(*window, "resetsAt"));
        limit.scope = scope;
        usage.limits.push_back(std::move(limit));
    }
}

Error claude_no_usage() {
    return Error("Claude did not report usage");
}

Result<Usage> read_claude_limits(AgentStores& stores, const ChildCancel& cancel) {
    SearchPath search_path = agent_search_path();
    auto node = find_executable(search_path, "node");
    if (!node)
        return HarnessStatus::node_missing().to_error();
    auto spec = adapter_package_spec(Harness::Claude);
    if (!spec)
        return Error("The Claude adapter has no package");
    auto install_dir = ZTRY(npm_install_adapter(stores, *spec, search_path, cancel));
    auto sdk = install_dir / "node_modules/@anthropic-ai/claude-agent-sdk/sdk.mjs";
    auto script = ZTRY(install_adapter_file(helper_script_name(HelperScript::ClaudeUsage),
                                            helper_script(HelperScript::ClaudeUsage)));
    ChildCommand command;
    command.program = *node;
    command.args = {script.string(), sdk.string()};
    command_set_envs(command, {});
    command_set_path(command, ZTRY(join_search_path_or_error(search_path)));
    auto output = ZTRY(run_to_completion(command, cancel, system_temp_folder()));
    if (!output.success()) {
        std::string err = utf8_lossy(output.err);
        size_t start = 0;
        while (start < err.size()) {
            size_t end = err.find('\n', start);
            if (end == std::string::npos)
                end = err.size();
            std::string line = err.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!trim_whitespace(line).empty())
                return Error(line);
            start = end + 1;
        }
        return claude_no_usage();
    }
    Json answer;
    try {
        answer = parse_json_bounded<Json>(output.out);
    } catch (const Json::exception& e) {
        return Error(e.what());
    }
    return parse_claude_usage(answer);
}

int digits(std::string_view text, size_t at, size_t count, bool& ok) {
    int value = 0;
    if (at + count > text.size()) {
        ok = false;
        return 0;
    }
    for (size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            ok = false;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

}  // namespace

std::optional<std::int64_t> parse_rfc3339_seconds(std::string_view t) {
    bool ok = true;
    // YYYY-MM-DD(T|t| )HH:MM:SS[.frac](Z|z|+HH:MM|-HH:MM)
    if (t.size() < 20 || t[4] != '-' || t[7] != '-' || t[13] != ':' || t[16] != ':')
        return std::nullopt;
    if (t[10] != 'T' && t[10] != 't' && t[10] != ' ')
        return std::nullopt;
    int year = digits(t, 0, 4, ok), month = digits(t, 5, 2, ok), day = digits(t, 8, 2, ok);
    int hour = digits(t, 11, 2, ok), minute = digits(t, 14, 2, ok), second = digits(t, 17, 2, ok);
    if (!ok)
        return std::nullopt;
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1)
        return std::nullopt;
    if (day > kMonthDays[month - 1] + (month == 2 && leap(year)))
        return std::nullopt;
    // A leap second reads as the last second of its minute.
    if (hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    size_t i = 19;
    if (i < t.size() && t[i] == '.') {
        size_t start = ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
            ++i;
        if (i == start)
            return std::nullopt;
    }
    if (i >= t.size())
        return std::nullopt;
    int offset = 0;
    if (t[i] == 'Z' || t[i] == 'z') {
        ++i;
    } else if (t[i] == '+' || t[i] == '-') {
        if (i + 6 != t.size() || t[i + 3] != ':')
            return std::nullopt;
        int oh = digits(t, i + 1, 2, ok), om = digits(t, i + 4, 2, ok);
        if (!ok || oh > 23 || om > 59)
            return std::nullopt;
        offset = (oh * 60 + om) * 60 * (t[i] == '-' ? -1 : 1);
        i += 6;
    } else {
        return std::nullopt;
    }
    if (i != t.size())
        return std::nullopt;
    std::int64_t days =
        days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return days * 86400 + hour * 3600 + minute * 60 + std::min(second, 59) - offset;
}

Result<Usage> parse_codex_limits(const Json& result) {
    const Json* main = member(result, "rateLimits");
    if (!main || !main->is_object())
        return Error("Codex returned no account rate-limit snapshot");
    Usage usage;
    add_codex_windows(*main, std::nullopt, usage);
    const Json* main_id = member(*main, "limitId");
    const Json& main_limit_id = main_id ? *main_id : null_json();
    if (const Json* by_id = member(result, "rateLimitsByLimitId"); by_id && by_id->is_object()) {
        for (const auto& [key, snapshot] : by_id->items()) {
            const Json* id = member(snapshot, "limitId");
            if ((id ? *id : null_json()) == main_limit_id)
                continue;
            std::optional<LimitScope> scope;
            if (const Json* name = member(snapshot, "limitName"); name && name->is_string())
                scope = LimitScope{LimitScopeKind::Bucket, name->get<std::string>()};
            add_codex_windows(snapshot, scope, usage);
        }
    }
    if (const Json* plan = member(*main, "planType"); plan && plan->is_string())
        usage.plan = plan->get<std::string>();
    if (const Json* credits = member(result, "rateLimitResetCredits");
        credits && credits->is_object()) {
        if (const Json* list = member(*credits, "credits"); list && list->is_array()) {
            for (const auto& credit : *list) {
                const Json* status = member(credit, "status");
                const Json* id = member(credit, "id");
                if (!status || *status != "available" || !id || !id->is_string())
                    continue;
                usage.reset_credits.push_back(
                    {id->get<std::string>(), as_i64(member(credit, "expiresAt"))});
            }
            std::stable_sort(usage.reset_credits.begin(), usage.reset_credits.end(),
                             [](const LimitReset& a, const LimitReset& b) {
                                 if (!a.expires_at)
                                     return false;
                                 if (!b.expires_at)
                                     return true;
                                 return *a.expires_at < *b.expires_at;
                             });
        }
        if (const Json* count = member(*credits, "availableCount");
            count && count->is_number_unsigned()) {
            usage.resets = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                count->get<std::uint64_t>(), std::numeric_limits<std::uint32_t>::max()));
        }
    }
    return usage;
}

Result<Usage> parse_claude_usage(const Json& answer) {
    Usage usage;
    if (const Json* plan = member(answer, "subscription_type"); plan && plan->is_string())
        usage.plan = plan->get<std::string>();
    if (const Json* available = member(answer, "rate_limits_available");
        available && available->is_boolean() && !available->get<bool>())
        return usage;
    const Json* limits = member(answer, "rate_limits");
    struct Candidate {
        const Json* value;
        LimitWindow window;
        std::optional<LimitScope> scope;
    };
    std::vector<Candidate> candidates;
    if (limits && limits->is_object()) {
        candidates.push_back(
            {member(*limits, "five_hour"), {LimitWindowKind::Session}, std::nullopt});
        candidates.push_back({member(*limits, "seven_day"), {LimitWindowKind::Week}, std::nullopt});
        candidates.push_back({member(*limits, "seven_day_opus"),
                              {LimitWindowKind::Week},
                              LimitScope{LimitScopeKind::Model, "Opus"}});
        candidates.push_back({member(*limits, "seven_day_sonnet"),
                              {LimitWindowKind::Week},
                              LimitScope{LimitScopeKind::Model, "Sonnet"}});
        if (const Json* scoped = member(*limits, "model_scoped"); scoped && scoped->is_array()) {
            for (const auto& item : *scoped) {
                const Json* name = member(item, "display_name");
                candidates.push_back(
                    {&item,
                     {LimitWindowKind::Week},
                     LimitScope{LimitScopeKind::Model,
                                name && name->is_string() ? name->get<std::string>() : ""}});
            }
        }
    }
    for (const auto& candidate : candidates) {
        if (!candidate.value || !candidate.value->is_object())
            continue;
        const Json* utilization = member(*candidate.value, "utilization");
        if (!utilization || !utilization->is_number())
            continue;
        bool taken =
            std::any_of(usage.limits.begin(), usage.limits.end(), [&](const UsageLimit& limit) {
                return limit.window == candidate.window && limit.scope == candidate.scope;
            });
        if (taken)
            continue;
        UsageLimit limit;
        limit.window = candidate.window;
        limit.scope = candidate.scope;
        limit.percent = static_cast<float>(utilization->get<double>());
        if (const Json* resets = member(*candidate.value, "resets_at");
            resets && resets->is_string())
            limit.resets_at = parse_rfc3339_seconds(resets->get<std::string>());
        usage.limits.push_back(std::move(limit));
    }
    if (usage.limits.empty())
        return claude_no_usage();
    return usage;
}

Result<Usage> read_account_limits(AgentStores& stores, Harness harness, const ChildCancel& cancel,
                                  const Clock& clock) {
    switch (harness) {
        case Harness::Codex: {
            Json params = Json::object();
            auto result = ZTRY(
                codex_app_server_request(stores, "account/rateLimits/read", params, cancel, clock));
            return parse_codex_limits(result);
        }
        case Harness::Claude:
            return read_claude_limits(stores, cancel);
        case Harness::Pi:
        case Harness::Orvik:
            break;
    }
    return Error(std::string(harness_display_name(harness)) + " does not report account usage");
}

}  // namespace zephrin::agent
