/*
 * Gives the teardown a limited time on a separate thread and ends the process if finished has not
 * been called by then. The mutex in the shared state decides the race: whichever side locks first
 * wins, and the other sees the outcome.
 */
#include "startup/teardown_cut.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/log.h"
#include "startup/texts.h"

namespace zephrin::startup {

TeardownCut::TeardownCut(std::function<void()> wait, std::function<void()> end)
    : wait_(std::move(wait)), end_(std::move(end)) {}

TeardownCut::TeardownCut()
    : TeardownCut([] { std::this_thread::sleep_for(std::chrono::seconds(2)); },
                  [] {
                      // _Exit runs no destructors or exit handlers and need not flush stdio, so
                      // buffered output is written first.
                      std::fflush(nullptr);
                      std::_Exit(0);
                  }) {}

void TeardownCut::arm(std::function<void()> last_save, const common::ThreadStarter& start_thread) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->armed || state_->finished)
            return;
        // Stays set even if the thread cannot start, so a later call does not try again.
        state_->armed = true;
    }
    // The body holds its own copies and a share of the state, so it may outlive this object.
    auto started =
        start_thread([state = state_, wait = wait_, end = end_, last_save = std::move(last_save)] {
            wait();
            // Held to the end: the main thread's own teardown waits rather than race the last save.
            std::lock_guard lock(state->mutex);
            if (state->finished)
                return;
            if (last_save)
                last_save();
            std::fprintf(stderr, "%s\n", common::text::kCleanupExceededTwoSeconds);
            end();
        });
    if (!started.ok())
        log::warn("zephrin::app", "{}: {}", common::text::kNoCleanupThread,
                  started.error().to_string());
}

void TeardownCut::finished() {
    std::lock_guard lock(state_->mutex);
    state_->finished = true;
}

bool TeardownCut::armed() const {
    std::lock_guard lock(state_->mutex);
    return state_->armed;
}

}  // namespace zephrin::startup
