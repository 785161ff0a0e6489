/*
 * Runs the application's quit sequence on a test clock that the tests move by hand, so delays of
 * seconds cost no real time. The exit hook stands for the end of the process and records that it
 * was reached. Hooks and handlers go in before quit() is called, and the Subscription returned by
 * on_quit must stay in a live variable, since dropping it removes the handler.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "gui/app/app.h"
#include "gui/executor/channel.h"
#include "gui/test/test_app_context.h"

namespace gui {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

TEST(Quit, WaitsForEveryQuitHandlersTaskThenExits) {
    TestAppContext cx;
    std::vector<std::string> log;
    cx.app().set_exit_hook([&] { log.push_back("exit"); });
    auto fast = cx.app().on_quit([&](App&) -> Task<void> {
        log.push_back("fast called");
        co_await timer(100ms);
        log.push_back("fast done");
    });
    auto slow = cx.app().on_quit([&](App&) -> Task<void> {
        log.push_back("slow called");
        co_await timer(1s);
        log.push_back("slow done");
    });
    auto dropped = cx.app().on_quit([&](App&) -> Task<void> {
        log.push_back("dropped called");
        co_return;
    });
    dropped.reset();

    cx.app().quit();
    cx.app().quit();  // once is enough
    EXPECT_TRUE(cx.app().is_quitting());
    // The timers run side by side: 999ms completes the 100ms one and leaves the 1s one 1ms short.
    // Run one after the other, they would need 1.1s and the next step would not be enough.
    cx.advance_clock(999ms);
    EXPECT_FALSE(cx.app().has_quit());
    cx.advance_clock(1ms);
    EXPECT_TRUE(cx.app().has_quit());
    EXPECT_THAT(log, ElementsAre("fast called", "slow called", "fast done", "slow done", "exit"));
}

TEST(Quit, GivesUpOnHandlersAfterTheTimeCap) {
    TestAppContext cx;
    bool exited = false;
    cx.app().set_exit_hook([&] { exited = true; });
    auto [tx, rx] = unbounded_channel<int>();
    auto stuck = cx.app().on_quit([&rx = rx](App&) -> Task<void> {
        (void)co_await rx.recv();  // nothing ever arrives
    });
    cx.app().quit();
    // Stopping 1ms before the cap and then stepping over it pins the limit from both sides.
    cx.advance_clock(kQuitTimeout - 1ms);
    EXPECT_FALSE(exited);
    cx.advance_clock(1ms);
    EXPECT_TRUE(exited);
}

TEST(Quit, WithoutHandlersExitsAtOnce) {
    TestAppContext cx;
    bool exited = false;
    cx.app().set_exit_hook([&] { exited = true; });
    cx.app().quit();
    // The clock is not advanced here, so the exit cannot depend on the time cap running out.
    cx.run_until_parked();
    EXPECT_TRUE(exited);
}

TEST(Quit, TheShouldQuitCallbackCanRefuse) {
    TestAppContext cx;
    int handler_calls = 0;
    bool allow = false;
    auto handler = cx.app().on_quit([&](App&) -> Task<void> {
        ++handler_calls;
        co_return;
    });
    // Captures by reference, so changing `allow` below alters the answer to the second quit().
    cx.app().set_should_quit([&](App&) { return allow; });
    cx.app().quit();
    cx.run_until_parked();
    // A refusal must leave no trace: no handler has run and a later quit() can still succeed.
    EXPECT_FALSE(cx.app().is_quitting());
    EXPECT_EQ(handler_calls, 0);
    allow = true;
    cx.app().quit();
    cx.run_until_parked();
    EXPECT_TRUE(cx.app().has_quit());
    EXPECT_EQ(handler_calls, 1);
}

TEST(QuitDeathTest, SpawningAfterQuittingBeganIsABrokenInvariant) {
    // The threadsafe style re-executes the test binary for the child instead of only forking,
    // which matters once threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TestAppContext cx;
            cx.app().quit();
            cx.app().spawn([](App&) -> Task<void> { co_return; }).detach();
        },
        "spawned after the application began quitting");
}

}  // namespace
}  // namespace gui
