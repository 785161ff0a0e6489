#pragma once

// usage.sqlite3: the token usage read from the harnesses' session files, kept at three levels:
// the rows read from each file (`contributions`, merged per file and key), the events merged per
// harness over all files (`events`), and running sums per day and model (`daily`, kept by
// triggers) from which the totals are read. `sources` remembers every imported file with its
// reading state; `retention` the last cutoff applied.
//
// Only the "usage-history" thread opens the store, once per pass. Every write happens inside one
// deferred transaction per file (or per retention run) and rolls back whole on failure.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/usage_history/records.h"
#include "base/result.h"
#include "base/sqlite.h"

namespace zephrin::agent::usage_history {

// Opens (creating) the store: busy timeout, pragmas, schema, and the connection's `affected`.
Result<sqlite::Database> open_usage_store(const std::filesystem::path& path);

// The two statements through which a file's contributions reach the store.
class ContributionWriter {
public:
    static Result<ContributionWriter> prepare(sqlite::Database& db, int64_t source);
    Result<void> write(const Contribution& c);

private:
    ContributionWriter(sqlite::Statement upsert, sqlite::Statement affected, int64_t source)
        : upsert_(std::move(upsert)), affected_(std::move(affected)), source_(source) {}
    sqlite::Statement upsert_;
    sqlite::Statement affected_;
    int64_t source_;
};

// Rebuilds the events of `harness` for every key in `affected` from all its sources.
Result<void> rebuild_events(sqlite::Database& db, std::string_view harness);

// Drops usage before `cutoff` and forgets vanished files without usage, once per cutoff.
Result<void> apply_retention(sqlite::Database& db, std::string_view cutoff,
                             const std::atomic<bool>& cancelled);

struct DayUsage {
    std::string day;
    int64_t input{0}, cached{0}, cache_write{0}, output{0};
    bool operator==(const DayUsage&) const = default;
};
struct ModelUsage {
    std::string model;
    int64_t total{0};
    bool operator==(const ModelUsage&) const = default;
};
struct UsageTotals {
    std::vector<DayUsage> days;      // every day of the window, oldest first
    std::vector<ModelUsage> models;  // most tokens first
    bool incomplete{false};
    bool operator==(const UsageTotals&) const = default;
};

// The totals of the days from the later of `cutoff` and 365 days before `today` up to `today`
// (UTC dates, "%Y-%m-%d").
Result<UsageTotals> usage_daily_totals(sqlite::Database& db, std::string_view cutoff,
                                       std::string_view today);
Result<bool> has_incomplete_sources(sqlite::Database& db);

// "%Y-%m-%d" of a day number since 1970-01-01, and back.
std::string format_day(int64_t days);
std::optional<int64_t> parse_day(std::string_view day);
// Today's UTC date and the retention cutoff 364 days before it.
std::string utc_today();
std::string retention_cutoff();

}  // namespace zephrin::agent::usage_history
