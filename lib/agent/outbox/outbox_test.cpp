#include "agent/outbox/outbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "agent/journal/chat_input_store.h"
#include "agent/journal/durable_queue.h"
#include "agent/journal/saved_input.h"
#include "base/testing/env.h"
#include "base/testing/wait.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

Prompt prompt(uint64_t id, std::string text = "hello") {
    Prompt p;
    p.id = id;
    p.text = std::move(text);
    p.model = "m";
    return p;
}

OutboxCommand submit(Prompt p, bool queued = false) {
    return {OutboxCommand::Submit{std::move(p), queued}};
}

class OutboxTest : public ::testing::Test {
protected:
    TempDir root{"outbox"};
    ScopedEnv env{"ZEPHRIN_STATE_DIR", (root / "state").string()};
    AgentStores stores;
    ChatState chat = [] {
        auto c = ChatState::create("/project");
        c.session = "s1";
        return c;
    }();
    std::shared_ptr<ConversationWriter> writer =
        std::make_shared<ConversationWriter>(chat.recovery->id, chat.session);
    std::shared_ptr<CommandChannel> channel = std::make_shared<CommandChannel>(writer);

    std::optional<std::string> stored_text() {
        std::optional<std::string> text;
        EXPECT_TRUE(with_chat_input_store(stores, [&](sqlite::Database& db) -> Result<void> {
                        auto st = ZTRY(db.prepare("SELECT queue FROM chat_queues WHERE id=?1"));
                        st.bind(1, chat.recovery->id);
                        if (ZTRY(st.step()))
                            text = st.column_text(0);
                        return {};
                    }).ok());
        return text;
    }
    void store_text(const std::string& text) {
        ASSERT_TRUE(with_chat_input_store(stores, [&](sqlite::Database& db) -> Result<void> {
                        auto st = ZTRY(
                            db.prepare("INSERT OR REPLACE INTO chat_queues VALUES(?1,'s1',?2,?3)"));
                        st.bind(1, chat.recovery->id).bind(2, text).bind(3, unix_now());
                        return st.run();
                    }).ok());
    }
    std::vector<uint64_t> stored_ids() {
        std::vector<uint64_t> ids;
        if (auto text = stored_text()) {
            auto queue = Queue::from_json(stores, *text);
            for (const auto& e : queue->prompts)
                ids.push_back(e.prompt.id);
        }
        return ids;
    }
};

TEST_F(OutboxTest, PromptIsRecordedBeforeThePostAndTrackedInFlight) {
    Outbox outbox;
    outbox.connection = channel;
    ASSERT_TRUE(outbox.send(stores, chat, submit(prompt(1))).ok());
    EXPECT_EQ(stored_ids(), (std::vector<uint64_t>{1}));
    EXPECT_EQ(outbox.pending.size(), 1u);
    EXPECT_TRUE(outbox.pending[0].status.is_sending());
    EXPECT_TRUE(outbox.in_flight.count(1));
    EXPECT_EQ(writer->in_flight_prompts.size(), 1u);
    ASSERT_TRUE(channel->try_receive());
    // The same input again records nothing new but is still posted.
    ASSERT_TRUE(send_command(stores, *channel, submit(prompt(1))).ok());
    EXPECT_EQ(stored_ids(), (std::vector<uint64_t>{1}));
    EXPECT_TRUE(channel->try_receive());
    auto clash = send_command(stores, *channel, submit(prompt(1, "other")));
    ASSERT_FALSE(clash.ok());
    EXPECT_EQ(clash.error().to_string(),
              "This message identifier already belongs to different input");
}

TEST_F(OutboxTest, SizeAndDrawingChecks) {
    auto p = prompt(1, std::string(kMaxInputBytes - 3, 'x'));
    p.images.push_back(ImageAttachment::from_bytes("image/png", "abc"));
    EXPECT_TRUE(check_prompt_input(p).ok());
    p.text += "y";
    EXPECT_EQ(check_prompt_input(p).error().to_string(),
              "This input exceeds the 8 MiB attachment and text limit");
    auto source =
        std::make_shared<const ImageAttachment>(ImageAttachment::from_bytes("image/png", "s"));
    auto tiny = prompt(2, "t");
    tiny.images.push_back(ImageAttachment::from_bytes(
        "image/png", "x", std::make_shared<ImageEdit>(ImageEdit{source, "", false, {}})));
    Outbox outbox;
    outbox.connection = channel;
    EXPECT_EQ(outbox.send(stores, chat, submit(tiny)).error().to_string(),
              "Image drawing is still being prepared");
    EXPECT_EQ(send_command(stores, *channel, submit(tiny)).error().to_string(),
              "Image drawing is still being prepared");
    EXPECT_FALSE(stored_text());
}

