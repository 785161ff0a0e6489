#pragma once

// The orderly quit: whatever starts it (SIGTERM, closing the window, the framework's own quit),
// `quit_app` runs once on the main thread, in this order: save the session, close the modal and
// cancel the root view's tasks, hand the last session snapshot to its writer together with the
// awake-clock checkpoint, then flush and close the session writer, the recent-folders thread and
// the settings writer on "zephrin-cleanup" threads, release the panes, and fold the conversation
// store's log back into its database on such a thread. Every caller gets the
// same shutdown future, which finishes when the writers have stored everything (no time limit)
// and the process and watcher cleanups have ended or two seconds have passed since the quit began.

#include <chrono>
#include <functional>
#include <memory>

#include "common/cleanup.h"

namespace gui {
class App;
}

namespace zephrin::app_state {
class Store;
}

namespace zephrin::agent {
class AgentStores;
}

namespace zephrin::startup {

inline constexpr std::chrono::seconds kProcessCleanupLimit{2};

// What the quit closes beside the globals it finds itself (settings, recent folders).
struct QuitSteps {
    // Ends a pending inline edit and saves the session, window geometry included.
    std::function<void()> save_session;
    // Cancels the root view's tasks and empties its modal slot.
    std::function<void()> close_modal_and_tasks;
    // The session store opened at launch, if any.
    app_state::Store* session_store{nullptr};
    // Releases every tab's pane group (their close hooks add process and watcher cleanups).
    std::function<void()> release_pane_groups;
    // The agent layer's stores, whose conversation log a long session grew.
    std::shared_ptr<agent::AgentStores> agent_stores;
};

// Runs the quit once and returns the shutdown future; later calls only return that future. Main
// thread, before the framework refuses new tasks.
common::ShutdownFuture quit_app(gui::App& app, const QuitSteps& steps);

// True once quit_app ran.
bool shutdown_started(const gui::App& app);

}  // namespace zephrin::startup
