/*
 * Checks the rules of `ChannelQueue` without any channel on top: refusal when full, replacement,
 * and the two ways of closing. Each test holds `mutex` for its whole body, as the `_locked`
 * members require, and uses a single thread.
 */
#include "base/channel_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace zephrin {
namespace {

TEST(ChannelQueue, ASendIsRefusedWhenFullAndTheValueStaysWithTheCaller) {
    ChannelQueue<std::string> q(1);
    std::lock_guard lock(q.mutex);
    std::string a = "a", b = "b";
    EXPECT_EQ(q.offer_locked(a), SendStatus::Sent);
    EXPECT_EQ(q.offer_locked(b), SendStatus::Full);
    // The refused string must be intact, which would fail if the value were moved before the room
    // check.
    EXPECT_EQ(b, "b");
    EXPECT_EQ(q.pop_locked(), "a");
    EXPECT_EQ(q.pop_locked(), std::nullopt);
}

TEST(ChannelQueue, AReplacingQueueKeepsOnlyTheNewestValue) {
    ChannelQueue<int> q(1, WhenFull::Replace);
    std::lock_guard lock(q.mutex);
    for (int v : {1, 2, 3}) {
        int value = v;
        // With a capacity of 1, 2 overwrites 1 and 3 overwrites 2, and no send reports `Full`.
        EXPECT_EQ(q.offer_locked(value), SendStatus::Sent);
    }
    EXPECT_EQ(q.size_locked(), 1u);
    EXPECT_EQ(q.pop_locked(), 3);
}

TEST(ChannelQueue, ClosingTheSendingSideKeepsWhatIsQueued) {
    ChannelQueue<int> q;
    std::lock_guard lock(q.mutex);
    int one = 1, two = 2;
    q.offer_locked(one);
    q.close_send_locked();
    EXPECT_EQ(q.offer_locked(two), SendStatus::Closed);
    EXPECT_TRUE(q.ready_locked());
    // Closed but not yet drained: the queued 1 keeps the queue from being finished until it is
    // popped.
    EXPECT_FALSE(q.finished_locked());
    EXPECT_EQ(q.pop_locked(), 1);
    EXPECT_TRUE(q.finished_locked());
}

TEST(ChannelQueue, ClosingTheReceivingSideHandsBackWhatIsQueued) {
    ChannelQueue<int> q;
    std::lock_guard lock(q.mutex);
    int one = 1, two = 2;
    q.offer_locked(one);
    std::deque<int> dropped = q.close_receive_locked();
    EXPECT_EQ(dropped, std::deque<int>{1});
    EXPECT_TRUE(q.empty_locked());
    EXPECT_EQ(q.offer_locked(two), SendStatus::Closed);
    EXPECT_TRUE(q.finished_locked());
}

}  // namespace
}  // namespace zephrin
