#pragma once

// PersistWriter: a keep-latest background writer. Whoever changes some state hands the newest
// value to the writer and moves on; the writer's own named thread writes whatever is newest when it
// gets to it, so a burst of changes costs one write and the submitting (main) thread never waits
// for the disk. The session and the settings each have one.
//
// The thread runs only while there is work: the first submission starts it, and once nothing has
// been pending for the idle span it ends; the next submission starts it again. Most of a run has
// nothing to save, and a parked thread would keep its stack and allocator state for nothing. One
// thread at a time runs the writer loop, and a thread ends only with nothing pending and no write
// under way, so writes stay in submission order across restarts.
//
// Under one lock and one condition variable (woken for every change, in both directions):
//   pending     the newest value not yet taken by the thread, with its revision
//   submitted   revision of the newest submitted value
//   written     revision of the newest value whose write finished, successfully or not
//   closed      set once; the thread writes what is pending and ends
//   running     a thread runs the writer loop; cleared by that thread as it ends
//   last_failure the cause of the most recent write's failure, none after a success
// The write action runs outside the lock.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/panic.h"
#include "base/result.h"
#include "persist/channel.h"

namespace zephrin::persist {

template <typename T>
class PersistWriter {
public:
    // The write action; it owns the write target (a connection, a path) and runs on the thread
    // that runs the writer loop only, one write at a time.
    using WriteFn = std::function<Result<void>(T& value)>;
    // How many unread failure texts the writer's own channel keeps.
    static constexpr size_t kFailuresKept = 1;
    // How long the thread waits with nothing pending before it ends. Long enough that a burst of
    // edits keeps one thread, short against a run that sits idle for minutes.
    static constexpr std::chrono::milliseconds kIdleEnd{5000};

    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<std::pair<uint64_t, T>> pending;
        uint64_t submitted{0};
        uint64_t written{0};
        bool closed{false};
        bool running{false};
        std::chrono::milliseconds idle_end{kIdleEnd};
        std::optional<std::string> last_failure;
        // Fixed at spawn; the write action and the sender are used by the loop's thread only.
        std::string label;
        std::string thread_name;
        WriteFn write;
        Sender<std::string> failures;
    };

    // A writer whose thread `thread_name` starts with the first submission. Failures are sent as
    // "<label>: <cause>" on `failures`, whose receiving end the handle keeps.
    static Result<PersistWriter> spawn(std::string label, std::string thread_name, WriteFn write,
                                       Sender<std::string> failure_sender,
                                       Receiver<std::string> failure_receiver) {
        auto shared = std::make_shared<Shared>();
        shared->label = label;
        shared->thread_name = std::move(thread_name);
        shared->write = std::move(write);
        shared->failures = std::move(failure_sender);
        PersistWriter handle;
        handle.label_ = std::move(label);
        handle.failures_ = std::move(failure_receiver);
        handle.shared_ = std::move(shared);
        return handle;
    }

    // The same with a fresh failure channel that holds one text: a writer whose every save fails
    // (a full disk, a lost folder) fails again after each change, and while nobody reads the
    // channel that would be a queue without end. Until the waiting text is taken, later ones are
    // dropped; the user needs the first, and the flush still reports the last on standard error.
    static Result<PersistWriter> spawn(std::string label, std::string thread_name, WriteFn write) {
        auto [tx, rx] = channel<std::string>(kFailuresKept);
        return spawn(std::move(label), std::move(thread_name), std::move(write), std::move(tx),
                     std::move(rx));
    }

    PersistWriter() = default;
    PersistWriter(PersistWriter&&) noexcept = default;
    PersistWriter& operator=(PersistWriter&& other) noexcept {
        if (this != &other) {
            close();
            label_ = std::move(other.label_);
            failures_ = std::move(other.failures_);
            shared_ = std::move(other.shared_);
            thread_ = std::move(other.thread_);
        }
        return *this;
    }
    // Dropping a handle that still holds its writer closes it (pending value written first).
    ~PersistWriter() { close(); }

