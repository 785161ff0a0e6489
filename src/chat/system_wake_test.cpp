/*
 * Drives the wake relay through a test app: signals are raised, then `run_until_parked` runs the
 * posted task, and an observer counts the updates of the global.
 */
#include "chat/system_wake.h"

#include <gtest/gtest.h>

#include <thread>

#include "gui/test/test_app_context.h"

namespace zephrin::chat {
namespace {

TEST(SystemWakeTest, ASignalFromAnyThreadNotifiesTheGlobalsObserversOnTheMainThread) {
    gui::TestAppContext cx;
    start_system_wake_relay(cx.app());
    int seen = 0;
    auto sub = cx.app().observe_global<SystemWake>([&](gui::App&) { ++seen; });
    std::thread([] { signal_system_wake(); }).join();
    cx.run_until_parked();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(cx.app().global<SystemWake>().wakes, 1u);
    stop_system_wake_relay();
    // After the stop the relay holds no app, so this signal returns before posting and the count
    // stays at 1.
    signal_system_wake();
    cx.run_until_parked();
    EXPECT_EQ(seen, 1);
}

TEST(SystemWakeTest, WakesBeforeTheMainThreadTookTheFirstCountOnce) {
    gui::TestAppContext cx;
    start_system_wake_relay(cx.app());
    int seen = 0;
    auto sub = cx.app().observe_global<SystemWake>([&](gui::App&) { ++seen; });
    std::thread([] {
        signal_system_wake();
        signal_system_wake();
    }).join();
    // This third signal still finds the first one pending. The flag clears when the posted task
    // runs, so the signal after that counts again.
    signal_system_wake();
    cx.run_until_parked();
    EXPECT_EQ(seen, 1);
    signal_system_wake();
    cx.run_until_parked();
    EXPECT_EQ(seen, 2);
    stop_system_wake_relay();
}

}  // namespace
}  // namespace zephrin::chat
