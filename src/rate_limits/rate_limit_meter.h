#pragma once

// The application's record of how much of each harness account's rate limits is used: per harness
// the last snapshot, the error of the last failed read and the state of a running read or limit
// reset. Codex and Claude are read at launch and every 300 s, on a chat's request, on "/usage"
// and after a limit reset; each new snapshot is saved to limits.json through the agent layer's
// limits writer. The tab sidebar draws `render_meter`; the chat's usage panel draws the limit rows
// and reset rows below.
//
// Blocking work (reads, saves, the reset request) runs on the background executor through the
// functions in `UsageMeterDeps`; every change of the meter happens on the main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "agent/records/harness.h"
#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"
#include "rate_limits/rate_limit_text.h"

namespace gui {
class Window;
}

namespace zephrin::popup {
class PopupHost;
}

namespace zephrin::agent {
class ChildCancel;
}

namespace zephrin::rate_limits {

struct UsageMeterDeps {
    // Reads an account's limits (blocking), its children under the cancel.
    std::function<Result<Usage>(agent::Harness, const agent::ChildCancel&)> read;
    // Writes a harness's snapshot into limits.json (blocking).
    std::function<Result<void>(agent::Harness, const Usage&)> save;
    // One request to Codex's app server (blocking), its children under the cancel.
    std::function<Result<agent::Json>(std::string_view method, const agent::Json& params,
                                      const agent::ChildCancel& cancel)>
        codex_request;
    // A fresh idempotency key per reset attempt.
    std::function<std::string()> new_key;
};

// The real reads, saves and requests: the agent layer's account readers, its limits writer and
// Codex's app server.
UsageMeterDeps default_usage_meter_deps(gui::App& app);

inline constexpr gui::Duration kUsageRefreshInterval = std::chrono::seconds(300);

class UsageMeter {
public:
    UsageMeter(UsageMeterDeps deps, gui::Context<UsageMeter>& cx);
    UsageMeter(UsageMeter&&) = default;
    ~UsageMeter();

    UsageEntry& entry(agent::Harness harness) { return entries_[harness]; }
    const UsageEntry* find(agent::Harness harness) const;

    // Starts the refresh every 300 s; until then refreshes do nothing.
    void start_periodic_refresh(gui::Context<UsageMeter>& cx);
    bool refreshing_periodically() const { return refresh_task_.has_value(); }
    // Reads one account (Codex and Claude only), unless a read of it is in flight.
    void refresh(agent::Harness harness, gui::Context<UsageMeter>& cx);
    // A chat's usage report: merged into the snapshot, the error cleared, the snapshot saved.
    void report(agent::Harness harness, const std::optional<std::string>& plan,
                const std::vector<UsageLimit>& limits, gui::Context<UsageMeter>& cx);
    // Spends a Codex limit reset (a particular credit, or any); one at a time.
    void start_reset(std::optional<std::string> credit, gui::Context<UsageMeter>& cx);
    // Asks for confirmation first ("Reset limits now?").
    void confirm_reset(std::string description, std::optional<std::string> credit,
                       gui::Window& window, gui::Context<UsageMeter>& cx);

    // What the quit cancels: the children of running reads and resets.
    const std::shared_ptr<agent::ChildCancel>& reads_cancel() const { return cancel_; }

    // The sidebar meter's hover: unfolds the reset lines.
    void set_open(bool open, gui::Context<UsageMeter>& cx);

    // The meter as the sidebar's view: `render_meter`, or an empty box.
    gui::AnyElement render(gui::Window& window, gui::Context<UsageMeter>& cx);
    // The sidebar's compact meter: a row per Codex and Claude limit; nothing when there are none.
    std::optional<gui::AnyElement> render_meter(gui::Window& window, gui::Context<UsageMeter>& cx);
    // The card that opens over the sidebar's meter while the pointer rests on it, `progress` of
    // the way: each metered account's limits with their bars, shares left and resets, or why
    // there are none.
    gui::AnyElement render_card(float progress) const;
    // The usage panel's rows for one harness: its limits and, for Codex, the reset rows.
    gui::AnyElement render_panel_rows(agent::Harness harness, gui::Window& window,
                                      gui::Context<UsageMeter>& cx);

private:
    void save_snapshot(agent::Harness harness, gui::Context<UsageMeter>& cx);

    UsageMeterDeps deps_;
    // Ends the children of running reads and resets when the application quits.
    std::shared_ptr<agent::ChildCancel> cancel_;
    gui::Subscription quit_;
    std::map<agent::Harness, UsageEntry> entries_;
    std::optional<gui::Task<void>> refresh_task_;
    std::map<agent::Harness, gui::Task<void>> reads_;
    std::optional<gui::Task<void>> reset_task_;
    gui::Entity<popup::PopupHost> popups_;
    bool open_ = false;
    gui::TimePoint open_changed_{};
};

// The application's meter.
struct UsageMeterGlobal {
    gui::Entity<UsageMeter> meter;
};

// The bar shows the share left: a track with a fill of that width, red at 10 % or less.
gui::AnyElement render_usage_bar(float percent);
// The usage panel's row of one limit: title, countdown, bar and share left.
gui::AnyElement render_limit_row(const UsageLimit& limit, std::int64_t now);

}  // namespace zephrin::rate_limits
