#include "agent/runtime/runtime.h"

#include <latch>

#include "base/panic.h"

namespace zephrin::agent {

BlockingPool::BlockingPool(std::size_t max_threads,
                           std::optional<std::chrono::milliseconds> idle_end)
    : work_(asio::make_work_guard(io_)), max_threads_(max_threads), idle_end_(idle_end) {}

BlockingPool::~BlockingPool() {
    stop();
    std::map<std::size_t, std::thread> running;
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        running = std::move(threads_);
        ended = std::move(ended_);
    }
    for (auto& [index, t] : running)
        t.join();
    for (std::thread& t : ended)
        t.join();
}

void BlockingPool::stop() {
    io_.stop();
}

std::size_t BlockingPool::thread_count() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

bool BlockingPool::reserve_thread() {
    std::vector<std::thread> ended;
    bool reserved = true;
    {
        std::lock_guard lock(mutex_);
        ++jobs_;
        if (jobs_ <= threads_.size() || threads_.size() >= max_threads_)
            return true;
        try {
            const std::size_t index = next_index_++;
            threads_.emplace(index, std::thread([this, index] { run_thread(index); }));
            // Threads that ended are past their last touch of the pool: joining them is brief.
            ended = std::move(ended_);
            ended_.clear();
        } catch (const std::system_error&) {
            if (threads_.empty()) {
                --jobs_;
                reserved = false;
            }
        }
    }
    for (std::thread& t : ended)
        t.join();
    return reserved;
}

void BlockingPool::run_thread(std::size_t index) {
    // Named, or it would carry the name of whichever thread happened to start it.
    set_current_thread_name("zephrin-block");
    if (!idle_end_) {
        io_.run();
        return;
    }
    for (;;) {
        const std::size_t ran = io_.run_one_for(*idle_end_);
        if (io_.stopped())
            return;
        if (ran != 0)
            continue;
        std::lock_guard lock(mutex_);
        // Ends only while the others are enough for every job counted in, so a queued job
        // always has a thread to come to.
        if (closing_ || jobs_ >= threads_.size())
            continue;
        auto self = threads_.find(index);
        ended_.push_back(std::move(self->second));
        threads_.erase(self);
        return;
    }
}

void BlockingPool::job_finished() {
    std::lock_guard lock(mutex_);
    --jobs_;
}

Result<std::unique_ptr<AgentRuntime>> AgentRuntime::create(int workers,
                                                           const ThreadStarter& start_thread) {
    std::unique_ptr<AgentRuntime> rt(new AgentRuntime());
    rt->work_.emplace(asio::make_work_guard(rt->io_));
    for (int i = 0; i < workers; ++i) {
        AgentRuntime* self = rt.get();
        Result<std::thread> started = start_thread([self] { self->io_.run(); });
        if (!started.ok()) {
            // The runtime is dropped: stop the threads that did start before reporting.
            return std::move(started).error().context("Cannot start the agent runtime");
        }
        rt->workers_.push_back(std::move(started).value());
    }
    return rt;
}

AgentRuntime::~AgentRuntime() {
    stopping_.store(true);
    work_.reset();
    io_.stop();
    for (std::thread& t : workers_) {
        if (t.joinable())
            t.join();
    }
}

void AgentRuntime::task_ended() {
    std::lock_guard lock(tasks_mutex_);
    if (--tasks_ == 0)
        tasks_done_.notify_all();
}

bool AgentRuntime::drain(std::chrono::milliseconds bound) {
    std::unique_lock lock(tasks_mutex_);
    return tasks_done_.wait_for(lock, bound, [this] { return tasks_ == 0; });
}

void AgentRuntime::stop_for_exit() {
    stopping_.store(true);
    work_.reset();
    io_.stop();
    for (std::thread& t : workers_) {
        if (t.joinable() && t.get_id() != std::this_thread::get_id())
            t.join();
    }
    // Blocking jobs may take long (an install): they are stopped, not waited for.
    blocking_.stop();
}

RuntimeCell::RuntimeCell(Builder build) : build_(std::move(build)) {}

Result<AgentRuntime*> RuntimeCell::get() {
    std::call_once(once_, [this] {
        Result<std::unique_ptr<AgentRuntime>> built = build_();
        if (built.ok()) {
            runtime_ = std::move(built).value();
        } else {
            failure_ = std::move(built).error();
        }
    });
    if (runtime_)
        return runtime_.get();
    // A new error of the same kind whose text is the stored one; the stored error stays.
    return Error(failure_->to_string());
}

Result<std::unique_ptr<AgentRuntime>> build_agent_runtime() {
    // Returned only once every worker carries its name, so a listing of threads right after the
    // first use already shows them.
    auto named = std::make_shared<std::latch>(2);
    auto built =
        AgentRuntime::create(2, [named](std::function<void()> body) -> Result<std::thread> {
            try {
                return std::thread([body = std::move(body), named] {
                    set_current_thread_name("zephrin-async");
                    named->count_down();
                    body();
                });
            } catch (const std::system_error& e) {
                return Error(e.what());
            }
        });
    if (built.ok())
        named->wait();
    return built;
}

}  // namespace zephrin::agent
