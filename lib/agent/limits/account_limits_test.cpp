/*
 * Checks how the Codex and Claude answers become `Usage` records, how date-times become epoch
 * seconds, and how a read is refused or fails. The parser tests feed JSON text straight to the
 * mapping functions and compare whole limit lists, so the order of the limits matters as much as
 * their content. The last two tests go through `read_account_limits`; the Claude one sets up an
 * adapter in a temporary state directory and runs the helper against a scripted SDK.
 */
#include "agent/limits/account_limits.h"

#include <gtest/gtest.h>

#include "agent/adapter_install.h"
#include "agent/test_support/fake_tools.h"
#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

// A failed parse is reported here and yields an empty `Usage`, so the calling test carries on and
// its own comparisons still run. The streamed message is evaluated only when the check fails,
// which is why `error()` may appear in it.
Usage codex(const char* text) {
    auto usage = parse_codex_limits(Json::parse(text));
    EXPECT_TRUE(usage) << text << ": " << usage.error().to_string();
    return usage ? *usage : Usage{};
}

// Leaving out `resets_at` says that the answer held no usable reset time for this limit.
UsageLimit limit(LimitWindow window, std::optional<LimitScope> scope, float percent,
                 std::optional<std::int64_t> resets_at = std::nullopt) {
    return {window, std::move(scope), percent, resets_at};
}

TEST(CodexLimits, MainSnapshotWindowsComeFirstWithoutScope) {
    auto usage = codex(
        R"({"rateLimits":{"planType":"plus","primary":{"usedPercent":42.5,"windowDurationMins":300,
        "resetsAt":1700000000},"secondary":{"usedPercent":10,"windowDurationMins":10080}}})");
    EXPECT_EQ(usage.plan, "plus");
    // The primary window must come before the secondary one. 42.5 has an exact float form, so
    // comparing for equality is sound here.
    EXPECT_EQ(usage.limits,
              (std::vector<UsageLimit>{
                  limit({LimitWindowKind::Minutes, 300}, std::nullopt, 42.5f, 1700000000),
                  limit({LimitWindowKind::Minutes, 10080}, std::nullopt, 10),
              }));
}

TEST(CodexLimits, FurtherSnapshotsAddBucketsUnlessTheyRepeatTheMainOne) {
    // The entry "main" repeats the id of the main snapshot and is dropped, so its 99 percent must
    // not show up. "x" has a `limitName`, which becomes the bucket scope; "y" has none and gets no
    // scope. The plan comes from the main snapshot alone: the `planType` of "x" does not fill it.
    auto usage = codex(R"({"rateLimits":{"limitId":"main","primary":{"usedPercent":1}},
        "rateLimitsByLimitId":{
          "main":{"limitId":"main","primary":{"usedPercent":99}},
          "x":{"limitId":"x","limitName":"Spark","primary":{"usedPercent":2},"planType":"ignored"},
          "y":{"limitId":"y","secondary":{"usedPercent":3}}}})");
    EXPECT_FALSE(usage.plan);
    EXPECT_EQ(
        usage.limits,
        (std::vector<UsageLimit>{
            limit({LimitWindowKind::Unspecified}, std::nullopt, 1),
            limit({LimitWindowKind::Unspecified}, LimitScope{LimitScopeKind::Bucket, "Spark"}, 2),
            limit({LimitWindowKind::Unspecified}, std::nullopt, 3),
        }));
    // Two snapshots that both lack an id count as the same limit.
    auto same = codex(R"({"rateLimits":{"primary":{"usedPercent":1}},
        "rateLimitsByLimitId":{"a":{"primary":{"usedPercent":5}}}})");
    // The map key "a" does not replace a missing `limitId`; if it did, the 5 percent entry would
    // count as a second limit.
    EXPECT_EQ(same.limits.size(), 1u);
}

TEST(CodexLimits, WindowsNeedAPercentageAndAWholeMinuteCount) {
    auto usage = codex(
        R"({"rateLimits":{"primary":{"usedPercent":5,"windowDurationMins":2.5,"resetsAt":"soon"},
        "secondary":{"windowDurationMins":60}}})");
    // A bad detail costs only that detail: 2.5 minutes is not whole, so the window turns
    // `Unspecified`, and the text "soon" leaves the reset time empty. Without a percentage there
    // is nothing to show, so the secondary window is dropped altogether.
    EXPECT_EQ(usage.limits,
              (std::vector<UsageLimit>{limit({LimitWindowKind::Unspecified}, std::nullopt, 5)}));
}

