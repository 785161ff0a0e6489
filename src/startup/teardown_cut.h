#pragma once

// The end of a quit. Once the stores are written, what is left to tear down (the framework's
// background workers, the agent layer) may be held by a blocking job, such as an adapter install
// waiting on its child or on another install; the quit must not wait for it. Armed when the
// shutdown finishes, the cut gives the teardown two seconds; if it has not finished by then, the
// last session snapshot still reaches the disk and the process ends with status 0.

#include <functional>
#include <memory>
#include <mutex>

#include "common/cleanup.h"

namespace zephrin::startup {

class TeardownCut {
public:
    // `wait` returns when the teardown's time is up; `end` ends the process and does not return
    // (tests pass ones that do).
    TeardownCut(std::function<void()> wait, std::function<void()> end);
    // Two seconds of real time, then `std::_Exit(0)`.
    TeardownCut();

    // Starts the timer, once; `last_save` runs before the process ends early. A thread that
    // cannot start leaves the teardown uncut.
    void arm(std::function<void()> last_save,
             const common::ThreadStarter& start_thread = common::detached_thread_starter());
    // The teardown went through: an armed cut does nothing. Waits while a cut under way saves.
    void finished();
    bool armed() const;

private:
    struct State {
        std::mutex mutex;
        bool armed{false};
        bool finished{false};
    };
    std::function<void()> wait_;
    std::function<void()> end_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace zephrin::startup
