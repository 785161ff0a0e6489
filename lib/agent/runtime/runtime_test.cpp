#include "agent/runtime/runtime.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <fstream>
#include <future>
#include <latch>
#include <thread>

#include "agent/runtime/channel.h"
#include "base/testing/wait.h"

namespace zephrin::agent {
namespace {

TEST(AgentRuntime, ConcurrentFirstCallsBuildOnce) {
    std::atomic<int> builds{0};
    RuntimeCell cell([&]() -> Result<std::unique_ptr<AgentRuntime>> {
        ++builds;
        return AgentRuntime::create(2, [](std::function<void()> body) -> Result<std::thread> {
            return std::thread(std::move(body));
        });
    });
    std::vector<std::thread> callers;
    std::vector<AgentRuntime*> seen(8);
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&, i] { seen[i] = cell.get().value(); });
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(builds.load(), 1);
    for (AgentRuntime* rt : seen)
        EXPECT_EQ(rt, seen[0]);
}

TEST(AgentRuntime, FailedCreationIsKeptAndNotRetried) {
    int builds = 0;
    RuntimeCell cell([&]() -> Result<std::unique_ptr<AgentRuntime>> {
        ++builds;
        return AgentRuntime::create(2, [](std::function<void()>) -> Result<std::thread> {
            return Error("Resource temporarily unavailable");
        });
    });
    auto first = cell.get();
    auto second = cell.get();
    ASSERT_FALSE(first.ok());
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(first.error().to_string(), second.error().to_string());
    EXPECT_EQ(first.error().to_string(),
              "Cannot start the agent runtime: Resource temporarily unavailable");
    EXPECT_EQ(builds, 1);
}

TEST(AgentRuntime, SharedRuntimeRunsOnTwoNamedWorkers) {
    auto built = build_agent_runtime();
    ASSERT_TRUE(built.ok());
    AgentRuntime* rt = built->get();
    EXPECT_EQ(rt->worker_count(), 2u);
    // The runtime is handed out only once its workers have named themselves.
    auto count_named = [] {
        int named = 0;
        DIR* dir = ::opendir("/proc/self/task");
        if (!dir)
            return -1;
        while (dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name == "zephrin-async")
                ++named;
        }
        ::closedir(dir);
        return named;
    };
    EXPECT_EQ(count_named(), 2);
    EXPECT_EQ(rt->blocking_pool().thread_count(), 0u);
    // Blocking work comes back to the calling task.
    int v = rt->block_on([rt]() -> asio::awaitable<int> {
        auto job = [] { return 41; };
        int got = co_await rt->run_blocking(job);
        co_return got + 1;
    }());
    EXPECT_EQ(v, 42);
    EXPECT_EQ(rt->blocking_pool().thread_count(), 1u);
    // The blocking thread, started from a worker, has a name of its own.
    EXPECT_EQ(count_named(), 2);
}

// A task waiting for blocking work that is cancelled (raced against something that finished
// first) resumes at once instead of waiting for the work; the work still runs to its end.
TEST(AgentRuntime, ACancelledWaitForBlockingWorkResumesAtOnce) {
    auto built = build_agent_runtime();
    ASSERT_TRUE(built.ok());
    AgentRuntime* rt = built->get();
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> work_done = finished->get_future();
    int winner = rt->block_on([rt, released, finished]() -> asio::awaitable<int> {
        using namespace asio::experimental::awaitable_operators;
        auto slow = [rt, released, finished]() -> asio::awaitable<int> {
            auto job = [released, finished] {
                released.wait();
                finished->set_value();
                return 1;
            };
            co_return co_await rt->run_blocking(job);
        };
        auto quick = []() -> asio::awaitable<int> { co_return 2; };
        asio::awaitable<int> a = slow();
        asio::awaitable<int> b = quick();
        asio::awaitable<std::variant<int, int>> first = std::move(a) || std::move(b);
        std::variant<int, int> won = co_await std::move(first);
        co_return won.index() == 0 ? std::get<0>(won) : std::get<1>(won);
    }());
    EXPECT_EQ(winner, 2);
    // The work is held until released below, so returning at all means the wait gave way.
    EXPECT_EQ(work_done.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    release->set_value();
    EXPECT_EQ(work_done.wait_for(zephrin::testing::kRealThreadDeadline), std::future_status::ready);
}

// A wait destroyed with the runtime it ran on (one that ended before a chat's load let go, say)
// leaves its waker nothing to wake: a later notify, from a channel closed on the main thread,
// must not post to an executor that is gone.
TEST(Waker, AWaitDestroyedWithItsRuntimeLeavesNothingToWake) {
    auto waker = std::make_shared<Waker>();
    {
        asio::io_context io;
        asio::co_spawn(
            asio::make_strand(io),
            [waker]() -> asio::awaitable<void> { (void)co_await waker->wait_until(std::nullopt); },
            asio::detached);
        io.poll();
        ASSERT_TRUE(waker->armed()) << "the wait never began";
    }
    EXPECT_FALSE(waker->armed());
    waker->notify();
}

TEST(BlockingPool, StartsThreadsAsJobsRunAtOnceUpToItsBound) {
    std::latch three_running(3);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::latch later_ran(2);
    BlockingPool pool(3);  // declared last: it waits for its jobs before the above go
    EXPECT_EQ(pool.thread_count(), 0u);
    for (int i = 0; i < 3; ++i)
        pool.post([&] {
            three_running.count_down();
            released.wait();
        });
    // Passes only once three jobs run side by side.
    three_running.wait();
    EXPECT_EQ(pool.thread_count(), 3u);
    // These wait for a thread of the three.
    for (int i = 0; i < 2; ++i)
        pool.post([&] { later_ran.count_down(); });
    EXPECT_EQ(pool.thread_count(), 3u);
    release.set_value();
    later_ran.wait();
    EXPECT_EQ(pool.thread_count(), 3u);
}

}  // namespace
TEST(BlockingPool, AThreadIdleForTheIdleEndGoesAndTheNextJobStartsOneAgain) {
    BlockingPool pool(2, std::chrono::milliseconds(1));
    for (int round = 0; round < 3; ++round) {
        std::promise<int> ran;
        std::future<int> result = ran.get_future();
        pool.post([&ran, round] { ran.set_value(round); });
        ASSERT_EQ(result.wait_for(zephrin::testing::kRealThreadDeadline),
                  std::future_status::ready);
        EXPECT_EQ(result.get(), round);
        ASSERT_TRUE(zephrin::testing::wait_until([&] { return pool.thread_count() == 0; }));
    }
}

}  // namespace zephrin::agent
