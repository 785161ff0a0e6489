#pragma once

// The asynchronous runtime of the agent layer: one Asio I/O context served by two worker threads
// named "zephrin-async", and a pool of threads for blocking work (launch commands, file look-ups)
// that starts them as that work arrives.
// The agent context owns it and creates it on first use; destroying it stops the workers, and
// tasks spawned while it shuts down are dropped.

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/system_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "agent/runtime/runtime_cell.h"
#include "base/result.h"

namespace zephrin::agent {

// Threads for blocking work. A thread starts when a job finds every started thread busy, up to
// `max_threads`; a session whose agents never block keeps none (and no stacks). With an idle end,
// a thread that found no job for that long ends, and a later job starts one again; without one,
// threads stay.
class BlockingPool {
public:
    explicit BlockingPool(std::size_t max_threads,
                          std::optional<std::chrono::milliseconds> idle_end = std::nullopt);
    // Stops, then waits for the jobs that are running.
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    template <typename F>
    void post(F job) {
        if (!reserve_thread()) {
            // No thread runs and none could be started: the caller does the work rather than
            // leaving it queued forever.
            job();
            return;
        }
        asio::post(io_, [this, job = std::move(job)]() mutable {
            job();
            job_finished();
        });
    }
    // Jobs not yet started never run; running ones finish. Does not wait.
    void stop();
    // The threads running now (started and not ended for idleness).
    std::size_t thread_count() const;

private:
    // Counts a job in and starts a thread when every started one has a job; false when there is
    // no thread to run it.
    bool reserve_thread();
    void job_finished();
    void run_thread(std::size_t index);

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    const std::size_t max_threads_;
    const std::optional<std::chrono::milliseconds> idle_end_;
    mutable std::mutex mutex_;
    std::size_t jobs_{0};  // posted and not finished
    std::size_t next_index_{0};
    bool closing_{false};  // set by the destructor: from then no thread ends by itself
    std::map<std::size_t, std::thread> threads_;  // running, by start order
    std::vector<std::thread> ended_;              // ended for idleness, not yet joined
};

class AgentRuntime {
public:
    // Starts `workers` threads named `worker_name` running the I/O context. `start_thread` makes
    // one thread; tests replace it to simulate a refusal by the operating system.
    using ThreadStarter = std::function<Result<std::thread>(std::function<void()>)>;
    static Result<std::unique_ptr<AgentRuntime>> create(int workers,
                                                        const ThreadStarter& start_thread);
    ~AgentRuntime();

    asio::io_context& io() { return io_; }
    // A fresh strand: every task runs on its own strand so its waits and wake-ups never race.
    asio::any_io_executor new_strand() { return asio::make_strand(io_); }
    BlockingPool& blocking_pool() { return blocking_; }
    std::size_t worker_count() const { return workers_.size(); }
    // At process exit: stops the workers before static objects they may touch are destroyed.
    void stop_for_exit();

    // Spawns a detached task on a strand of its own; counted until it ends, so the owner can
    // let every task finish before the runtime goes.
    template <typename Awaitable>
    void spawn(Awaitable&& task) {
        if (stopping_.load())
            return;
        {
            std::lock_guard lock(tasks_mutex_);
            ++tasks_;
        }
        asio::co_spawn(new_strand(), std::forward<Awaitable>(task),
                       [this](std::exception_ptr) { task_ended(); });
    }
    bool stopping() const { return stopping_.load(); }
    // Waits up to `bound` until every spawned task has ended; true when they all did.
    bool drain(std::chrono::milliseconds bound);

    // Runs `fn` on the blocking pool and resumes the caller with its result. A caller that is
    // cancelled meanwhile (a chat closed while it waits) resumes at once and unwinds with
    // `operation_aborted`; `fn` still runs to its end on the pool, and its result is dropped.
    template <typename F>
    auto run_blocking(F fn) -> asio::awaitable<decltype(fn())> {
        using R = decltype(fn());
        struct Shared {
            std::mutex mutex;
            std::optional<R> value;
            // Set by whichever completes the wait first: the job or a cancel.
            std::atomic<bool> done{false};
        };
        // Boxed so that no coroutine parameter is moved into a lambda capture.
        auto job = std::make_shared<F>(std::move(fn));
        auto shared = std::make_shared<Shared>();
        auto executor = co_await asio::this_coro::executor;
        // A named initiation: g++ 12 destroys lambda temporaries of a co_await expression twice.
        auto initiation = [this, job, shared, executor](auto handler) {
            auto h = std::make_shared<decltype(handler)>(std::move(handler));
            auto slot = std::make_shared<asio::cancellation_slot>(
                asio::get_associated_cancellation_slot(*h));
            auto resume = [h, slot] {
                if (slot->is_connected())
                    slot->clear();
                std::move (*h)();
            };
            if (slot->is_connected()) {
                slot->assign([shared, executor, resume](asio::cancellation_type) {
                    if (!shared->done.exchange(true))
                        asio::post(executor, resume);
                });
            }
            blocking_.post([job, shared, executor, resume] {
                R result = (*job)();
                {
                    std::lock_guard lock(shared->mutex);
                    shared->value.emplace(std::move(result));
                }
                if (!shared->done.exchange(true))
                    asio::post(executor, resume);
            });
        };
        co_await asio::async_initiate<const decltype(asio::use_awaitable)&, void()>(
            initiation, asio::use_awaitable);
        std::optional<R> out;
        {
            std::lock_guard lock(shared->mutex);
            out = std::move(shared->value);
        }
        if (!out)
            throw asio::system_error(asio::error::operation_aborted);
        co_return std::move(*out);
    }

    // For tests and the few synchronous callers: runs a task on the runtime and blocks the calling
    // thread (never a worker) until it finishes.
    template <typename T>
    T block_on(asio::awaitable<T> task) {
        auto wrapped = [](asio::awaitable<T> t) -> asio::awaitable<std::optional<T>> {
            co_return co_await std::move(t);
        };
        return *asio::co_spawn(new_strand(), wrapped(std::move(task)), asio::use_future).get();
    }

private:
    // A blocking thread idle this long ends; launch commands and look-ups come in bursts.
    static constexpr std::chrono::milliseconds kBlockingIdleEnd{5000};
    AgentRuntime() : blocking_(4, kBlockingIdleEnd) {}
    void task_ended();

    std::mutex tasks_mutex_;
    std::condition_variable tasks_done_;
    std::size_t tasks_ = 0;
    std::atomic<bool> stopping_{false};
    asio::io_context io_{2};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    BlockingPool blocking_;
    std::vector<std::thread> workers_;
};

// The runtime of an agent context: two workers named "zephrin-async".
Result<std::unique_ptr<AgentRuntime>> build_agent_runtime();

}  // namespace zephrin::agent
