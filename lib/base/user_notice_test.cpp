/*
 * Exercises the notice queue through its public calls: posting, draining, and the handle that
 * keeps a waker installed. The queue is one object for the whole process, so the tests that post
 * start with a reset, which clears the texts but leaves any waker in place.
 */
#include "base/user_notice.h"

#include <gtest/gtest.h>

#include <thread>

namespace zephrin::user_notice {
namespace {

TEST(UserNotice, EachTextIsTakenOnceAndWakesTheWindow) {
    testing::reset();
    int wakes = 0;
    {
        Waking waking = wake_with([&] { ++wakes; });
        EXPECT_TRUE(post("Store A is unreadable"));
        // Read again later in the run: already said.
        EXPECT_FALSE(post("Store A is unreadable"));
        // Joining at once finishes this post before take() runs, which fixes the order of the two
        // texts.
        std::thread([] { post("Store B is unreadable"); }).join();
        EXPECT_EQ(take(),
                  (std::vector<std::string>{"Store A is unreadable", "Store B is unreadable"}));
        EXPECT_TRUE(take().empty());
        // Two accepted posts, two wakes: the duplicate was refused before the waker was reached.
        EXPECT_EQ(wakes, 2);
    }
    // The window went: texts still wait for the next one, and nobody is woken.
    EXPECT_TRUE(post("Store C is unreadable"));
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(take(), (std::vector<std::string>{"Store C is unreadable"}));
}

TEST(UserNotice, AnOlderWakingDoesNotStopANewerOne) {
    testing::reset();
    int first = 0, second = 0;
    Waking a = wake_with([&] { ++first; });
    Waking b = wake_with([&] { ++second; });
    // `a` holds an older id than the outlet's current one, so stopping it leaves the second waker
    // installed.
    a.stop();
    post("x");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(UserNotice, RetainedWordingIsAddedOnce) {
    EXPECT_EQ(data_retained("file is not a database"),
              "file is not a database; original data has been retained");
    EXPECT_EQ(data_retained("Saved draft is unreadable; original data has been retained"),
              "Saved draft is unreadable; original data has been retained");
}

}  // namespace
}  // namespace zephrin::user_notice
