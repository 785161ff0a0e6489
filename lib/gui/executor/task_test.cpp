/*
 * Checks the ownership rules of tasks, then the test dispatcher they rely on. Work is posted or
 * spawned, runs when the case drains the dispatcher or advances its fake clock, and mostly leaves
 * a trace in a log. Coroutines that hold a Tracer also log the moment their frame is destroyed.
 * Where a case builds its own dispatcher, it declares it first, so it outlives the executor and
 * tasks.
 */
#include "gui/executor/task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "gui/app/app.h"
#include "gui/executor/test_dispatcher.h"
#include "gui/test/test_app_context.h"

namespace gui {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Records its destruction, to see that a cancelled coroutine's locals are destroyed.
struct Tracer {
    std::vector<std::string>* log;
    std::string name;
    ~Tracer() { log->push_back("~" + name); }
};

Task<void> sleeper(std::vector<std::string>& log, Duration d) {
    Tracer local{&log, "local"};
    log.push_back("start");
    co_await timer(d);
    log.push_back("woke");
}

TEST(Task, DroppingASuspendedTaskDestroysItsLocals) {
    TestDispatcher dispatcher;
    ForegroundExecutor executor(dispatcher);
    std::vector<std::string> log;
    {
        auto task = executor.spawn(sleeper(log, 1s));
        dispatcher.run_until_parked();
        EXPECT_THAT(log, ElementsAre("start"));
    }
    EXPECT_THAT(log, ElementsAre("start", "~local"));
    dispatcher.advance_clock(2s);  // the timer fires for a task that is gone
    EXPECT_THAT(log, ElementsAre("start", "~local"));
}

TEST(Task, ADetachedTaskRunsToItsEndAndIsThenDestroyed) {
    TestDispatcher dispatcher;
    ForegroundExecutor executor(dispatcher);
    std::vector<std::string> log;
    // The temporary handle gives the frame to the executor before the first step has run; the body
    // starts in run_until_parked().
    executor.spawn(sleeper(log, 100ms)).detach();
    dispatcher.run_until_parked();
    EXPECT_THAT(log, ElementsAre("start"));
    // The timer was set at the fake start time, so an advance of exactly 100 ms reaches it.
    dispatcher.advance_clock(100ms);
    EXPECT_THAT(log, ElementsAre("start", "woke", "~local"));
}

TEST(Task, DestroyingTheExecutorCancelsDetachedTasks) {
    TestDispatcher dispatcher;
    std::vector<std::string> log;
    {
        ForegroundExecutor executor(dispatcher);
        executor.spawn(sleeper(log, 1s)).detach();
        dispatcher.run_until_parked();
    }
    EXPECT_THAT(log, ElementsAre("start", "~local"));
    dispatcher.advance_clock(2s);
    EXPECT_THAT(log, ElementsAre("start", "~local"));
}

Task<int> add_later(int a, int b) {
    co_await timer(10ms);
    co_return a + b;
}

Task<int> sum_of_three(ForegroundExecutor& executor) {
    // The two waits of 10 ms follow one another on the fake clock: 3 comes from the lazy task,
    // then 7 from the spawned one, giving 10 after 20 ms.
    int lazy = co_await add_later(1, 2);             // runs inside this task
    auto spawned = executor.spawn(add_later(3, 4));  // runs on its own
    int other = co_await spawned;
    co_return lazy + other;
}

TEST(Task, AwaitsOtherTasksSpawnedOrNot) {
    TestDispatcher dispatcher;
    ForegroundExecutor executor(dispatcher);
    auto task = executor.spawn(sum_of_three(executor));
    dispatcher.advance_clock(100ms);
    ASSERT_TRUE(task.is_ready());
    int result = 0;
    // `task` is already done, so the await takes its value without suspending. The references are
    // parameters, not captures: parameters are kept in the coroutine frame, whereas the lambda
    // object dies at the end of this statement, before the body starts.
    auto outer = executor.spawn(
        [](Task<int>& t, int& out) -> Task<void> { out = co_await t; }(task, result));
    dispatcher.run_until_parked();
    ASSERT_TRUE(outer.is_ready());
    EXPECT_EQ(result, 10);
}

TEST(Task, ATaskMayDropItsOwnHandleWhileRunning) {
    TestDispatcher dispatcher;
    ForegroundExecutor executor(dispatcher);
    std::vector<std::string> log;
    // Declared apart from the spawn because the coroutine takes a reference to it; the body starts
    // only in run_until_parked(), after the assignment has filled the slot.
    Task<void> slot;
    slot = executor.spawn([](Task<void>& self_slot, std::vector<std::string>& log) -> Task<void> {
        Tracer local{&log, "local"};
        // The root is running, so reset() merely marks it for dropping. The body carries on to its
        // next suspension, the timer, and resume() then destroys the frame, which is why "never"
        // is not logged and the clock need not move.
        self_slot = Task<void>();  // the owner replaces the task from inside it
        log.push_back("after drop");
        co_await timer(1s);
        log.push_back("never");
    }(slot, log));
    dispatcher.run_until_parked();
    EXPECT_THAT(log, ElementsAre("after drop", "~local"));
}

struct Model {
    int value{0};
    Task<void> pending;
};

TEST(Task, SpawnedFromAnEntityGetsAWeakHandleAndEndsQuietlyOnceItIsGone) {
    TestAppContext cx;
    std::vector<std::string> log;
    auto model = cx.new_entity<Model>(Model{});
    model.update(cx, [&](Model&, Context<Model>& mcx) {
        mcx.spawn([&log](WeakEntity<Model> self, App& app) -> Task<void> {
               Tracer local{&log, "local"};
               for (int i = 0; i < 3; ++i) {
                   co_await timer(1s);
                   co_await self.update_or_end(app, [&](Model& m, Context<Model>& c) {
                       m.value++;
                       c.notify();
                   });
                   log.push_back("step");
               }
           })
            .detach();
    });
    cx.advance_clock(1s);
    EXPECT_EQ(model.read(cx).value, 1);
    model = {};
    // The second wait ends after the entity has gone, so update_or_end() ends the task there: no
    // second "step", and `local` is destroyed.
    cx.advance_clock(5s);
    EXPECT_THAT(log, ElementsAre("step", "~local"));
}

TEST(Task, BackgroundResultsComeBackToTheMainThread) {
    TestAppContext cx;
    std::vector<std::string> order;
    auto task = cx.app().spawn([&](App& app) -> Task<int> {
        bool on_main_before = app.dispatcher().is_main_thread();
        int v = co_await app.background_spawn([&] {
            order.push_back(cx.dispatcher().is_main_thread() ? "bg on main" : "bg off main");
            return 21;
        });
        order.push_back(on_main_before && app.dispatcher().is_main_thread() ? "fg" : "fg off main");
        co_return v * 2;
    });
    cx.run_until_parked();
    ASSERT_TRUE(task.is_ready());
    EXPECT_THAT(order, ElementsAre("bg off main", "fg"));
}

// The order the test dispatcher picks for a mix of work, as a string.
std::string run_order(uint64_t seed) {
    TestAppContext cx(seed);
    std::string order;
    // Lower case marks background work and upper case main-thread work, so one string shows how
    // the two queues interleave.
    for (char c = 'a'; c <= 'h'; ++c) {
        cx.dispatcher().post_background([&order, c] { order += c; });
        cx.dispatcher().post([&order, c] { order += static_cast<char>(c - 'a' + 'A'); });
    }
    cx.run_until_parked();
    return order;
}

TEST(TestDispatcher, TheSameSeedGivesTheSameOrderAndSeedsDiffer) {
    EXPECT_EQ(run_order(7), run_order(7));
    EXPECT_EQ(run_order(8), run_order(8));
    // Two seeds could happen to give the same order, so one difference among seeds 1 to 9 is
    // enough.
    bool any_differs = false;
    for (uint64_t seed = 1; seed < 10 && !any_differs; ++seed)
        any_differs = run_order(seed) != run_order(0);
    EXPECT_TRUE(any_differs);
    // Main-thread work keeps its posting order under every seed.
    for (uint64_t seed = 0; seed < 10; ++seed) {
        std::string upper;
        for (char c : run_order(seed))
            if (c >= 'A' && c <= 'Z')
                upper += c;
        EXPECT_EQ(upper, "ABCDEFGH") << "seed " << seed;
    }
}

TEST(TestDispatcher, AdvancingTheClockFiresTimersInOrderAtTheirTimes) {
    TestDispatcher dispatcher;
    std::vector<std::string> log;
    TimePoint start = dispatcher.now();
    auto at = [&](std::string name) {
        // `name` is copied because the closure outlives this call; the rest is captured by
        // reference and lives as long as the case.
        return [&, name] {
            log.push_back(name + "@" +
                          std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             dispatcher.now() - start)
                                             .count()));
        };
    };
    dispatcher.post_after(300ms, at("c"));
    dispatcher.post_after(100ms, [&, fire = at("a")]() mutable {
        fire();
        dispatcher.post_after(100ms, at("b"));  // due inside the same advance
    });
    // Time stops at 100 for a, which posts b for 200; c at 300 lies past the target of 250. The
    // clock ends at 250, so 50 ms more reaches c.
    dispatcher.advance_clock(250ms);
    EXPECT_THAT(log, ElementsAre("a@100", "b@200"));
    dispatcher.advance_clock(50ms);
    EXPECT_THAT(log, ElementsAre("a@100", "b@200", "c@300"));
}

TEST(TestAppContext, TakesItsSeedFromTheEnvironment) {
    ::setenv(TestAppContext::kSeedVariable, "1234", 1);
    EXPECT_EQ(TestAppContext().seed(), 1234u);
    ::setenv(TestAppContext::kSeedVariable, "junk", 1);
    EXPECT_EQ(TestAppContext().seed(), 0u);
    ::unsetenv(TestAppContext::kSeedVariable);
    EXPECT_EQ(TestAppContext().seed(), 0u);
    EXPECT_EQ(TestAppContext(99).seed(), 99u);
}

}  // namespace
}  // namespace gui
