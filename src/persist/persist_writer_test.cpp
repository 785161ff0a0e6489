/*
 * Drives PersistWriter mostly through a write action that records each value and can be held or
 * told to fail, so a test can fix what the writer's thread is doing when the next call comes.
 * Values go from submit through the single pending slot to the record. The record is read after a
 * close or flush has joined the thread, which is why those reads take no lock. The bounded channel
 * that carries failure texts is also tested directly.
 */
#include "persist/persist_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/wait.h"

namespace zephrin::persist {
namespace {

using namespace std::chrono_literals;

// A write target that records what it wrote and can be held inside a write until released.
struct Recorder {
    // Guards the record and the two flags once the writer's thread can run; the wait on release
    // happens outside it.
    std::mutex mutex;
    std::vector<int> written;
    std::promise<void> entered;
    std::shared_future<void> release;
    bool hold_first{false};
    bool fail_next{false};
};

// The write action shares ownership of the recorder, so the record stays readable after the writer
// has been closed or moved away.
PersistWriter<int> spawn_recorder(std::shared_ptr<Recorder> rec) {
    auto writer =
        PersistWriter<int>::spawn("Cannot save test", "test-writer", [rec](int& v) -> Result<void> {
            bool hold;
            {
                std::lock_guard lock(rec->mutex);
                hold = rec->hold_first;
                // Cleared as it is read, because a second set_value on the same promise would
                // throw.
                rec->hold_first = false;
            }
            if (hold) {
                rec->entered.set_value();
                rec->release.wait();
            }
            std::lock_guard lock(rec->mutex);
            rec->written.push_back(v);
            // The value is recorded before the failure is returned, so a failed write also shows
            // in the record.
            if (rec->fail_next) {
                rec->fail_next = false;
                return Error("disk full");
            }
            return ok();
        });
    EXPECT_TRUE(writer.ok());
    return std::move(*writer);
}

TEST(PersistWriter, SubmissionsDuringAWriteCoalesceIntoOneWriteOfTheNewest) {
    auto rec = std::make_shared<Recorder>();
    std::promise<void> release;
    rec->release = release.get_future().share();
    rec->hold_first = true;
    auto writer = spawn_recorder(rec);

    writer.submit(1);
    // Without this wait the thread might not have taken 1 yet, and 2 would replace it unwritten.
    rec->entered.get_future().wait();  // the thread is inside the first write
    writer.submit(2);
    writer.submit(3);
    writer.submit(4);
    EXPECT_EQ(writer.submitted(), 4u);
    release.set_value();
    writer.flush_and_close();

    // While 1 was held, 2 and 3 were each replaced in the pending slot, so four submissions give
    // two writes.
    EXPECT_EQ(rec->written, (std::vector<int>{1, 4}));
}

TEST(PersistWriter, FlushWaitsForTheNewestValueAndCountersMeet) {
    auto rec = std::make_shared<Recorder>();
    auto writer = spawn_recorder(rec);
    for (int i = 1; i <= 100; ++i)
        writer.submit(i);
    writer.flush_and_close();
    ASSERT_FALSE(rec->written.empty());
    // How many of the 100 values get written depends on timing; only the last value and the rising
    // order are certain.
    EXPECT_EQ(rec->written.back(), 100);
    // Every write happens in submission order.
    EXPECT_TRUE(std::is_sorted(rec->written.begin(), rec->written.end()));
}

TEST(PersistWriter, SubmissionToAClosedWriterIsDropped) {
    auto rec = std::make_shared<Recorder>();
    auto writer = spawn_recorder(rec);
    writer.submit(1);
    writer.close();
    writer.submit(2);
    EXPECT_FALSE(writer.is_open());
    // Closing gives up the shared state, so the counter reads 0 although one submission was
    // accepted.
    EXPECT_EQ(writer.submitted(), 0u);
    EXPECT_EQ(rec->written, (std::vector<int>{1}));
}

TEST(PersistWriter, CloseRightAfterASubmissionStillWritesIt) {
    auto rec = std::make_shared<Recorder>();
    {
        auto writer = spawn_recorder(rec);
        writer.submit(7);
    }  // dropping the handle closes it
    EXPECT_EQ(rec->written, (std::vector<int>{7}));
}

TEST(PersistWriter, FailuresAreSentWithTheLabelOnePerFailedWrite) {
    auto rec = std::make_shared<Recorder>();
    auto writer = spawn_recorder(rec);
    // Taken before the flush, since closing resets the writer's own receiver; this clone still
    // reaches the queue.
    auto failures = writer.failures();
    {
        std::lock_guard lock(rec->mutex);
        rec->fail_next = true;
    }
    writer.submit(1);
    // Receiving the text proves the write of 1 has failed and used up the flag, so 2 can neither
    // replace 1 nor fail in its place.
    auto first = failures.receive_for(5s);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "Cannot save test: disk full");
    writer.submit(2);  // succeeds
    writer.flush_and_close();
    EXPECT_FALSE(failures.try_receive());
}

TEST(PersistWriter, FailuresNobodyReadsDoNotPileUp) {
    // A writer whose every write fails, with nobody taking the texts: the queue keeps the first.
    auto spawned = PersistWriter<int>::spawn(
        "Cannot save test", "test-writer",
        [](int& v) -> Result<void> { return Error("disk full " + std::to_string(v)); });
    ASSERT_TRUE(spawned.ok());
    PersistWriter<int> writer = std::move(*spawned);
    auto failures = writer.failures();
    // Waiting for the counters to meet makes every value a write of its own, 50 failures in all,
    // since a failed write counts as written too.
    for (int i = 1; i <= 50; ++i) {
        writer.submit(i);
        // The writer's own thread takes each text in turn.
        while (writer.written() < writer.submitted())
            std::this_thread::yield();
    }
    writer.flush_and_close();
    auto first = failures.try_receive();
    ASSERT_TRUE(first);
    // The text for 1 fills the only slot, so those for 2 to 50 are refused.
    EXPECT_EQ(*first, "Cannot save test: disk full 1");
    EXPECT_FALSE(failures.try_receive());
}

TEST(PersistWriter, AWakerHearsOfEveryAcceptedSend) {
    auto [tx, rx] = channel<std::string>(1);
    int woken = 0;
    rx.set_waker([&woken] { ++woken; });
    EXPECT_TRUE(tx.send("a"));
    EXPECT_FALSE(tx.send("b")) << "full: refused, and nobody is woken for it";
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(rx.try_receive(), "a");
    rx.set_waker(nullptr);
    // The send is accepted because "a" was taken, yet the count stays at 1 with the waker removed.
    EXPECT_TRUE(tx.send("c"));
    EXPECT_EQ(woken, 1);
}

TEST(PersistWriter, FlushReportsOnlyAFailureOfTheLastWrite) {
    for (bool last_fails : {false, true}) {
        auto rec = std::make_shared<Recorder>();
        auto writer = spawn_recorder(rec);
        {
            std::lock_guard lock(rec->mutex);
            rec->fail_next = true;
        }
        writer.submit(1);
        // Waits until the first write has failed; setting the flag again earlier could let that
        // same write clear it.
        writer.failures().receive_for(5s);
        if (last_fails) {
            std::lock_guard lock(rec->mutex);
            rec->fail_next = true;
        }
        writer.submit(2);
        ::testing::internal::CaptureStderr();
        writer.flush_and_close();
        std::string err = ::testing::internal::GetCapturedStderr();
        // A successful write of 2 clears the stored cause, so the flush prints only when 2 itself
        // failed.
        EXPECT_EQ(err, last_fails ? "Cannot save test: disk full\n" : "") << last_fails;
    }
}

TEST(PersistWriter, FlushAndCloseOnACleanupThreadFinishesWithinTheShutdownBound) {
    auto rec = std::make_shared<Recorder>();
    auto writer = spawn_recorder(rec);
    for (int i = 0; i < 1000; ++i)
        writer.submit(i);
    auto done = spawn_flush_and_close(std::move(writer));
    ASSERT_EQ(done.wait_for(2s), std::future_status::ready);
    // The signal completes after the flush, so the record is final here.
    EXPECT_EQ(rec->written.back(), 999);
}

TEST(PersistWriter, HasNoThreadUntilTheFirstSubmission) {
    auto rec = std::make_shared<Recorder>();
    auto writer = spawn_recorder(rec);
    EXPECT_FALSE(writer.thread_running());
    writer.submit(1);
    writer.flush_and_close();
    EXPECT_EQ(rec->written, (std::vector<int>{1}));
}

TEST(PersistWriter, AThreadThatEndedWhenIdleStartsAgainAndKeepsTheOrder) {
    // Each round ends with the writer idle long enough for its thread to end; the next
    // submission starts a new one, whose writes still follow the earlier ones.
    auto rec = std::make_shared<Recorder>();
    auto writer = spawn_recorder(rec);
    writer.set_idle_end(1ms);
    std::vector<int> expected;
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 20; ++i)
            writer.submit(round * 100 + i);
        // The newest value of each round: 19, 119, 219, 319 and 419.
        expected.push_back(round * 100 + 19);
        // A thread may end and restart within a round too; after the last submission, a stopped
        // thread means the pending slot is empty.
        ASSERT_TRUE(testing::wait_until([&] { return !writer.thread_running(); }));
        EXPECT_EQ(writer.written(), writer.submitted()) << "ends only with nothing pending";
    }
    writer.submit(1000);  // a thread starts and the close waits for its write
    writer.flush_and_close();
    expected.push_back(1000);
    ASSERT_FALSE(rec->written.empty());
    EXPECT_TRUE(std::is_sorted(rec->written.begin(), rec->written.end()));
    // Coalescing may skip values within a round, never the newest of one.
    for (int newest : expected)
        EXPECT_NE(std::find(rec->written.begin(), rec->written.end(), newest), rec->written.end())
            << newest;
}

TEST(Channel, BoundedChannelKeepsTheFirstAndDropsWhenNobodyListens) {
    auto [tx, rx] = channel<std::string>(1);
    EXPECT_TRUE(tx.send("one"));
    EXPECT_FALSE(tx.send("two"));
    EXPECT_EQ(rx.try_receive(), "one");
    auto clone = rx;
    EXPECT_TRUE(tx.send("three"));
    EXPECT_EQ(clone.try_receive(), "three");
    // The queue is empty by now, so the refusal below comes from having no receiver left, not from
    // a full slot.
    rx = Receiver<std::string>();
    clone = Receiver<std::string>();
    EXPECT_FALSE(tx.send("nobody"));
}

}  // namespace
}  // namespace zephrin::persist
