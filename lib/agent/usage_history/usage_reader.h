#pragma once

// The "usage-history" thread: keeps usage.sqlite3 in step with the harnesses' session files and
// reports the totals. It works in passes (open the store, import what changed, trim old usage,
// total, report, close); between them nothing is due until a file under the harnesses' folders
// changes (the application's file watcher) or the home view asks for a refresh, so the thread ends
// once a pass finds nothing pending and the next change or refresh starts it again: an idle run
// keeps no parked thread. The run itself (its folders' watches, whether the stored totals were
// sent) outlives the thread. One thread at a time serves the reader. It runs at low CPU and I/O
// priority.
//
// Messages, in the order of a typical life: {refreshing} at the start of every run; the stored
// totals before the first import; the new totals (and the pass's error) at the end of each pass;
// {refreshing} after each wake-up that starts another pass; {error} when a run fails (the next
// wake-up starts a fresh run).

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/usage_history/records.h"
#include "agent/usage_history/usage_store.h"
#include "base/result.h"

namespace zephrin::watch {
class Watcher;
}

namespace zephrin::agent::usage_history {

// The notice for a usage store that cannot be read; the error follows.
inline constexpr std::string_view kUsageUnavailable = "Usage history unavailable: ";

struct UsageUpdate {
    std::optional<UsageTotals> totals;
    std::optional<std::string> error;
    bool refreshing{false};
};

// A folder of session files and the harness its files are imported as.
struct SessionRoot {
    std::filesystem::path folder;
    UsageHarness harness;
    bool operator==(const SessionRoot&) const = default;
};

// Codex's sessions and archived sessions, Claude's projects, the Pi session folder; "Home
// directory unavailable" without HOME.
Result<std::vector<SessionRoot>> session_roots();
// A leading "~" component stands for HOME.
std::filesystem::path expand_tilde(const std::filesystem::path& path, const std::string& home);

// Every session file (a regular "*.jsonl") under `root`, depth first, handed to `visit` as it is
// listed; the first error of a folder or of `visit` ends the walk.
Result<void> walk_session_files(
    const SessionRoot& root, const std::atomic<bool>& cancelled,
    const std::function<Result<void>(const std::filesystem::path&)>& visit);

// One pass's import of every root, in order; the first error of a folder or a file ends it and is
// returned.
Result<void> import_roots(sqlite::Database& db, const std::vector<SessionRoot>& roots,
                          std::string_view cutoff, const std::atomic<bool>& cancelled);

class UsageReader {
public:
    // `send` delivers a message and returns false once nobody listens any more; it may wait.
    using Send = std::function<bool(UsageUpdate)>;

    // Starts the thread; "Could not start usage reader" when it cannot. Without `watcher` every
    // run ends in "Cannot watch the harnesses' session files" and waits for a wake-up.
    static Result<std::unique_ptr<UsageReader>> start(std::filesystem::path store,
                                                      std::shared_ptr<watch::Watcher> watcher,
                                                      Send send);
    ~UsageReader();
    UsageReader(const UsageReader&) = delete;
    UsageReader& operator=(const UsageReader&) = delete;

    // Asks for another pass (wake-ups coalesce).
    void wake();
    // Sets the cancellation flag, wakes the thread and waits for it.
    void stop();
    // Whether a thread serves the reader now; for tests.
    bool thread_running() const;

private:
    UsageReader() = default;
    struct Watcher;
    // What the serving thread does next: start a run (first, and after a failed one), or look for
    // what arrived between passes.
    enum class Stage { Start, Between };
    enum class Next { Pass, Idle };

    // Starts a thread unless one serves or the reader stopped; false when the system refuses one
    // (what is pending stays, and the next wake-up tries again).
    bool ensure_serving();
    // The thread's body.
    void serve();
    // A run's roots and watches; "Cannot watch the harnesses' session files" without a watcher.
    Result<void> begin_run();
    // One pass of the run; false when nobody listens any more.
    Result<bool> pass();
    // Ends the run with `error` and tells the listener; false when nobody listens any more.
    bool fail(const Error& error);
    // Takes what arrived without waiting: a wake-up or a change under the roots asks for a pass;
    // a change elsewhere only updates the watches.
    Next look();
    // Clears `running_` unless something arrived meanwhile: true when the thread is to end.
    bool retire();
    // Takes every wake-up that arrived, without waiting.
    void drain_wakes();
    // Lets `length` pass unless the reader is stopped first.
    void pause(std::chrono::milliseconds length);

    std::filesystem::path store_;
    std::shared_ptr<watch::Watcher> watcher_;
    Send send_;
    std::atomic<bool> cancelled_{false};
    int wake_fd_{-1};
    // Used by the serving thread only; one thread at a time, each started after the last ended.
    Stage stage_{Stage::Start};
    std::unique_ptr<Watcher> run_;  // none before the first run and after a failed one
    // Under `mutex_`: whether a thread serves, and the last thread started (joined by the next).
    mutable std::mutex mutex_;
    bool running_{false};
    std::thread thread_;
};

}  // namespace zephrin::agent::usage_history
