#pragma once

// `Home`: the application-wide state between the "usage-history" reader thread and the home page's
// usage dashboard. The reader pushes updates through a channel; a foreground task applies them
// here and redraws the windows; the dashboard's refresh control wakes the reader; quitting stops
// the thread and joins it off the main thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "agent/usage_history/usage_reader.h"
#include "base/result.h"
#include "gui/app/app.h"
#include "gui/executor/channel.h"

namespace zephrin::usage_history {

using agent::usage_history::UsageTotals;
using agent::usage_history::UsageUpdate;

inline constexpr const char* kReaderNotStarted = "Could not start usage reader";
inline constexpr const char* kReaderStopped = "Usage reader stopped. Restart Zephrin.";

struct Home {
    std::optional<std::string> error;
    std::optional<gui::Task<void>> task;
    std::shared_ptr<const UsageTotals> snapshot = std::make_shared<const UsageTotals>();
    // Shared with the quit hook, which stops and joins it off the main thread.
    std::shared_ptr<agent::usage_history::UsageReader> reader;
    // The update channel closed: the reader has ended.
    bool reader_gone = false;
    bool refreshing = true;
    bool loading = true;
    bool simulate_loading = false;
    gui::Subscription redraw;
    gui::Subscription quit_hook;
};

// Whether `update` would change what `home` shows.
bool usage_update_changes(const Home& home, const UsageUpdate& update);
// Applies one update; false when it changed nothing (no redraw then).
bool apply_usage_update(Home& home, UsageUpdate update);
// The refresh control: wakes the reader, or reports that it is gone.
void request_usage_refresh(Home& home);

// A chat's turn ended: the reader looks at the harnesses' session files again now rather than
// at its next change notice. Nothing without a running reader.
void wake_usage_history(gui::App& app);

// Starts the reader on usage.sqlite3 in the state folder and installs `Home`.
void start_usage_reader(gui::App& app, const Result<std::filesystem::path>& state_dir);
// Installs `Home` fed by `updates`, with `reader` (none when it could not start).
void install_home(gui::App& app, gui::Receiver<UsageUpdate> updates,
                  std::shared_ptr<agent::usage_history::UsageReader> reader,
                  std::optional<std::string> error);

}  // namespace zephrin::usage_history
