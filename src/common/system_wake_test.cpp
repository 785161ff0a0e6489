#include "common/system_wake.h"

#include <gtest/gtest.h>

#include <thread>

#include "gui/test/test_app_context.h"

namespace zephrin::common {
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
    signal_system_wake();
    cx.run_until_parked();
    EXPECT_EQ(seen, 1);
    signal_system_wake();
    cx.run_until_parked();
    EXPECT_EQ(seen, 2);
    stop_system_wake_relay();
}

// The relay ends with its App: a wake that comes after the main loop and its App are gone
// reaches nothing, and the next App's relay works as the first did.
TEST(SystemWakeTest, TheRelayEndsWithItsApp) {
    {
        gui::TestAppContext cx;
        start_system_wake_relay(cx.app());
    }
    bool heard = true;
    std::thread([&] { heard = signal_system_wake(); }).join();
    EXPECT_FALSE(heard);

    gui::TestAppContext cx;
    start_system_wake_relay(cx.app());
    EXPECT_TRUE(signal_system_wake());
    cx.run_until_parked();
    EXPECT_EQ(cx.app().global<SystemWake>().wakes, 1u);
    stop_system_wake_relay();
    EXPECT_FALSE(signal_system_wake());
}

}  // namespace
}  // namespace zephrin::common
