/*
 * Turns usage records into the titles, countdowns, rows and colours shown for rate limits, and
 * maps reset answers to messages. Reported limits are first converted and merged into a snapshot;
 * row building reads that snapshot, and the value and tooltip helpers read the finished rows. No
 * state is kept between calls: functions that need the current time take it as an argument, and
 * one helper reads the system clock. Rows point into the snapshot they were built from, so they
 * must be used before it changes.
 */
#include "rate_limits/rate_limit_text.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "agent/records/strict_json.h"
#include "agent/updates/chat_messages.h"
#include "components/theme/roles.h"

namespace zephrin::rate_limits {

using agent::LimitScopeKind;
using agent::LimitWindowKind;

LimitTitle usage_limit_title(const LimitWindow& window) {
    switch (window.kind) {
        case LimitWindowKind::Session:
            return {"Current session", "Session"};
        case LimitWindowKind::Week:
            return {"Current week (all models)", "Week"};
        case LimitWindowKind::Unspecified:
            return {"Limit", "Limit"};
        case LimitWindowKind::Minutes:
            break;
    }
    // Only a Minutes window gets this far; the other kinds are named by the kind alone and their
    // minute count is ignored.
    const std::int64_t n = window.minutes;
    // The two fixed lengths must be caught before the divisions below, which would label them "5h"
    // and "7d" instead of "Session" and "Week".
    if (n == 300)
        return {"5h limit", "Session"};
    if (n == 10080)
        return {"Weekly limit", "Week"};
    // Largest unit first, because whole days also divide into hours: 2880 gives "2-day limit", 120
    // gives "2h limit", and 90 fits neither and stays "90m limit".
    if (n % 1440 == 0)
        return {std::to_string(n / 1440) + "-day limit", std::to_string(n / 1440) + "d"};
    if (n % 60 == 0)
        return {std::to_string(n / 60) + "h limit", std::to_string(n / 60) + "h"};
    return {std::to_string(n) + "m limit", std::to_string(n) + "m"};
}

LimitTitle usage_limit_row(const UsageLimit& limit) {
    LimitTitle window = usage_limit_title(limit.window);
    if (!limit.scope)
        return window;
    // A model scope replaces both texts and the window is not consulted, so even a Session window
    // scoped to "Opus" reads "Current week (Opus)".
    if (limit.scope->kind == LimitScopeKind::Model) {
        return {"Current week (" + limit.scope->text + ")", limit.scope->text};
    }
    // The short label stays that of the window, so only the title tells a bucket from the plain
    // limit.
    return {limit.scope->text + " \u00B7 " + window.title, window.label};
}

std::string format_reset_countdown(std::int64_t reset_at, std::int64_t now) {
    const std::int64_t r = reset_at - now;
    // Adding 59 before the integer divisions rounds a partial minute up: 30 s becomes 89 and reads
    // "1m". The unit is chosen after rounding, so 86340 s reads "23h 59m" while 86341 s reaches
    // 86400 and reads "1d 0h". A past instant is pinned to 59, which divides to "0m".
    const std::int64_t s = r < 0 ? 59 : r + 59;
    if (s < 3600)
        return std::to_string(s / 60) + "m";
    if (s < 86400)
        return std::to_string(s / 3600) + "h " + std::to_string((s % 3600) / 60) + "m";
    return std::to_string(s / 86400) + "d " + std::to_string((s % 86400) / 3600) + "h";
}

std::int64_t unix_now() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::max<std::int64_t>(0,
                                  std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

float remaining_share(float percent) {
    // NaN needs its own case because clamp would pass it through, and converting NaN to int in
    // remaining_text is undefined. It counts as nothing used, so 100 is left.
    float p = std::isnan(percent) ? 0.0f : std::clamp(percent, 0.0f, 100.0f);
    return 100.0f - p;
}

std::string remaining_text(float percent) {
    // nearbyint rounds half to even under the default rounding mode.
    return std::to_string(static_cast<int>(std::nearbyint(remaining_share(percent)))) + "% left";
}

std::uint32_t usage_bar_colour(float percent) {
    // Compares the share before rounding: 90 used leaves exactly 10 and is danger, while 89.6 used
    // also reads "10% left" but is still accent.
    return remaining_share(percent) <= 10.0f ? role::danger : role::accent;
}

std::vector<UsageRow> usage_limit_rows(const UsageEntry* entry) {
    std::vector<UsageRow> rows;
    if (!entry)
        return rows;
    // A snapshot takes precedence over the error and the refresh flag: with one present, the
    // "Usage" placeholder is not added even if every limit is skipped.
    if (entry->usage) {
        for (const auto& limit : entry->usage->limits) {
            if (limit.scope && limit.scope->kind == LimitScopeKind::Bucket)
                continue;
            // The row keeps a pointer into the entry's limits, so it dangles once that vector is
            // changed or destroyed. The entry's error is copied to each row, which lets the
            // tooltip mark old figures as such.
            rows.push_back({usage_limit_row(limit).label, &limit, entry->error});
        }
        return rows;
    }
    if (entry->error || entry->refreshing)
        rows.push_back({"Usage", nullptr, entry->error});
    return rows;
}

std::string usage_row_value(const UsageRow& row) {
    if (row.limit)
        return remaining_text(row.limit->percent);
    return row.error ? "Unavailable" : "Loading";
}

std::optional<std::string> usage_row_tooltip(const UsageRow& row) {
    if (!row.error)
        return std::nullopt;
    // A row that has a limit still shows a figure, so the error is introduced as a note on old
    // data; without a limit the error stands alone.
    if (row.limit)
        return "Showing last reported usage. " + *row.error;
    return *row.error;
}

void merge_reported_usage(Usage& usage, const std::optional<std::string>& plan,
                          const std::vector<UsageLimit>& limits) {
    if (plan)
        usage.plan = plan;
    // Stored limits that the report does not mention are kept. The search runs again for each
    // reported limit, so a later duplicate within one report overwrites the earlier one instead of
    // adding a second entry.
    for (const auto& reported : limits) {
        auto same =
            std::find_if(usage.limits.begin(), usage.limits.end(), [&](const UsageLimit& stored) {
                return stored.window == reported.window && stored.scope == reported.scope;
            });
        if (same != usage.limits.end()) {
            *same = reported;
        } else {
            usage.limits.push_back(reported);
        }
    }
}

std::vector<UsageLimit> reported_limits(const std::vector<agent::UsageLimitReport>& reports) {
    std::vector<UsageLimit> limits;
    limits.reserve(reports.size());
    for (const agent::UsageLimitReport& r : reports) {
        UsageLimit limit;
        // The minute count is left at its default, since none of these three kinds uses it for its
        // title.
        switch (r.window) {
            case agent::UsageLimitReport::Window::Session:
                limit.window.kind = agent::LimitWindowKind::Session;
                break;
            case agent::UsageLimitReport::Window::Week:
                limit.window.kind = agent::LimitWindowKind::Week;
                break;
            case agent::UsageLimitReport::Window::Unspecified:
                limit.window.kind = agent::LimitWindowKind::Unspecified;
                break;
        }
        if (r.scope) {
            // The match is exact, so a different spelling or letter case would be filed as a model
            // and then appear among the sidebar rows.
            const bool bucket = *r.scope == "Extra usage";
            limit.scope = agent::LimitScope{
                bucket ? agent::LimitScopeKind::Bucket : agent::LimitScopeKind::Model, *r.scope};
        }
        limit.percent = r.percent;
        limit.resets_at = r.resets_at;
        limits.push_back(std::move(limit));
    }
    return limits;
}

CreditRowText credit_row_text(const LimitReset& credit, std::int64_t now) {
    if (!credit.expires_at)
        return {"Doesn\u2019t expire", "Uses the reset that doesn\u2019t expire."};
    std::string countdown = format_reset_countdown(*credit.expires_at, now);
    return {"Expires in " + countdown, "Uses the reset that expires in " + countdown + "."};
}

std::string reset_row_description(std::uint32_t resets) {
    return "Uses 1 of your " + std::to_string(resets) + " resets.";
}

std::string reset_row_status(const UsageEntry& codex) {
    // A running reset outranks the message of the one before it.
    if (codex.resetting)
        return "Resetting\u2026";
    if (codex.reset_message)
        return *codex.reset_message;
    // Without a snapshot the count falls back to 0, so the row reads "0 available".
    std::uint32_t resets = codex.usage ? codex.usage->resets : 0;
    return std::to_string(resets) + " available";
}

Result<ResetOutcome> read_reset_outcome(const agent::Json& result) {
    std::string outcome;
    // A result that is not an object, lacks the key or holds a non-string value such as 3 leaves
    // the name unset and ends in the error at the bottom, without throwing.
    if (result.is_object()) {
        if (auto it = result.find("outcome"); it != result.end() && it->is_string())
            outcome = it->get<std::string>();
    }
    if (outcome == "reset")
        return ResetOutcome::Reset;
    if (outcome == "nothingToReset")
        return ResetOutcome::NothingToReset;
    if (outcome == "noCredit")
        return ResetOutcome::NoCredit;
    if (outcome == "alreadyRedeemed")
        return ResetOutcome::AlreadyRedeemed;
    return Error("Codex returned an unknown reset outcome: " + outcome);
}

std::optional<std::string> reset_message(const Result<ResetOutcome>& outcome) {
    // The detailed error text is not passed on; a caller that wants it must read it from the
    // result before this point.
    if (!outcome)
        return "Reset failed";
    switch (*outcome) {
        case ResetOutcome::NothingToReset:
            return "No limit needs resetting";
        case ResetOutcome::NoCredit:
            return "No resets available";
        // With no message stored, reset_row_status goes back to showing the number of resets.
        case ResetOutcome::Reset:
        case ResetOutcome::AlreadyRedeemed:
            break;
    }
    return std::nullopt;
}

agent::Json reset_request_params(std::string_view idempotency_key,
                                 const std::optional<std::string>& credit) {
    agent::Json params = agent::Json::object();
    params["idempotencyKey"] = std::string(idempotency_key);
    // The key is written even without a credit, as an explicit null. Both branches are wrapped in
    // Json because the conditional needs one common type.
    params["creditId"] = credit ? agent::Json(*credit) : agent::Json(nullptr);
    return params;
}

}  // namespace zephrin::rate_limits
