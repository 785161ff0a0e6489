/*
 * Moves slow releases off the calling thread and lets a quit wait for them. start_cleanup hands a
 * release to a thread and returns the Completion that is marked when it ends; finish_shutdown
 * turns such completions into channel messages, awaits the writers, then the processes, and last
 * finishes the ShutdownFuture others wait on. Completion crosses threads and is guarded by its
 * mutex, while the ShutdownFuture state has no lock and must stay on the main thread.
 */
#include "common/cleanup.h"

#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "base/panic.h"
#include "common/texts.h"
#include "gui/app/app.h"
#include "gui/executor/channel.h"

namespace zephrin::common {
namespace {

constexpr const char* kTarget = "zephrin::app";

// Completes its signal however the release ends: normally, by an exception, or by unwinding.
struct CompleteOnExit {
    std::shared_ptr<Completion> done;
    ~CompleteOnExit() { done->complete(); }
};

}  // namespace

void Completion::complete() {
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard lock(mutex_);
        if (done_)
            return;
        done_ = true;
        waiters.swap(waiters_);
    }
    // The callbacks run after the lock is dropped, so one that calls back into this completion
    // does not deadlock on the mutex.
    for (auto& f : waiters)
        f();
}

bool Completion::is_done() const {
    std::lock_guard lock(mutex_);
    return done_;
}

void Completion::when_done(std::function<void()> f) {
    {
        std::lock_guard lock(mutex_);
        // Testing the flag and queueing happen under one lock, so complete() cannot slip between
        // them and leave `f` uncalled.
        if (!done_) {
            waiters_.push_back(std::move(f));
            return;
        }
    }
    f();
}

ThreadStarter detached_thread_starter() {
    return [](std::function<void()> body) -> Result<void> {
        try {
            // std::thread reports a failed start by throwing; the caller gets that as an Error so
            // it can fall back.
            std::thread(std::move(body)).detach();
        } catch (const std::system_error& e) {
            return Error(e.what());
        }
        return ok();
    };
}

struct ShutdownFuture::State {
    bool finished{false};
    std::vector<gui::Sender<int>> waiters;
};

ShutdownFuture::ShutdownFuture() : state_(std::make_shared<State>()) {}

bool ShutdownFuture::is_finished() const {
    return state_->finished;
}

namespace {

// A free coroutine over the shared state: a task must not refer to the future it came from.
gui::Task<void> wait_on(std::shared_ptr<ShutdownFuture::State> state) {
    if (state->finished)
        co_return;
    auto [tx, rx] = gui::unbounded_channel<int>();
    // Nothing suspends between the test of `finished` and this line, so a finish() on the same
    // thread cannot be missed.
    state->waiters.push_back(std::move(tx));
    (void)co_await rx.recv();
}

}  // namespace

gui::Task<void> ShutdownFuture::wait() const {
    return wait_on(state_);
}

void ShutdownFuture::finish() const {
    // Set before the wake-ups, so a wait begun from now on returns at once. Emptying the list
    // means a second finish() wakes nobody twice.
    state_->finished = true;
    auto waiters = std::move(state_->waiters);
    state_->waiters.clear();
    for (auto& w : waiters)
        (void)w.try_send(1);
}

void CleanupRegistry::prune_process_cleanups() {
    std::erase_if(process_cleanups, [](const auto& c) { return c->is_done(); });
}

void CleanupRegistry::add_process_cleanup(std::shared_ptr<Completion> done) {
    prune_process_cleanups();
    process_cleanups.push_back(std::move(done));
}

std::shared_ptr<Completion> start_cleanup(CleanupRegistry& registry,
                                          std::function<void()> release) {
    auto done = Completion::make();
    // Shared so that the body can still be run here when the thread never started.
    auto work = std::make_shared<std::function<void()>>(std::move(release));
    auto started = registry.start_thread([done, work] {
        set_current_thread_name("zephrin-cleanup");
        // Declared before the release runs, so it is destroyed last: waiters hear of the end only
        // after `*work = nullptr` has also freed what the release captured.
        CompleteOnExit guard{done};
        try {
            (*work)();
        } catch (const std::exception& e) {
            log::error(kTarget, "cleanup failed: {}", e.what());
        }
        *work = nullptr;
    });
    if (!started.ok()) {
        log::error(kTarget, "{}: {}", text::kNoCleanupThread, started.error().to_string());
        // Empty if the body did run despite the reported failure, which keeps the release from
        // running twice.
        if (*work)
            (*work)();
        *work = nullptr;
        done->complete();
    }
    return done;
}

gui::Task<void> finish_shutdown(gui::App& app, std::vector<std::shared_ptr<Completion>> writers,
                                std::vector<std::shared_ptr<Completion>> processes,
                                gui::TimePoint deadline, ShutdownFuture done) {
    // Each completion sends one value; a thread that dies without completing closes nothing, so
    // the counts below are what ends the waits.
    auto wait_for = [](std::vector<std::shared_ptr<Completion>>& list) {
        auto [tx, rx] = gui::unbounded_channel<int>();
        for (auto& c : list)
            c->when_done([tx] { (void)tx.try_send(1); });
        return std::move(rx);
    };
    {
        auto rx = wait_for(writers);
        // Counts down one message per writer, in whatever order they finish; an empty list skips
        // the wait.
        for (size_t left = writers.size(); left > 0; --left)
            (void)co_await rx.recv();
    }
    {
        auto rx = wait_for(processes);
        size_t left = processes.size();
        while (left > 0) {
            // Recomputed each round, so the limit covers the whole list: with two seconds left and
            // a first completion after 1.5, the second gets 0.5. Time spent on writers counts too,
            // hence the clamp to zero.
            auto wait = deadline - app.now();
            if (wait < gui::Duration::zero())
                wait = gui::Duration::zero();
            auto received = co_await rx.recv_or_timeout(wait);
            if (received.timed_out) {
                std::fprintf(stderr, "%s\n", text::kCleanupExceededTwoSeconds);
                std::fflush(stderr);
                break;
            }
            if (!received.value)
                break;
            --left;
        }
    }
    done.finish();
}

}  // namespace zephrin::common