TEST(CodexLimits, ResetCreditsKeepAvailableOnesEarliestFirst) {
    auto usage = codex(R"({"rateLimits":{},"rateLimitResetCredits":{"availableCount":7,"credits":[
        {"status":"available","id":"late","expiresAt":200},
        {"status":"used","id":"gone","expiresAt":1},
        {"status":"available","id":"never"},
        {"status":"available","id":"early","expiresAt":100},
        {"status":"available","expiresAt":50}]}})");
    // The count is taken from `availableCount`, not from the list: 7 is reported although three
    // credits are kept.
    EXPECT_EQ(usage.resets, 7u);
    // The used credit and the one without an id are left out. The rest are sorted by expiry, 100
    // before 200, and a credit without an expiry goes last.
    EXPECT_EQ(usage.reset_credits,
              (std::vector<LimitReset>{{"early", 100}, {"late", 200}, {"never", std::nullopt}}));
    // Counts outside the unsigned 32-bit range are clamped, not wrapped: 99999999999 becomes
    // 4294967295 and -1 becomes 0.
    EXPECT_EQ(
        codex(R"({"rateLimits":{},"rateLimitResetCredits":{"availableCount":99999999999}})").resets,
        4294967295u);
    EXPECT_EQ(codex(R"({"rateLimits":{},"rateLimitResetCredits":{"availableCount":-1}})").resets,
              0u);
}

TEST(CodexLimits, AnAnswerWithoutASnapshotIsAnError) {
    // A null answer, a missing member and an array in place of the object give the same error. An
    // empty object does count as a snapshot, as the reset credit test relies on.
    for (const char* text : {R"(null)", R"({})", R"({"rateLimits":[]})"}) {
        auto usage = parse_codex_limits(Json::parse(text));
        ASSERT_FALSE(usage) << text;
        EXPECT_EQ(usage.error().to_string(), "Codex returned no account rate-limit snapshot");
    }
}

TEST(ClaudeUsage, FixedCandidatesThenModelScopedOnesFirstWins) {
    auto usage = parse_claude_usage(Json::parse(R"({"subscription_type":"max","rate_limits":{
        "five_hour":{"utilization":12,"resets_at":"2025-01-01T00:00:00.999Z"},
        "seven_day":{"utilization":30},
        "seven_day_opus":{"utilization":40,"resets_at":"2025-01-01T02:00:00+02:00"},
        "seven_day_sonnet":{"utilization":"high"},
        "model_scoped":[{"display_name":"Opus","utilization":41},{"display_name":"Haiku","utilization":5},
                        {"utilization":6}]}})"));
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->plan, "max");
    // "Opus" appears twice; the fixed field with 40 percent comes first and wins over the 41 in
    // `model_scoped`. The Sonnet entry has text for its utilization and is skipped, while the
    // nameless scoped entry stays, with an empty model name. Both reset times are the same second:
    // the .999 is dropped, and 02:00 at +02:00 is midnight UTC.
    EXPECT_EQ(usage->limits,
              (std::vector<UsageLimit>{
                  limit({LimitWindowKind::Session}, std::nullopt, 12, 1735689600),
                  limit({LimitWindowKind::Week}, std::nullopt, 30),
                  limit({LimitWindowKind::Week}, LimitScope{LimitScopeKind::Model, "Opus"}, 40,
                        1735689600),
                  limit({LimitWindowKind::Week}, LimitScope{LimitScopeKind::Model, "Haiku"}, 5),
                  limit({LimitWindowKind::Week}, LimitScope{LimitScopeKind::Model, ""}, 6),
              }));
}

