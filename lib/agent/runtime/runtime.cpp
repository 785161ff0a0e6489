#include "agent/runtime/runtime.h"

#include <latch>

#include "base/panic.h"

namespace zephrin::agent {

BlockingPool::BlockingPool(std::size_t max_threads)
    : work_(asio::make_work_guard(io_)), max_threads_(max_threads) {}

BlockingPool::~BlockingPool() {
    stop();
    for (std::thread& t : threads_)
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
    std::lock_guard lock(mutex_);
    ++jobs_;
    if (jobs_ <= threads_.size() || threads_.size() >= max_threads_)
        return true;
    try {
        threads_.emplace_back([this] {
            // Named, or it would carry the name of whichever thread happened to start it.
            set_current_thread_name("zephrin-block");
            io_.run();
        });
    } catch (const std::system_error&) {
        if (threads_.empty()) {
            --jobs_;
            return false;
        }
    }
    return true;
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
