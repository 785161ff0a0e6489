/*
 * Drives the dispatcher on a live Qt loop. Each test posts work from its own thread, which is the
 * dispatcher's main thread, then turns the loop with a QTest wait, since posted work and timers
 * run only while events are handled. Work captures locals by reference, so each test waits for it
 * to run or destroys the dispatcher first.
 */
#include "gui/platform/qt/qt_dispatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <thread>

#include "gui/platform/qt/qt_application.h"

namespace gui {
namespace {

using namespace std::chrono_literals;

class QtDispatcherTest : public ::testing::Test {
protected:
    // Creates the application before a test builds a dispatcher, whose receiver and timer are Qt
    // objects; later calls return at once.
    void SetUp() override { ensure_qt_application(); }
};

TEST_F(QtDispatcherTest, RunsPostedWorkInOrderOnTheMainThread) {
    QtDispatcher dispatcher(2);
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
        dispatcher.post([&, i] {
            EXPECT_TRUE(dispatcher.is_main_thread());
            order.push_back(i);
        });
    EXPECT_TRUE(order.empty());  // nothing runs inside post
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 5; }, 2000));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// Work posted from another thread wakes the Qt loop.
TEST_F(QtDispatcherTest, PostFromBackgroundWakesTheLoop) {
    QtDispatcher dispatcher(2);
    // Atomic because a pool thread writes it; ran_on_main is touched on the main thread alone.
    std::atomic<bool> ran_in_background{false};
    bool ran_on_main = false;
    dispatcher.post_background([&] {
        ran_in_background = !dispatcher.is_main_thread();
        dispatcher.post([&] { ran_on_main = dispatcher.is_main_thread(); });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran_on_main; }, 2000));
    EXPECT_TRUE(ran_in_background);
    std::thread other([&] { dispatcher.post([&] { ran_on_main = false; }); });
    other.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ran_on_main; }, 2000));
}

// Timers fire once due, earliest first, and never before their delay.
TEST_F(QtDispatcherTest, TimersRunWhenDue) {
    QtDispatcher dispatcher(1);
    std::vector<int> order;
    // Read before posting, so the due time is at least start + 30 ms.
    auto start = dispatcher.now();
    TimePoint fired_at{};
    dispatcher.post_after(30ms, [&] {
        order.push_back(2);
        fired_at = dispatcher.now();
    });
    dispatcher.post_after(5ms, [&] { order.push_back(1); });
    // Posted last yet runs first: drain puts ready work ahead of due timers.
    dispatcher.post([&] { order.push_back(0); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, 2000));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_GE(fired_at - start, 30ms);
}

// Dropping the dispatcher drops work that has not run; nothing runs afterwards.
TEST_F(QtDispatcherTest, DestroyedDispatcherRunsNothingMore) {
    bool ran = false;
    {
        QtDispatcher dispatcher(1);
        dispatcher.post([&] { ran = true; });
        dispatcher.post_after(1ms, [&] { ran = true; });
    }
    // Turns the loop well past the 1 ms delay, giving leftover work its chance to run.
    QTest::qWait(20);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace gui
