#include "gui/executor/async_semaphore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gui {
namespace {

// Posted jobs wait in a list the test runs by hand, so the order of events is the test's.
struct Posted {
    std::vector<std::function<void()>> jobs;
    AsyncSemaphore::Post post() {
        return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    }
    void run_all() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.erase(jobs.begin());
            job();
        }
    }
};

// Two permits: two jobs run at once, the third waits until one gives its permit back, and then
// runs through the post function, not inside the release.
TEST(AsyncSemaphore, AtMostThePermitCountRunsAndWaitersGoInOrder) {
    Posted posted;
    auto semaphore = AsyncSemaphore::create(2, posted.post());
    std::vector<std::string> log;
    std::vector<AsyncSemaphore::Permit> held;
    for (const char* name : {"a", "b", "c", "d"})
        semaphore->acquire([&, name](AsyncSemaphore::Permit p) {
            log.push_back(name);
            held.push_back(std::move(p));
        });
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(semaphore->available(), 0u);
    EXPECT_EQ(semaphore->waiting(), 2u);
    EXPECT_FALSE(semaphore->try_acquire());

    held.erase(held.begin());  // "a" is done
    EXPECT_EQ(log.size(), 2u) << "the waiter is posted, not run inside the release";
    posted.run_all();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(semaphore->available(), 0u);

    held.clear();
    posted.run_all();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "d"}));
    held.clear();
    EXPECT_EQ(semaphore->available(), 2u);
    EXPECT_EQ(semaphore->waiting(), 0u);
}

// A permit may be given back early and moved; it is given back once.
TEST(AsyncSemaphore, PermitsAreGivenBackOnce) {
    Posted posted;
    auto semaphore = AsyncSemaphore::create(1, posted.post());
    std::optional<AsyncSemaphore::Permit> permit = semaphore->try_acquire();
    ASSERT_TRUE(permit && permit->held());
    AsyncSemaphore::Permit moved = std::move(*permit);
    permit.reset();
    EXPECT_EQ(semaphore->available(), 0u);
    moved.reset();
    moved.reset();
    EXPECT_EQ(semaphore->available(), 1u);
}

}  // namespace
}  // namespace gui
