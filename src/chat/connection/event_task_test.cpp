/*
 * Drives the event loop with a test app whose clock moves only when a test advances it, so batch
 * timing can be checked exactly. `LoopRig` sends events in at one end and records the batches that
 * come out at the other.
 */
#include "chat/connection/event_task.h"

#include <gtest/gtest.h>

#include "gui/test/test_app_context.h"

namespace zephrin::chat {
namespace {

using namespace std::chrono_literals;
namespace ev = agent::chat_event;

// The hooks capture `this`, so a rig must stay where it was built. Its `apply` keeps reporting a
// live view, so here the loop ends only when the sender goes.
struct LoopRig {
    explicit LoopRig(bool smooth = true) : smooth(smooth) {
        auto [tx, rx] = gui::unbounded_channel<agent::ChatEvent>();
        sender.emplace(std::move(tx));
        EventLoopHooks hooks;
        hooks.smooth_streaming = [this] { return this->smooth; };
        hooks.apply = [this](std::vector<agent::ChatEvent> batch) {
            batches.push_back(std::move(batch));
            return true;
        };
        task = cx.app().foreground_executor().spawn(
            chat_event_loop(std::move(rx), cx.dispatcher(), std::move(hooks)));
    }
    void send(agent::ChatEvent e) { sender->try_send(std::move(e)); }

    // Members are destroyed in reverse order: the task goes first, while the batches, the flag and
    // the app it uses still exist.
    gui::TestAppContext cx;
    bool smooth;
    // Optional so that a test can drop the sender and thereby close the stream.
    std::optional<gui::Sender<agent::ChatEvent>> sender;
    std::vector<std::vector<agent::ChatEvent>> batches;
    gui::Task<void> task;
};

TEST(ChatEventTaskTest, WaitingEventsAreAppliedInBatchesOfAtMost256) {
    LoopRig rig;
    for (int i = 0; i < 300; ++i)
        rig.send(ev::Busy{i % 2 == 0});
    // 300 events fill one batch of 256, which is applied without the clock moving. The other 44
    // wait for their own 33 ms.
    rig.cx.run_until_parked();
    ASSERT_EQ(rig.batches.size(), 1u);
    EXPECT_EQ(rig.batches[0].size(), 256u);
    rig.cx.advance_clock(33ms);
    ASSERT_EQ(rig.batches.size(), 2u);
    EXPECT_EQ(rig.batches[1].size(), 44u);
}

TEST(ChatEventTaskTest, ChunksOfOneMessageMergeAndInterleavedMessagesDoNot) {
    LoopRig rig;
    for (int i = 0; i < 10; ++i)
        rig.send(ev::AgentText{"a", std::to_string(i)});
    rig.send(ev::AgentText{"b", "x"});
    rig.send(ev::AgentText{"a", "y"});
    rig.cx.run_until_parked();
    EXPECT_TRUE(rig.batches.empty());
    rig.cx.advance_clock(33ms);
    ASSERT_EQ(rig.batches.size(), 1u);
    // The ten chunks of "a" become one event. The later "a" chunk follows "b", so it stays
    // separate and the order of arrival is kept: three events in all.
    ASSERT_EQ(rig.batches[0].size(), 3u);
    EXPECT_EQ(std::get<ev::AgentText>(rig.batches[0][0]).text, "0123456789");
    EXPECT_EQ(std::get<ev::AgentText>(rig.batches[0][1]).id, "b");
    EXPECT_EQ(std::get<ev::AgentText>(rig.batches[0][2]).text, "y");
}

TEST(ChatEventTaskTest, AQueueChangeEndsItsBatchWithoutWaitingForTheTimer) {
    LoopRig rig;
    rig.send(ev::Busy{true});
    rig.send(ev::QueueChanged{});
    rig.send(ev::Busy{false});
    rig.cx.run_until_parked();
    ASSERT_EQ(rig.batches.size(), 1u);
    // The batch holds the first `Busy` and the queue change. The last `Busy` opens a new batch,
    // which still waits for its timer.
    EXPECT_EQ(rig.batches[0].size(), 2u);
}

TEST(ChatEventTaskTest, SmoothStreamingOffWaits200Milliseconds) {
    LoopRig rig(false);
    rig.send(ev::Busy{true});
    rig.cx.advance_clock(33ms);
    EXPECT_TRUE(rig.batches.empty());
    // 33 + 167 = 200 ms, which reaches the deadline exactly, and that is enough.
    rig.cx.advance_clock(167ms);
    EXPECT_EQ(rig.batches.size(), 1u);
}

TEST(ChatEventTaskTest, TheSettingIsReadAgainForEveryBatch) {
    LoopRig rig;
    rig.send(ev::Busy{true});
    // Lets the loop take the event and read the setting before the next line changes it.
    rig.cx.run_until_parked();
    rig.smooth = false;  // the running batch keeps its 33 ms
    rig.cx.advance_clock(33ms);
    ASSERT_EQ(rig.batches.size(), 1u);
    rig.send(ev::Busy{false});
    rig.cx.advance_clock(33ms);
    EXPECT_EQ(rig.batches.size(), 1u);
    rig.cx.advance_clock(167ms);
    EXPECT_EQ(rig.batches.size(), 2u);
}

TEST(ChatEventTaskTest, TheEndOfTheStreamStillAppliesTheCollectedBatch) {
    LoopRig rig;
    rig.send(ev::Busy{true});
    // Closes the stream while the batch is still open. The clock does not move, so it is the close
    // that releases the batch.
    rig.sender.reset();
    rig.cx.run_until_parked();
    ASSERT_EQ(rig.batches.size(), 1u);
    EXPECT_TRUE(rig.task.is_ready());
}

}  // namespace
}  // namespace zephrin::chat
