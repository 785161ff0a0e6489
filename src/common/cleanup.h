#pragma once

// Slow releases (a writer's last store, a terminal's child, a watcher) run on short-lived detached
// threads named "zephrin-cleanup"; the main thread keeps only a completion signal per release.
// `CleanupRegistry`, an application global touched only on the main thread, collects the signals
// so that quitting can wait for them: writers without a limit, processes and watchers for at most
// two seconds from the start of the quit.
//
// A thread that cannot be started must not cost the data it was meant to store: the failure is
// logged and the release runs on the calling thread instead.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/result.h"
#include "gui/executor/task.h"

namespace gui {
class App;
}

namespace zephrin::common {

// A one-shot "this release has finished", shared between a cleanup thread and its waiters.
class Completion {
public:
    static std::shared_ptr<Completion> make() { return std::make_shared<Completion>(); }

    // Any thread; only the first call counts.
    void complete();
    bool is_done() const;
    // Calls `f` once the completion is done: at once (on this thread) when it already is,
    // otherwise on the completing thread.
    void when_done(std::function<void()> f);

private:
    mutable std::mutex mutex_;
    bool done_{false};
    std::vector<std::function<void()>> waiters_;
};

// Runs `body` on a new detached thread, or says why it could not start one.
using ThreadStarter = std::function<Result<void>(std::function<void()> body)>;
ThreadStarter detached_thread_starter();

// The shared end of a quit: finished once every writer cleanup and (within the time limit) every
// process and watcher cleanup has finished. Copies share one state.
class ShutdownFuture {
public:
    ShutdownFuture();
    bool is_finished() const;
    // Finishes at once when the shutdown is already finished.
    gui::Task<void> wait() const;
    // Marks it finished and wakes every waiter. Main thread.
    void finish() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

struct CleanupRegistry {
    std::optional<ShutdownFuture> shutdown;
    std::vector<std::shared_ptr<Completion>> process_cleanups;
    std::vector<std::shared_ptr<Completion>> writer_cleanups;
    ThreadStarter start_thread = detached_thread_starter();

    // Drops the process and watcher cleanups that have finished, keeping the others in order.
    void prune_process_cleanups();
    // Prunes first, then keeps `done`.
    void add_process_cleanup(std::shared_ptr<Completion> done);
};

// Runs `release` on a "zephrin-cleanup" thread started through `registry.start_thread` and returns
// its completion, which also completes when `release` throws. When no thread can start, logs
// "could not start cleanup thread" with the cause, runs `release` here and returns a finished one.
std::shared_ptr<Completion> start_cleanup(CleanupRegistry& registry, std::function<void()> release);

// The wait of a quit over the lists taken from the registry: every writer cleanup without a
// limit, then the process and watcher cleanups until `deadline` on the app's clock; past it, says
// so on standard error and finishes anyway.
gui::Task<void> finish_shutdown(gui::App& app, std::vector<std::shared_ptr<Completion>> writers,
                                std::vector<std::shared_ptr<Completion>> processes,
                                gui::TimePoint deadline, ShutdownFuture done);

}  // namespace zephrin::common
