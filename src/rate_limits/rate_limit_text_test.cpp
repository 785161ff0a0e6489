#include "rate_limits/rate_limit_text.h"

#include <gtest/gtest.h>

#include "agent/updates/chat_messages.h"

namespace zephrin::rate_limits {
namespace {

using agent::LimitScopeKind;
using agent::LimitWindowKind;

LimitWindow minutes(std::int64_t n) {
    return {LimitWindowKind::Minutes, n};
}

// Window titles: fixed names for sessions, weeks and the 5 h and weekly lengths; other lengths in
// days, hours or minutes, whichever divides.
TEST(UsageText, WindowTitles) {
    struct Case {
        LimitWindow window;
        LimitTitle want;
    } cases[] = {
        {{LimitWindowKind::Session, 0}, {"Current session", "Session"}},
        {{LimitWindowKind::Week, 0}, {"Current week (all models)", "Week"}},
        {{LimitWindowKind::Unspecified, 0}, {"Limit", "Limit"}},
        {minutes(300), {"5h limit", "Session"}},
        {minutes(10080), {"Weekly limit", "Week"}},
        {minutes(2880), {"2-day limit", "2d"}},
        {minutes(120), {"2h limit", "2h"}},
        {minutes(90), {"90m limit", "90m"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(usage_limit_title(c.window), c.want) << c.want.title;
}

// A model scope names the model; a bucket scope prefixes the window's title.
TEST(UsageText, ScopedTitles) {
    UsageLimit model{
        {LimitWindowKind::Session, 0}, agent::LimitScope{LimitScopeKind::Model, "Opus"}, 10, {}};
    EXPECT_EQ(usage_limit_row(model), (LimitTitle{"Current week (Opus)", "Opus"}));
    UsageLimit bucket{minutes(300), agent::LimitScope{LimitScopeKind::Bucket, "Extra"}, 10, {}};
    EXPECT_EQ(usage_limit_row(bucket), (LimitTitle{"Extra \u00B7 5h limit", "Session"}));
}

// The countdown rounds a partial minute up and reads 0m once past.
TEST(UsageText, Countdown) {
    const std::int64_t now = 1'700'000'000;
    struct Case {
        std::int64_t ahead;
        std::string want;
    } cases[] = {
        {30, "1m"},       {-100, "0m"},       {0, "0m"},        {3600, "1h 0m"},
        {86341, "1d 0h"}, {86340, "23h 59m"}, {93600, "1d 2h"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_reset_countdown(now + c.ahead, now), c.want) << c.ahead;
}

// The bar shows what is left; 10 % left or less is red; out-of-range reports are clamped; the
// text rounds half to even.
TEST(UsageText, RemainingShare) {
    struct Case {
        float used;
        std::string text;
        std::uint32_t colour;
    } cases[] = {
        {20, "80% left", 0x7DB7F5},    {92, "8% left", 0xEB8186},  {90, "10% left", 0xEB8186},
        {-5, "100% left", 0x7DB7F5},   {150, "0% left", 0xEB8186}, {12.5f, "88% left", 0x7DB7F5},
        {13.5f, "86% left", 0x7DB7F5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(remaining_text(c.used), c.text) << c.used;
        EXPECT_EQ(usage_bar_colour(c.used), c.colour) << c.used;
    }
}

// Rows: none without an entry; "Usage" while loading or failed without a snapshot; one per
// limit that is not bucket-scoped.
TEST(UsageText, Rows) {
    EXPECT_TRUE(usage_limit_rows(nullptr).empty());
    UsageEntry empty;
    EXPECT_TRUE(usage_limit_rows(&empty).empty());
    UsageEntry loading;
    loading.refreshing = true;
    auto rows = usage_limit_rows(&loading);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].label, "Usage");
    EXPECT_EQ(usage_row_value(rows[0]), "Loading");
    EXPECT_FALSE(usage_row_tooltip(rows[0]));
    UsageEntry failed;
    failed.error = "no usage";
    rows = usage_limit_rows(&failed);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(usage_row_value(rows[0]), "Unavailable");
    EXPECT_EQ(usage_row_tooltip(rows[0]), "no usage");
    UsageEntry with;
    with.usage = Usage{};
    with.usage->limits = {{minutes(300), {}, 20, {}},
                          {minutes(300), agent::LimitScope{LimitScopeKind::Bucket, "B"}, 5, {}},
                          {{LimitWindowKind::Week, 0}, {}, 50, {}}};
    with.error = "stale";
    rows = usage_limit_rows(&with);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].label, "Session");
    EXPECT_EQ(rows[1].label, "Week");
    EXPECT_EQ(usage_row_value(rows[0]), "80% left");
    EXPECT_EQ(usage_row_tooltip(rows[0]), "Showing last reported usage. stale");
}

// A report replaces the limit with the same window and scope and appends others.
// What a chat's agent reports becomes the meter's limits: the allowance "Extra usage" is a bucket
// (so the sidebar leaves it out), other names are model families.
TEST(UsageText, ReportedLimits) {
    using W = agent::UsageLimitReport::Window;
    const std::vector<agent::UsageLimitReport> reports = {
        {W::Session, 12.5f, 100, std::nullopt},
        {W::Week, 40, std::nullopt, std::string("Opus")},
        {W::Unspecified, 100, std::nullopt, std::string("Extra usage")},
    };
    const std::vector<UsageLimit> want = {
        {{LimitWindowKind::Session, 0}, std::nullopt, 12.5f, 100},
        {{LimitWindowKind::Week, 0},
         agent::LimitScope{LimitScopeKind::Model, "Opus"},
         40,
         std::nullopt},
        {{LimitWindowKind::Unspecified, 0},
         agent::LimitScope{LimitScopeKind::Bucket, "Extra usage"},
         100,
         std::nullopt},
    };
    EXPECT_EQ(reported_limits(reports), want);
}

TEST(UsageText, MergeReport) {
    Usage u;
    u.plan = "pro";
    u.limits = {{minutes(300), {}, 10, {}}, {minutes(60), {}, 1, {}}};
    merge_reported_usage(u, std::nullopt,
                         {{minutes(300), {}, 30, 5},
                          {minutes(120), {}, 2, {}},
                          {minutes(300), agent::LimitScope{LimitScopeKind::Model, "M"}, 3, {}}});
    EXPECT_EQ(u.plan, "pro");
    ASSERT_EQ(u.limits.size(), 4u);
    EXPECT_EQ(u.limits[0].percent, 30);
    EXPECT_EQ(u.limits[0].resets_at, 5);
    EXPECT_EQ(u.limits[2].window, minutes(120));
    merge_reported_usage(u, "max", {});
    EXPECT_EQ(u.plan, "max");
}

// Credit rows name their expiry; the panel's own row counts the account's resets.
TEST(UsageText, CreditRows) {
    const std::int64_t now = 1000;
    auto forever = credit_row_text({"c1", std::nullopt}, now);
    EXPECT_EQ(forever.label, "Doesn\u2019t expire");
    EXPECT_EQ(forever.description, "Uses the reset that doesn\u2019t expire.");
    auto soon = credit_row_text({"c2", now + 26 * 3600}, now);
    EXPECT_EQ(soon.label, "Expires in 1d 2h");
    EXPECT_EQ(soon.description, "Uses the reset that expires in 1d 2h.");
    EXPECT_EQ(reset_row_description(3), "Uses 1 of your 3 resets.");
    UsageEntry codex;
    codex.usage = Usage{};
    codex.usage->resets = 2;
    EXPECT_EQ(reset_row_status(codex), "2 available");
    codex.reset_message = "No resets available";
    EXPECT_EQ(reset_row_status(codex), "No resets available");
    codex.resetting = true;
    EXPECT_EQ(reset_row_status(codex), "Resetting\u2026");
}

// Reset outcomes map to messages; anything unknown is a failure.
TEST(UsageText, ResetOutcomes) {
    struct Case {
        agent::Json result;
        std::optional<std::string> message;
    } cases[] = {
        {{{"outcome", "reset"}}, std::nullopt},
        {{{"outcome", "alreadyRedeemed"}}, std::nullopt},
        {{{"outcome", "nothingToReset"}}, "No limit needs resetting"},
        {{{"outcome", "noCredit"}}, "No resets available"},
        {{{"outcome", "weird"}}, "Reset failed"},
        {{{"outcome", 3}}, "Reset failed"},
        {agent::Json::object(), "Reset failed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reset_message(read_reset_outcome(c.result)), c.message) << c.result.dump();
    EXPECT_EQ(read_reset_outcome({{"outcome", "weird"}}).error().to_string(),
              "Codex returned an unknown reset outcome: weird");
}

// The request names the key first and the credit (or null) second.
TEST(UsageText, ResetParams) {
    EXPECT_EQ(reset_request_params("k", "c1").dump(), R"({"idempotencyKey":"k","creditId":"c1"})");
    EXPECT_EQ(reset_request_params("k", std::nullopt).dump(),
              R"({"idempotencyKey":"k","creditId":null})");
}

}  // namespace
}  // namespace zephrin::rate_limits