TEST(ClaudeUsage, UnavailableLimitsAreNotAnErrorButNoLimitsAre) {
    // An explicit `rate_limits_available` of false is a valid answer with no limits, and the plan
    // is still kept.
    auto off = parse_claude_usage(
        Json::parse(R"({"subscription_type":"free","rate_limits_available":false})"));
    ASSERT_TRUE(off);
    EXPECT_EQ(off->plan, "free");
    EXPECT_TRUE(off->limits.empty());
    auto only_week =
        parse_claude_usage(Json::parse(R"({"rate_limits":{"seven_day":{"utilization":1}}})"));
    ASSERT_TRUE(only_week);
    EXPECT_EQ(only_week->limits.size(), 1u);
    // Without that flag, an answer that yields no limit is an error, whether the limits are
    // missing, of the wrong type, or a window lacks its utilization.
    for (const char* text :
         {R"({})", R"({"rate_limits":[]})", R"({"rate_limits":{"five_hour":{}}})"}) {
        auto none = parse_claude_usage(Json::parse(text));
        ASSERT_FALSE(none) << text;
        EXPECT_EQ(none.error().to_string(), "Claude did not report usage");
    }
}

// The offset is subtracted to reach UTC: 01:00 at +01:00 and 23:00 at -01:00 on the day before
// both give 1735689600, the start of 2025. Lower-case letters and a space as separator are
// accepted. 29 February exists in 2024 but not in 2023, and a text without an offset or without
// seconds is refused.
TEST(Rfc3339, ParsesToWholeUtcSeconds) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2025-01-01t00:00:00.75z", 1735689600},
        {"2025-01-01 01:00:00+01:00", 1735689600},
        {"2024-12-31T23:00:00-01:00", 1735689600},
        {"2024-02-29T00:00:00Z", 1709164800},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2025-01-01T00:00:00", std::nullopt},
        {"2025-01-01T00:00Z", std::nullopt},
        {"tomorrow", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_rfc3339_seconds(c.text), c.seconds) << c.text;
}

TEST(ReadAccountLimits, PiAndOrvikAreRefused) {
    AgentStores stores;
    auto pi = read_account_limits(stores, Harness::Pi, ChildCancel{});
    ASSERT_FALSE(pi);
    EXPECT_EQ(pi.error().to_string(), "Pi does not report account usage");
    EXPECT_FALSE(read_account_limits(stores, Harness::Orvik, ChildCancel{}));
}

// The Claude helper is run against the adapter's SDK; its first non-blank error line is the error.
TEST(ReadAccountLimits, ClaudeRunsTheUsageHelper) {
    TempDir dir("claude-usage");
    // Set before the install directory is worked out, so that the adapter files land in the
    // temporary folder.
    ScopedEnv state("ZEPHRIN_STATE_DIR", (dir.path() / "state").string());
    AgentStores stores;
    auto spec = *adapter_package_spec(Harness::Claude);
    auto install = *adapter_install_dir(spec);
    auto name = split_package_spec(spec).name;
    testing::write_script(adapter_package_json(install, name), "{}");
    // In the second case the blank error line is passed over and the next one is kept with its
    // leading spaces. The third prints no error line, so the general message is used. The last one
    // has a usable window beside the deep array, yet the answer is rejected as a whole.
    struct Case {
        const char* sdk;
        const char* expected;  // error text, or null for success
    } cases[] = {
        {"export function query() { return { usage: async () => ({ rate_limits: { five_hour: { "
         "utilization: 12 } } }) }; }",
         nullptr},
        {"export function query() { return { usage: async () => { console.error(''); "
         "console.error('  signed out'); "
         "process.exit(1); } }; }",
         "  signed out"},
        {"export function query() { process.exit(2); }", "Claude did not report usage"},
        // An answer nested far deeper than any: unreadable, as a malformed one is.
        {"export function query() { return { usage: async () => { let v = []; "
         "for (let i = 0; i < 1000; ++i) v = [v]; "
         "return { rate_limits: { five_hour: { utilization: 12 } }, more: v }; } }; }",
         "[json.exception.parse_error.101] parse error: nesting deeper than 256 levels"},
    };
    for (const Case& c : cases) {
        // Each pass overwrites the same SDK file, so the cases have to run one after another.
        testing::write_script(install / "node_modules/@anthropic-ai/claude-agent-sdk/sdk.mjs",
                              c.sdk);
        auto usage = read_account_limits(stores, Harness::Claude, ChildCancel{});
        if (!c.expected) {
            ASSERT_TRUE(usage) << usage.error().to_string();
            EXPECT_EQ(usage->limits.size(), 1u);
        } else {
            ASSERT_FALSE(usage);
            EXPECT_EQ(usage.error().to_string(), c.expected);
        }
    }
}

}  // namespace
}  // namespace zephrin::agent
