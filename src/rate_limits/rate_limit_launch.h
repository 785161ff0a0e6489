#pragma once

// The usage meter's part of the launch: the application's meter is made, Claude's snapshot saved
// in limits.json is put back into its entry (read off the main thread), and the refresh of the
// Codex and Claude accounts every 300 s starts. The tab sidebar shows the meter as a view.

#include <optional>
#include <string_view>
#include <vector>

#include "agent/limits/usage.h"
#include "agent/records/harness.h"
#include "base/result.h"
#include "gui/app/app.h"
#include "gui/element/element.h"

namespace zephrin::agent {
struct UsageLimitReport;
}

namespace zephrin::rate_limits {

class UsageMeter;

// The saved Claude snapshot of a limits.json text; none when the file has none or cannot be read.
std::optional<agent::Usage> saved_claude_usage(std::string_view limits_file);

// Makes the meter with the given dependencies (the real ones at launch), restores Claude's saved
// snapshot and starts the periodic refresh. Does nothing when the meter exists.
void install_usage_meter(gui::App& app);

// A chat's agent reported limits of the harness's account: merged into the meter's entry, which
// is saved. Nothing happens without limits or without the meter.
void apply_reported_usage(gui::App& app, agent::Harness harness,
                          const std::vector<agent::UsageLimitReport>& limits);
// A chat's turn ended: the account is read again (Codex and Claude only, one read at a time).
void refresh_after_turn(gui::App& app, agent::Harness harness);

// The sidebar's element for the meter: the meter's view, which draws nothing without rows.
gui::AnyElement usage_meter_view(gui::App& app);

}  // namespace zephrin::rate_limits