    // Hands the value to the writer; a value still pending is replaced unwritten. Dropped when the
    // writer is closed. Never waits for disk work; starts the thread when none runs.
    void submit(T value) {
        if (!shared_)
            return;
        bool start = false;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->submitted += 1;
            shared_->pending.emplace(shared_->submitted, std::move(value));
            start = !shared_->running;
            shared_->running = true;
        }
        if (start)
            start_thread();
        else
            shared_->changed.notify_all();
    }

    // Stops the thread after it has written any pending value and waits for it to end.
    void close() {
        if (auto shared = std::move(shared_)) {
            shared_.reset();
            {
                std::lock_guard lock(shared->mutex);
                shared->closed = true;
            }
            shared->changed.notify_all();
            if (thread_.joinable())
                thread_.join();
            // Only when no thread could be started is a value still pending: it is written here.
            run(*shared);
        }
        if (thread_.joinable())
            thread_.join();
        failures_ = Receiver<std::string>();
    }

    // Waits until the newest submitted value has been written, reports a failure of that last
    // write on standard error, then closes. No time limit: the quit sequence bounds it from
    // outside by running it on a cleanup thread.
    void flush_and_close() {
        std::shared_ptr<Shared> shared = shared_;
        close();  // writes what is pending before the thread ends
        if (!shared)
            return;
        std::optional<std::string> cause;
        {
            std::lock_guard lock(shared->mutex);
            cause = shared->last_failure;
        }
        if (cause)
            std::fprintf(stderr, "%s: %s\n", label_.c_str(), cause->c_str());
    }

    bool is_open() const { return shared_ != nullptr; }
    const std::string& label() const { return label_; }
    // A clone of the failure receiver; clones take from the same queue.
    Receiver<std::string> failures() const { return failures_; }

    // How long the thread stays with nothing pending; for tests.
    void set_idle_end(std::chrono::milliseconds idle) {
        if (!shared_)
            return;
        std::lock_guard lock(shared_->mutex);
        shared_->idle_end = idle;
    }
    // Whether a thread runs the writer loop now; for tests and diagnostics.
    bool thread_running() const {
        return read([](const Shared& s) -> uint64_t { return s.running; }) != 0;
    }

    // Counters, for tests and diagnostics.
    uint64_t submitted() const {
        return read([](const Shared& s) { return s.submitted; });
    }
    uint64_t written() const {
        return read([](const Shared& s) { return s.written; });
    }

private:
    template <typename F>
    uint64_t read(F f) const {
        if (!shared_)
            return 0;
        std::lock_guard lock(shared_->mutex);
        return f(*shared_);
    }

    // Starts the loop's thread; `running` is already set. A thread that ended for idleness has
    // cleared `running` and is past its last touch of the shared state, so joining it is brief.
    // When the system refuses a thread the value stays pending: the next submission tries again,
    // and closing writes it on the closing thread.
    void start_thread() {
        if (thread_.joinable())
            thread_.join();
        try {
            thread_ = std::thread([shared = shared_] {
                set_current_thread_name(shared->thread_name);
                run(*shared);
            });
        } catch (const std::system_error& e) {
            {
                std::lock_guard lock(shared_->mutex);
                shared_->running = false;
            }
            shared_->failures.send(shared_->label + ": " + e.what());
        }
    }

    // The writer loop: writes the newest pending value until closed with nothing pending, or
    // until nothing has been pending for the idle span.
    static void run(Shared& shared) {
        for (;;) {
            std::optional<std::pair<uint64_t, T>> job;
            {
                std::unique_lock lock(shared.mutex);
                shared.changed.wait_for(lock, shared.idle_end,
                                        [&] { return shared.pending || shared.closed; });
                if (!shared.pending) {
                    // Closed or idle, nothing left to write.
                    shared.running = false;
                    return;
                }
                job = std::move(shared.pending);
                shared.pending.reset();
            }
            std::optional<std::string> cause;
            Result<void> result = ok();
            try {
                result = shared.write(job->second);
            } catch (const std::exception& e) {
                result = Error(e.what());
            }
            if (!result.ok()) {
                cause = result.error().to_string();
                shared.failures.send(shared.label + ": " + *cause);
            }
            {
                std::lock_guard lock(shared.mutex);
                shared.written = job->first;
                shared.last_failure = std::move(cause);
            }
            shared.changed.notify_all();
        }
    }

    std::string label_;
    Receiver<std::string> failures_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// Runs the writer's flush and close on a detached thread "zephrin-cleanup" (the quit sequence
// bounds its wait from outside); the returned signal completes when the writer is closed.
template <typename T>
std::shared_future<void> spawn_flush_and_close(PersistWriter<T> writer) {
    auto done = std::make_shared<std::promise<void>>();
    std::shared_future<void> signal = done->get_future().share();
    std::thread([writer = std::move(writer), done]() mutable {
        set_current_thread_name("zephrin-cleanup");
        writer.flush_and_close();
        done->set_value();
    }).detach();
    return signal;
}

}  // namespace zephrin::persist
