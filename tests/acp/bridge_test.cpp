// The bridge between a chat connection and the thread that shows it, against the SDK test agent.

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "agent/acp/chat_bridge.h"
#include "agent/runtime/channel.h"
#include "base/testing/env.h"
#include "base/testing/wait.h"
#include "test_support/test_agent.h"

namespace zephrin::agent {
namespace {

using namespace std::chrono_literals;

// A stand-in for the UI thread: posted jobs wait until the test runs them on its own thread.
class QueuePoster : public ThreadPoster {
public:
    void post(std::function<void()> job) override {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        ready_.notify_all();
    }
    // Runs posted jobs on the calling thread until `done` holds; false when nothing came for 60 s.
    bool run_until(const std::function<bool()>& done) {
        while (!done()) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                if (!ready_.wait_for(lock, 60s, [this] { return !jobs_.empty(); }))
                    return false;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
        return true;
    }
    // Blocks until a job is posted; false when nothing came for 60 s (the agent is a real process).
    bool wait_for_job() {
        std::unique_lock lock(mutex_);
        return ready_.wait_for(lock, 60s, [this] { return !jobs_.empty(); });
    }
    std::size_t waiting() {
        std::lock_guard lock(mutex_);
        return jobs_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
};

class BridgeTest : public ::testing::Test, protected testing::AgentRig {
protected:
    BridgeTest() : AgentRig("acp-bridge") {}
    ChatState chat() {
        ChatState c = ChatState::create(work);
        c.harness = Harness::Claude;
        return c;
    }

    static Prompt hello() {
        Prompt p;
        p.id = 1;
        p.text = "hello";
        p.model = "default";
        return p;
    }

    std::shared_ptr<QueuePoster> poster = std::make_shared<QueuePoster>();
};

TEST_F(BridgeTest, EventsReachTheViewThreadInOrderAndCommandsGoBack) {
    std::vector<ChatEvent> seen;
    std::thread::id view = std::this_thread::get_id();
    bool elsewhere = false;
    ChatBridge bridge(*test.context, start_chat_connection(*test.context, chat(), {}, false),
                      poster, [&](ChatEvent e) {
                          elsewhere |= std::this_thread::get_id() != view;
                          seen.push_back(std::move(e));
                      });
    ASSERT_TRUE(bridge.send_command(chat_command::Submit{hello(), false}).ok());
    bool ended = poster->run_until([&] {
        for (const auto& e : seen) {
            if (auto* b = std::get_if<chat_event::Busy>(&e); b && !b->busy)
                return true;
        }
        return false;
    });
    ASSERT_TRUE(ended);
    EXPECT_FALSE(elsewhere);
    std::string text;
    for (const auto& e : seen) {
        if (auto* t = std::get_if<chat_event::AgentText>(&e))
            text += t->text;
    }
    EXPECT_EQ(text, "echo: hello");
}

// Every event of every batch reaches the view's thread, in order. A start that fails says three
// things (the diagnosis, the error, the end); the first batch waits on the view's thread until
// the connection has said all three, so the rest come as a batch of more than one.
TEST_F(BridgeTest, EveryEventOfEveryBatchIsDelivered) {
    test.context->arm_simulated_start_failure(SimulatedStartFailure::SignIn);
    std::vector<ChatEvent> seen;
    ChatBridge bridge(*test.context, start_chat_connection(*test.context, chat(), {}, false),
                      poster, [&](ChatEvent e) { seen.push_back(std::move(e)); });
    ASSERT_TRUE(poster->wait_for_job());
    ASSERT_TRUE(zephrin::testing::wait_until([&] {
        return bridge.connection().events()->closed();
    })) << "the connection never ended";
    EXPECT_TRUE(poster->run_until([&] { return seen.size() >= 3; }))
        << "only " << seen.size() << " events were delivered";
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<chat_event::Diagnosis>(seen[0]));
    EXPECT_TRUE(std::holds_alternative<chat_event::Error>(seen[1]));
    EXPECT_TRUE(std::holds_alternative<chat_event::Closed>(seen[2]));
}

// Once the connection has ended and its last events are delivered, the bridge's task ends on its
// own, though the bridge still stands: it posts nothing after the end.
TEST_F(BridgeTest, TheBridgesTaskEndsWithTheConnectionsEvents) {
    test.context->arm_simulated_start_failure(SimulatedStartFailure::SignIn);
    std::vector<ChatEvent> seen;
    ChatBridge bridge(*test.context, start_chat_connection(*test.context, chat(), {}, false),
                      poster, [&](ChatEvent e) { seen.push_back(std::move(e)); });
    ASSERT_TRUE(poster->run_until([&] {
        return !seen.empty() && std::holds_alternative<chat_event::Closed>(seen.back());
    })) << "the connection's end was never delivered";
    EXPECT_TRUE(runtime().drain(std::chrono::seconds(30)))
        << "the bridge's task still runs after its connection's events ended";
    EXPECT_EQ(poster->waiting(), 0u) << "the bridge posted something after the end";
}

// A bridge dropped while a batch waits on the view's thread, which never runs it, ends its task
// at once: the view's thread may be gone with the window.
TEST_F(BridgeTest, ADroppedBridgeEndsItsTaskThoughItsBatchNeverRuns) {
    // Orvik's adapter is the chat's own, so nothing stays running once the chat has gone.
    ChatState orvik = chat();
    orvik.harness = Harness::Orvik;
    {
        ChatBridge bridge(*test.context, start_chat_connection(*test.context, orvik, {}, false),
                          poster, [](ChatEvent) {});
        ASSERT_TRUE(bridge.send_command(chat_command::Submit{hello(), false}).ok());
        ASSERT_TRUE(poster->wait_for_job());
    }
    EXPECT_TRUE(runtime().drain(std::chrono::seconds(30)))
        << "the dropped bridge's task waits for a batch nobody runs";
}

TEST_F(BridgeTest, AGoneBridgeDeliversNothingMore) {
    int delivered = 0;
    {
        ChatBridge bridge(*test.context, start_chat_connection(*test.context, chat(), {}, false),
                          poster, [&](ChatEvent) { ++delivered; });
        ASSERT_TRUE(bridge.send_command(chat_command::Submit{hello(), false}).ok());
        // Wait until a batch is posted, but do not run it while the bridge lives.
        ASSERT_TRUE(poster->wait_for_job());
    }
    // The batch posted before the bridge went runs on the view's thread and hands nothing over.
    std::size_t left = poster->waiting();
    for (std::size_t i = 0; i < left; ++i) {
        bool ran = false;
        poster->run_until([&] { return std::exchange(ran, true); });
    }
    EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace zephrin::agent