TEST_F(OutboxTest, FullChannelTakesTheRecordBack) {
    auto small = std::make_shared<CommandChannel>(writer, 1);
    ASSERT_TRUE(send_command(stores, *small, submit(prompt(1))).ok());
    auto before = stored_text();
    auto busy = send_command(stores, *small, submit(prompt(2)));
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error().to_string(), "Harness is unavailable or busy");
    EXPECT_EQ(stored_text(), before);
    // A post that fails after recording (the channel closes in between) is taken back as well.
    struct ClosingPort : CommandPort {
        std::shared_ptr<ConversationWriter> w;
        bool can_accept() const override { return true; }
        PostResult post(OutboxCommand) override { return PostResult::Closed; }
        std::shared_ptr<ConversationWriter> writer() const override { return w; }
    } closing;
    closing.w = writer;
    EXPECT_EQ(send_command(stores, closing, submit(prompt(3))).error().to_string(),
              "Harness is unavailable or busy");
    EXPECT_EQ(stored_ids(), (std::vector<uint64_t>{1}));
    ASSERT_EQ(writer->in_flight_prompts.size(), 1u);
    EXPECT_EQ(writer->in_flight_prompts[0].id, 1u);
}

TEST_F(OutboxTest, DisconnectedEditsAreSavedOtherCommandsRefused) {
    Outbox outbox;
    outbox.pending.push_back({prompt(1), PromptStatus::queued()});
    outbox.pending.push_back({prompt(2), PromptStatus::queued()});
    auto taken = outbox.send(stores, chat, {OutboxCommand::EditQueue{queue_edit::Take{1}}});
    ASSERT_TRUE(taken.ok());
    ASSERT_TRUE(taken->has_value());
    EXPECT_EQ((*taken)->id, 1u);
    EXPECT_EQ(stored_ids(), (std::vector<uint64_t>{2}));
    ASSERT_EQ(outbox.pending.size(), 1u) << "the queue shown is the one saved";
    EXPECT_EQ(outbox.pending[0].prompt.id, 2u);
    EXPECT_EQ(outbox.send(stores, chat, submit(prompt(3))).error().to_string(),
              "Harness is disconnected");
    EXPECT_EQ(stored_ids(), (std::vector<uint64_t>{2}));
}

// A command the connection cannot take, whatever its kind, is refused as busy: the view must not
// show a stop, an edit or an unsaved chat's prompt as delivered.
TEST_F(OutboxTest, ACommandThePortRefusesIsBusy) {
    struct ClosingPort : CommandPort {
        bool can_accept() const override { return true; }
        PostResult post(OutboxCommand) override { return PostResult::Closed; }
        std::shared_ptr<ConversationWriter> writer() const override { return nullptr; }
    } closing;
    const OutboxCommand commands[] = {
        {OutboxCommand::Other{}},
        {OutboxCommand::EditQueue{queue_edit::Clear{}}},
        submit(prompt(1)),
    };
    for (const OutboxCommand& command : commands) {
        auto sent = send_command(stores, closing, command);
        ASSERT_FALSE(sent.ok()) << command.kind.index();
        EXPECT_EQ(sent.error().to_string(), "Harness is unavailable or busy");
        // A port that takes it hands it over, and says so.
        ASSERT_TRUE(send_command(stores, *channel, command).ok()) << command.kind.index();
        auto received = channel->try_receive();
        ASSERT_TRUE(received);
        EXPECT_EQ(received->kind.index(), command.kind.index());
    }
}

// A queue that was to be read back and is no longer saved (the connection sent it all) reads
// back as empty and running, not as the stale copy.
TEST_F(OutboxTest, ASavedQueueThatIsGoneReadsBackEmpty) {
    Outbox outbox;
    outbox.pending.push_back({prompt(1), PromptStatus::queued()});
    outbox.paused = true;
    outbox.reload_saved_input = true;
    ASSERT_TRUE(outbox.reload_if_due(stores, chat).ok());
    EXPECT_TRUE(outbox.pending.empty());
    EXPECT_FALSE(outbox.paused);
    EXPECT_FALSE(outbox.reload_saved_input);
}

