#pragma once

// How account usage reads on screen: titles of a limit window, the countdown to a reset, the
// remaining share and the colour of its bar, the display rows of a harness, the labels of reset
// credits, and the outcome of a limit reset. Pure functions of the records and a clock reading.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/limits/usage.h"

namespace zephrin::agent {
struct UsageLimitReport;
}
#include "base/result.h"

namespace zephrin::rate_limits {

using agent::LimitReset;
using agent::LimitScope;
using agent::LimitWindow;
using agent::Usage;
using agent::UsageLimit;

struct LimitTitle {
    std::string title;  // the usage panel's
    std::string label;  // the sidebar's
    friend bool operator==(const LimitTitle&, const LimitTitle&) = default;
};

LimitTitle usage_limit_title(const LimitWindow& window);
// The window's titles with the scope applied.
LimitTitle usage_limit_row(const UsageLimit& limit);

// "5m", "1h 0m", "1d 2h": the time from `now` (seconds since the epoch) to `reset_at`, a partial
// minute counting as a whole one and a past instant as 0m.
std::string format_reset_countdown(std::int64_t reset_at, std::int64_t now);
// The wall clock in whole seconds since the epoch, 0 before it.
std::int64_t unix_now();

// The share left, 100 − used with used clamped to 0..100.
float remaining_share(float percent);
// "80% left": no decimals, ties to even.
std::string remaining_text(float percent);
// The bar shows what is left, red at 10 % or less, else blue.
std::uint32_t usage_bar_colour(float percent);

// The usage meter's record of one harness.
struct UsageEntry {
    std::optional<Usage> usage;
    std::optional<std::string> error;
    std::optional<std::string> reset_message;
    bool refreshing = false;
    bool resetting = false;
};

struct UsageRow {
    std::string label;
    const UsageLimit* limit = nullptr;
    std::optional<std::string> error;
};

// The sidebar rows of an entry: one per limit that is not bucket-scoped; "Usage" without a limit
// while there is no snapshot but an error or a read in flight; none otherwise.
std::vector<UsageRow> usage_limit_rows(const UsageEntry* entry);

// The sidebar row's value ("80% left", "Unavailable", "Loading") and tooltip.
std::string usage_row_value(const UsageRow& row);
std::optional<std::string> usage_row_tooltip(const UsageRow& row);

// A chat's usage report merged into the stored snapshot: the plan replaced when given, each limit
// replacing the one with the same window and scope, else appended.
void merge_reported_usage(Usage& usage, const std::optional<std::string>& plan,
                          const std::vector<UsageLimit>& limits);

// The limits a chat's agent reported, as the meter keeps them. The agent names a limit's scope by
// text only: "Extra usage" is the separate allowance (a bucket), any other name a model family.
std::vector<UsageLimit> reported_limits(const std::vector<agent::UsageLimitReport>& reports);

// A reset credit's row: its label and the confirmation's text.
struct CreditRowText {
    std::string label;
    std::string description;
};
CreditRowText credit_row_text(const LimitReset& credit, std::int64_t now);

// The panel's own reset row.
std::string reset_row_description(std::uint32_t resets);
std::string reset_row_status(const UsageEntry& codex);

// What Codex answered to a reset, as the entry's message: none for a spent or already spent
// reset.
enum class ResetOutcome { Reset, NothingToReset, NoCredit, AlreadyRedeemed };
Result<ResetOutcome> read_reset_outcome(const agent::Json& result);
std::optional<std::string> reset_message(const Result<ResetOutcome>& outcome);

// The parameters of "account/rateLimitResetCredit/consume": the attempt's idempotency key (a
// fresh version-4 UUID per attempt) and the credit id, null for no particular credit.
agent::Json reset_request_params(std::string_view idempotency_key,
                                 const std::optional<std::string>& credit);

}  // namespace zephrin::rate_limits
