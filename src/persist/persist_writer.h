#pragma once

// PersistWriter: a keep-latest background writer. Whoever changes some state hands the newest
// value to the writer and moves on; the writer's own named thread writes whatever is newest when it
// gets to it, so a burst of changes costs one write and the submitting (main) thread never waits
// for the disk. The session and the settings each have one.
//
// Under one lock and one condition variable (woken for every change, in both directions):
//   pending     the newest value not yet taken by the thread, with its revision
//   submitted   revision of the newest submitted value
//   written     revision of the newest value whose write finished, successfully or not
//   closed      set once; the thread writes what is pending and ends
//   last_failure the cause of the most recent write's failure, none after a success
// The write action runs outside the lock.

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
    // The write action; it owns the write target (a connection, a path) and runs on the writer's
    // thread only.
    using WriteFn = std::function<Result<void>(T& value)>;
    // How many unread failure texts the writer's own channel keeps.
    static constexpr size_t kFailuresKept = 1;

    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<std::pair<uint64_t, T>> pending;
        uint64_t submitted{0};
        uint64_t written{0};
        bool closed{false};
        std::optional<std::string> last_failure;
    };

    // Starts the thread `thread_name` running the writer loop. Failures are sent as
    // "<label>: <cause>" on `failures`, whose receiving end the handle keeps. On a thread-start
    // error no writer exists and `write` (with its target) is released.
    static Result<PersistWriter> spawn(std::string label, std::string thread_name, WriteFn write,
                                       Sender<std::string> failure_sender,
                                       Receiver<std::string> failure_receiver) {
        auto shared = std::make_shared<Shared>();
        PersistWriter handle;
        handle.label_ = label;
        handle.failures_ = std::move(failure_receiver);
        try {
            handle.thread_ = std::thread([shared, label = std::move(label),
                                          name = std::move(thread_name), write = std::move(write),
                                          failures = std::move(failure_sender)]() mutable {
                set_current_thread_name(name);
                run(*shared, label, write, failures);
            });
        } catch (const std::system_error& e) {
            return Error(e.what());
        }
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
    // writer is closed. Never waits for disk work.
    void submit(T value) {
        if (!shared_)
            return;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->submitted += 1;
            shared_->pending.emplace(shared_->submitted, std::move(value));
        }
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
        }
        if (thread_.joinable())
            thread_.join();
        failures_ = Receiver<std::string>();
    }

    // Waits until the newest submitted value has been written, reports a failure of that last
    // write on standard error, then closes. No time limit: the quit sequence bounds it from
    // outside by running it on a cleanup thread.
    void flush_and_close() {
        if (shared_) {
            std::unique_lock lock(shared_->mutex);
            shared_->changed.wait(lock, [&] { return shared_->written >= shared_->submitted; });
            if (shared_->last_failure) {
                std::string cause = *shared_->last_failure;
                lock.unlock();
                std::fprintf(stderr, "%s: %s\n", label_.c_str(), cause.c_str());
            }
        }
        close();
    }

    bool is_open() const { return shared_ != nullptr; }
    const std::string& label() const { return label_; }
    // A clone of the failure receiver; clones take from the same queue.
    Receiver<std::string> failures() const { return failures_; }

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

    static void run(Shared& shared, const std::string& label, WriteFn& write,
                    Sender<std::string>& failures) {
        for (;;) {
            std::optional<std::pair<uint64_t, T>> job;
            {
                std::unique_lock lock(shared.mutex);
                shared.changed.wait(lock, [&] { return shared.pending || shared.closed; });
                if (!shared.pending)
                    return;  // closed, nothing left to write
                job = std::move(shared.pending);
                shared.pending.reset();
            }
            std::optional<std::string> cause;
            Result<void> result = ok();
            try {
                result = write(job->second);
            } catch (const std::exception& e) {
                result = Error(e.what());
            }
            if (!result.ok()) {
                cause = result.error().to_string();
                failures.send(label + ": " + *cause);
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
