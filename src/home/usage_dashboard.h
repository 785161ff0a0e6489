#pragma once

// The home page's token-usage dashboard: total tokens and models of the past 365 days, a weekly
// stacked chart of input, cached input and output, and the tokens per model. Built on every frame
// from the application's `Home` state.

#include <cstdint>
#include <string>
#include <vector>

#include "agent/usage_history/usage_store.h"
#include "gui/app/app.h"
#include "gui/element/element.h"

namespace zephrin::home {

// 9999, 10.0K, 1000K, 1.2M, 2.5B.
std::string format_count(uint64_t n);

struct UsageWeek {
    std::string label;
    uint64_t input = 0;  // input and cache writes
    uint64_t cached = 0;
    uint64_t output = 0;
    uint64_t total() const { return input + cached + output; }
};
// Runs of seven days with usage (after leading empty days), oldest first.
std::vector<UsageWeek> usage_weeks(const std::vector<agent::usage_history::DayUsage>& days);
// "Mar 3, 2025"; empty when the day does not parse.
std::string format_usage_day(const std::string& day);

// The weekly chart shows at least this many columns, empty ones first.
inline constexpr size_t kChartColumns = 26;

gui::AnyElement render_usage_dashboard(gui::App& app);

// The dark glass card the dashboard's tooltips stand on.
gui::AnyElement usage_tooltip_card(gui::AnyElement content);

}  // namespace zephrin::home