// The channel hands commands over in order; closing it wakes a receiver that waits, once what
// was posted before has been taken, and refuses later posts.
TEST_F(OutboxTest, TheCommandChannelDrainsInOrderAndWakesOnClose) {
    ASSERT_EQ(channel->post(submit(prompt(1))), CommandPort::PostResult::Sent);
    ASSERT_EQ(channel->post(submit(prompt(2))), CommandPort::PostResult::Sent);
    EXPECT_EQ(channel->receive()->prompt()->id, 1u);
    EXPECT_EQ(channel->try_receive()->prompt()->id, 2u);
    EXPECT_FALSE(channel->try_receive());
    auto waiting = std::async(std::launch::async, [&] { return channel->receive(); });
    channel->close();
    // The real clock only keeps a broken channel from hanging the test.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    EXPECT_EQ(channel->post(submit(prompt(3))), CommandPort::PostResult::Closed);
    EXPECT_FALSE(channel->can_accept());
    // A full channel refuses a post even from a sender that did not ask first.
    CommandChannel one(writer, 1);
    EXPECT_EQ(one.post(submit(prompt(4))), CommandPort::PostResult::Sent);
    EXPECT_EQ(one.post(submit(prompt(5))), CommandPort::PostResult::Full);
    EXPECT_EQ(one.try_receive()->prompt()->id, 4u);
    EXPECT_FALSE(one.try_receive());
}

// While connected, only a submit is the outbox's own to show at once; an edit or any other
// command goes to the connection, whose echo changes the queue shown.
TEST_F(OutboxTest, AConnectedEditOrOtherCommandLeavesThePendingListAlone) {
    Outbox outbox;
    outbox.connection = channel;
    outbox.pending.push_back({prompt(1), PromptStatus::queued()});
    const OutboxCommand commands[] = {
        {OutboxCommand::EditQueue{queue_edit::Take{1}}},
        {OutboxCommand::Other{}},
    };
    for (const OutboxCommand& command : commands) {
        auto sent = outbox.send(stores, chat, command);
        ASSERT_TRUE(sent.ok()) << command.kind.index();
        EXPECT_FALSE(sent->has_value()) << command.kind.index();
        ASSERT_EQ(outbox.pending.size(), 1u) << command.kind.index();
        EXPECT_EQ(outbox.pending[0].prompt.id, 1u);
        EXPECT_TRUE(outbox.in_flight.empty()) << command.kind.index();
        auto received = channel->try_receive();
        ASSERT_TRUE(received);
        EXPECT_EQ(received->kind.index(), command.kind.index());
    }
}

// The connection's thread sleeps in receive() between commands; a post must wake it. The test
// posts only once the receiver is seen asleep, so a post that forgets to wake it always shows.
TEST_F(OutboxTest, AReceiverAlreadyAsleepWakesForAPost) {
    std::atomic<long> receiver_tid{0};
    auto waiting = std::async(std::launch::async, [&] {
        receiver_tid = zephrin::testing::this_thread_id();
        return channel->receive();
    });
    auto asleep = [&] {
        return receiver_tid != 0 && zephrin::testing::thread_asleep(receiver_tid);
    };
    ASSERT_TRUE(zephrin::testing::wait_until(asleep));
    ASSERT_EQ(channel->post(submit(prompt(7))), CommandPort::PostResult::Sent);
    // The real clock only keeps a receiver that was never woken from hanging the test.
    const bool woke = waiting.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!woke)
        channel->close();
    ASSERT_TRUE(woke) << "the waiting receiver never saw the post";
    auto received = waiting.get();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->prompt()->id, 7u);
}

