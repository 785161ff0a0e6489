/*
 * Runs HeadlessDispatcher against real threads and the real steady clock. The cases cover the
 * hand-over between background, main and quitting threads, the order of timers, and a quit() that
 * comes before run().
 */
#include "gui/executor/headless_dispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace gui {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

TEST(HeadlessDispatcher, RunsPostedWorkAndQuitsFromAnotherThread) {
    HeadlessDispatcher dispatcher(1);
    // Needs no lock: both pushes happen in work that run() executes on the main thread.
    std::vector<std::string> log;
    EXPECT_TRUE(dispatcher.is_main_thread());
    dispatcher.post([&] { log.push_back("first"); });
    dispatcher.post_background([&] {
        EXPECT_FALSE(dispatcher.is_main_thread());
        dispatcher.post([&] {
            EXPECT_TRUE(dispatcher.is_main_thread());
            log.push_back("from background");
            std::thread([&] { dispatcher.quit(); }).detach();
        });
    });
    dispatcher.run();
    EXPECT_THAT(log, ElementsAre("first", "from background"));
}

TEST(HeadlessDispatcher, TimersRunInDueOrderAndIdleRunDoesNotWaitForThem) {
    HeadlessDispatcher dispatcher(1);
    std::vector<int> log;
    dispatcher.post_after(20ms, [&] {
        log.push_back(2);
        dispatcher.quit();
    });
    dispatcher.post_after(1ms, [&] { log.push_back(1); });
    dispatcher.post([&] { log.push_back(0); });
    dispatcher.run_until_idle();
    // Checks the front alone, since the 1 ms timer may already be due and then runs in the same
    // pass, behind the posted 0.
    EXPECT_EQ(log.front(), 0);
    dispatcher.run();
    EXPECT_THAT(log, ElementsAre(0, 1, 2));
}

TEST(HeadlessDispatcher, AQuitBeforeRunStillEndsIt) {
    HeadlessDispatcher dispatcher(1);
    dispatcher.quit();
    dispatcher.run();  // returns at once
    SUCCEED();
}

}  // namespace
}  // namespace gui