TEST_F(OutboxTest, ASavedQueueStillToBeReadBackIsReadBeforeInputIsJudged) {
    // The lost connection saved prompt 2 behind this copy's back.
    Queue saved;
    saved.prompts.push_back({prompt(2), PromptStatus::queued()});
    saved.paused = true;
    ASSERT_TRUE(save_queue(stores, chat, saved, nullptr).ok());
    Outbox outbox;
    outbox.pending.push_back({prompt(1), PromptStatus::queued()});
    outbox.reload_saved_input = true;
    EXPECT_EQ(outbox.send(stores, chat, submit(prompt(3))).error().to_string(),
              "Harness is disconnected");
    EXPECT_FALSE(outbox.reload_saved_input);
    ASSERT_EQ(outbox.pending.size(), 1u);
    EXPECT_EQ(outbox.pending[0].prompt.id, 2u);
    EXPECT_TRUE(outbox.paused);
    // An edit applies to the saved queue, not to the stale copy.
    outbox.reload_saved_input = true;
    auto taken = outbox.send(stores, chat, {OutboxCommand::EditQueue{queue_edit::Take{2}}});
    ASSERT_TRUE(taken.ok());
    ASSERT_TRUE(taken->has_value());
    EXPECT_TRUE(stored_ids().empty());

    // Input that truly cannot be read is refused as such, and kept.
    store_text("{broken");
    outbox.reload_saved_input = true;
    EXPECT_EQ(outbox.send(stores, chat, {OutboxCommand::EditQueue{queue_edit::Clear{}}})
                  .error()
                  .to_string(),
              "Saved chat input is unreadable; original data has been retained");
    EXPECT_TRUE(outbox.reload_saved_input);
    EXPECT_EQ(stored_text(), "{broken");
}

TEST_F(OutboxTest, SaveQueueRules) {
    Queue q;
    q.prompts.push_back({prompt(1), PromptStatus::sending()});
    ASSERT_TRUE(save_queue(stores, chat, q, writer.get()).ok());
    // The writer's in-flight prompts cannot be dropped by an older in-memory copy.
    writer->in_flight_prompts.push_back(prompt(2));
    ASSERT_TRUE(save_queue(stores, chat, Queue{}, writer.get()).ok());
    EXPECT_EQ(stored_ids(), (std::vector<uint64_t>{2}));
    remove_inflight_prompt(*writer, 2);
    ASSERT_TRUE(save_queue(stores, chat, Queue{}, writer.get()).ok());
    EXPECT_EQ(stored_text(), R"({"prompts":[],"paused":false})");
    auto no_session = chat;
    no_session.session.reset();
    ASSERT_TRUE(save_queue(stores, no_session, Queue{}, nullptr).ok());
    EXPECT_FALSE(stored_text());

    store_text("not json");
    auto r = save_queue(stores, chat, q, nullptr);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "Saving chat input");
    EXPECT_EQ(r.error().chain()[1], "Saved input is unreadable; original data has been retained");
    EXPECT_EQ(stored_text(), "not json");
    EXPECT_FALSE(send_command(stores, *channel, submit(prompt(5))).ok());
    EXPECT_EQ(stored_text(), "not json");

    writer->attached = false;
    EXPECT_EQ(save_queue(stores, chat, q, writer.get()).error().to_string(),
              "Saving chat input: The conversation writer was detached");
    // A connection that let go of the queue neither records into it nor takes anything back.
    store_text(R"({"prompts":[],"paused":false})");
    EXPECT_EQ(record_prompt(stores, *writer, prompt(6)).error().to_string(),
              "The conversation writer was detached");
    EXPECT_EQ(take_back_prompt(stores, *writer, 6).error().to_string(),
              "The conversation writer was detached");
    EXPECT_EQ(stored_text(), R"({"prompts":[],"paused":false})");
    auto bare = chat;
    bare.recovery.reset();
    EXPECT_EQ(save_queue(stores, bare, q, nullptr).error().to_string(),
              "Chat recovery identity is missing");
}

TEST_F(OutboxTest, LoadQueueForSession) {
    ASSERT_TRUE(with_chat_input_store(stores, [&](sqlite::Database& db) -> Result<void> {
                    EXPECT_TRUE(
                        load_queue_for_session(stores, db, "missing", "s1")->prompts.empty());
                    return {};
                }).ok());
    Queue q;
    q.prompts.push_back({prompt(1), PromptStatus::queued()});
    ASSERT_TRUE(save_queue(stores, chat, q, nullptr).ok());
    ASSERT_TRUE(
        with_chat_input_store(stores, [&](sqlite::Database& db) -> Result<void> {
            EXPECT_EQ(
                load_queue_for_session(stores, db, chat.recovery->id, "s2").error().to_string(),
                "Saved input belongs to another conversation");
            EXPECT_EQ(load_queue_for_session(stores, db, chat.recovery->id, "s1")->prompts.size(),
                      1u);
            return {};
        }).ok());
}

}  // namespace
}  // namespace zephrin::agent
