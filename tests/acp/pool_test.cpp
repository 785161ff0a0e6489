// The adapter pool, the handshake, routing and session ownership against the SDK test agent.

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "agent/pool/adapter_pool.h"
#include "agent/pool/diagnosis.h"
#include "base/testing/env.h"
#include "base/testing/wait.h"
#include "test_support/test_agent.h"

namespace zephrin::agent {
namespace {

using nlohmann::json;
using testing::read_journal;
using testing::TestAgentLauncher;

// Drives the adapter pool against real agent processes while the test moves the clock. A test
// picks the agent's behaviour with use(), takes an adapter, usually wraps it in a lease, and then
// checks the lease's inbox, the journal of messages the agent received, or the pool's slot. Chat
// identities built on the same session registry compete for session ids, and an identity counts as
// live only while its command channel is open. Deadlines are reached by advancing the test clock,
// but a process ending happens on real threads and has to be polled for.
class PoolTest : public ::testing::Test, protected testing::AgentRig {
protected:
    PoolTest() : AgentRig("acp-pool") {}
    AdapterPool& pool() { return test.pool(); }
    // Blocks the calling thread until the start finishes. A failure is recorded without stopping
    // the test and comes back as null, so a caller that dereferences the result asserts it first.
    // Tests that expect a failure call take_adapter directly instead.
    std::shared_ptr<AdapterHandle> take(Harness h, std::optional<std::filesystem::path> dir = {}) {
        auto r = runtime().block_on(pool().take_adapter(h, dir));
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_string());
        return r.ok() ? *r : nullptr;
    }
    // Whether `conn` closes within the bound for real threads (the adapter is a process).
    static bool closes(const RpcConnection& conn) {
        return zephrin::testing::wait_until([&] { return conn.closed(); });
    }
    // The identity of a pretend chat connection: live while `commands` is open.
    struct Chat {
        // Declared before the owner because members are initialised in declaration order and the
        // owner's constructor is given this channel. Closing it is how a test makes the chat go
        // away while the owner object still exists.
        std::shared_ptr<Channel<int>> commands = Channel<int>::make(64);
        SessionOwner owner;
        Chat(SessionRegistry& registry, Harness h) : owner(registry, h, commands) {}
    };
};

TEST_F(PoolTest, InitializeIsAcceptedBySdkAndCapabilitiesAreRead) {
    use("");
    auto adapter = take(Harness::Claude);
    ASSERT_TRUE(adapter);
    EXPECT_TRUE(adapter->steering);
    EXPECT_TRUE(adapter->fork);
    auto msgs = read_journal(journal);
    // Stops here on an empty journal, since the next lines index its first entry.
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs[0]["method"], "initialize");
    EXPECT_EQ(msgs[0]["params"]["clientInfo"]["name"], "zephrin");
}

// An adapter that reads its handshake and never answers it does not hold its harness for good:
// at the bound the start fails, saying who did not answer, and the next chat starts a fresh one.
TEST_F(PoolTest, AnAdapterSilentAtItsHandshakeFailsItsStart) {
    use("init_hang");
    // Written by the starter thread and read only after the join, which is what makes the access
    // safe without a lock. Being empty also tells a start that never returned from one that
    // failed.
    std::optional<Result<std::shared_ptr<AdapterHandle>>> started;
    std::thread starter(
        [&] { started = runtime().block_on(pool().take_adapter(Harness::Codex, {})); });
    // The request must have reached the agent first, so that the wait being timed is the one for
    // its answer and not the launch.
    sent_at_least("initialize", 1);
    // The clock has not moved yet, so the deadline is exactly now plus the bound. Advancing before
    // the waiter exists would let it compute a later deadline that the single advance below never
    // reaches.
    const bool bounded =
        test.clock->await_waiter(test.clock->now() + kHandshakeBound, std::chrono::seconds(60));
    EXPECT_TRUE(bounded) << "the handshake is awaited without a deadline";
    if (!bounded)
        pool().shutdown();  // ends the wait, so the test fails instead of hanging
    test.clock->advance(kHandshakeBound);
    starter.join();
    ASSERT_TRUE(started.has_value());
    ASSERT_FALSE(started->ok());
    EXPECT_EQ(started->error().to_string(), "Codex did not answer");
    use("");
    EXPECT_TRUE(take(Harness::Codex));
    // One launch for the silent adapter and one for its replacement: the failed start was not kept
    // for the next chat to share.
    EXPECT_EQ(launcher->launches(), 2);
}

// At quit the pool ends every adapter it started, pooled or private, even one a chat still holds:
// whatever waits on an adapter then ends too, instead of holding the quit until its own time-out.
TEST_F(PoolTest, ShutdownEndsEveryAdapterItStarted) {
    use("");
    zephrin::testing::TempDir folder("orvik-quit");
    // Both handles stay held across the shutdown, so the connections cannot be closing merely
    // because a last reference was dropped.
    auto pooled = take(Harness::Claude);
    auto own = take(Harness::Orvik, folder.path());
    ASSERT_TRUE(pooled && own);
    pool().shutdown();
    EXPECT_TRUE(zephrin::testing::wait_until(
        [&] { return pooled->connection->closed() && own->connection->closed(); }));
}

// An adapter whose launch was under way as the pool shut down (a spare started just before quit)
// ends too, and its start fails, instead of serving on past the pool and holding the close.
TEST_F(PoolTest, AnAdapterLaunchedAsThePoolShutsDownEndsToo) {
    use("");
    launcher->hold_launches(true);
    std::optional<Result<std::shared_ptr<AdapterHandle>>> started;
    std::thread starter(
        [&] { started = runtime().block_on(pool().take_adapter(Harness::Claude, {})); });
    // The shutdown has to fall inside the launch. Without this wait the pool could already be shut
    // down when the take begins, and the late launch would never be exercised.
    EXPECT_TRUE(launcher->await_held_launch()) << "the launch never began";
    pool().shutdown();
    // Released only after the shutdown has returned, so the process comes up for a pool that no
    // longer accepts it.
    launcher->hold_launches(false);
    starter.join();
    ASSERT_TRUE(started.has_value());
    EXPECT_FALSE(started->ok()) << "an adapter was handed out after the pool shut down";
    EXPECT_TRUE(runtime().drain(std::chrono::seconds(30)))
        << "the adapter's task outlived the pool";
}

TEST_F(PoolTest, CapabilityFlagsFollowTheHarness) {
    // Each row feeds a raw handshake reply straight to the parser. Steering is read from a place
    // that depends on the harness: the same "_meta" reply gives true for Codex and false for
    // Orvik, whose flag sits under its own key in agentCapabilities. Fork counts when it is an
    // object, even an empty one, or true; false and the string "yes" do not count.
    struct Case {
        const char* reply;
        Harness harness;
        bool steering;
        bool fork;
    } cases[] = {
        {R"({})", Harness::Codex, false, false},
        {R"({"_meta":{"steering":{"supported":true}}})", Harness::Codex, true, false},
        {R"({"_meta":{"steering":{"supported":true}}})", Harness::Orvik, false, false},
        {R"({"agentCapabilities":{"_meta":{"orvik":{"steering":true}}}})", Harness::Orvik, true,
         false},
        {R"({"agentCapabilities":{"_meta":{"orvik":{"steering":true}}}})", Harness::Pi, false,
         false},
        {R"({"_meta":{"steering":{"supported":"yes"}}})", Harness::Claude, false, false},
        {R"({"agentCapabilities":{"sessionCapabilities":{"fork":{}}}})", Harness::Pi, false, true},
        {R"({"agentCapabilities":{"sessionCapabilities":{"fork":true}}})", Harness::Pi, false,
         true},
        {R"({"agentCapabilities":{"sessionCapabilities":{"fork":false}}})", Harness::Pi, false,
         false},
        {R"({"agentCapabilities":{"sessionCapabilities":{"fork":"yes"}}})", Harness::Pi, false,
         false},
    };
    // The reply is printed on failure because the rows have no names.
    for (const Case& c : cases) {
        AdapterCapabilities caps = read_capabilities(json::parse(c.reply), c.harness);
        EXPECT_EQ(caps.steering, c.steering) << c.reply;
        EXPECT_EQ(caps.fork, c.fork) << c.reply;
    }
}

TEST_F(PoolTest, ChatsOfOneHarnessShareOneAdapterStartedOnce) {
    use("");
    // Each thread writes its own pointer, and both are read only after the joins.
    std::shared_ptr<AdapterHandle> a, b;
    std::thread t1([&] { a = take(Harness::Claude); });
    std::thread t2([&] { b = take(Harness::Claude); });
    t1.join();
    t2.join();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a, b);
    // The two takes may overlap, so the later one has to join or reuse the first start. Equal
    // pointers alone would not show that a second process had been launched and thrown away.
    EXPECT_EQ(launcher->launches(), 1);
    auto codex = take(Harness::Codex);
    EXPECT_NE(codex, a);
}

TEST_F(PoolTest, NewPackageSpecStartsANewAdapterWhileOldLeasesKeepTheirs) {
    use("");
    auto old_adapter = take(Harness::Pi);
    // Stands for a chat still working on the old adapter when the package changes.
    AdapterLease lease(pool(), old_adapter);
    launcher->set_package_spec("adapter@2.0.0");
    auto fresh = take(Harness::Pi);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, old_adapter);
    // The slot has moved on to the new adapter, so later chats get that one, while the old one
    // stays open for its holders.
    EXPECT_EQ(pool().pooled_adapter_for_testing(Harness::Pi), fresh);
    EXPECT_FALSE(old_adapter->connection->closed());
}

TEST_F(PoolTest, OrvikChatsGetPrivateAdaptersInTheirFolders) {
    use("");
    zephrin::testing::TempDir one("orvik-a"), two("orvik-b");
    auto a = take(Harness::Orvik, one.path());
    auto b = take(Harness::Orvik, two.path());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    // On Linux this link names the folder the process really runs in. The expected path is made
    // canonical because the link's target is already resolved, while the temporary path may itself
    // pass through a symbolic link.
    EXPECT_EQ(
        std::filesystem::read_symlink("/proc/" + std::to_string(a->connection->pid()) + "/cwd"),
        std::filesystem::canonical(one.path()));
    EXPECT_EQ(
        std::filesystem::read_symlink("/proc/" + std::to_string(b->connection->pid()) + "/cwd"),
        std::filesystem::canonical(two.path()));
    // Private adapters never occupy the harness's slot, so a later chat cannot be given one that
    // runs in another chat's folder.
    EXPECT_EQ(pool().pooled_adapter_for_testing(Harness::Orvik), nullptr);
    // Outside the pool an adapter ends with its last reference.
    auto conn = a->connection;
    // The connection was copied first so its end can still be observed. Holding the connection
    // alone must not keep the adapter running; only the handle does.
    a.reset();
    EXPECT_TRUE(closes(*conn)) << "an Orvik adapter nobody holds is still running";
}

TEST_F(PoolTest, KilledAdapterIsReplacedAtTheNextTake) {
    use("");
    auto a = take(Harness::Codex);
    ASSERT_TRUE(a);
    ::kill(a->connection->pid(), SIGKILL);
    // The kill is noticed asynchronously. A take made before the connection reads as closed could
    // still be given the dead adapter.
    ASSERT_TRUE(closes(*a->connection)) << "the killed adapter's connection stays open";
    EXPECT_EQ(pool().pooled_adapter_for_testing(Harness::Codex), a);  // not replaced earlier
    auto b = take(Harness::Codex);
    EXPECT_NE(a, b);
}

TEST_F(PoolTest, FailedInstallLeavesTheSlotAndTheNextTakeTriesAgain) {
    use("");
    launcher->set_fail("npm install failed");
    auto r = runtime().block_on(pool().take_adapter(Harness::Claude, std::nullopt));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), "npm install failed");
    // A failed start is not remembered: the slot is empty, so the next take launches again instead
    // of repeating the old error.
    EXPECT_EQ(pool().pooled_adapter_for_testing(Harness::Claude), nullptr);
    launcher->set_fail(std::nullopt);
    EXPECT_TRUE(take(Harness::Claude));
}

TEST_F(PoolTest, AdapterExitingAtStartReportsItsLastWords) {
    use("exit_at_start");
    auto exited = runtime().block_on(pool().take_adapter(Harness::Claude, std::nullopt));
    ASSERT_FALSE(exited.ok());
    // The diagnosis combines the harness's display name with the last line the process left
    // behind, here "Claude Code" and the text after "stopped:".
    auto d = diagnose_harness_failure(exited.error(), Harness::Claude, launcher.get());
    EXPECT_EQ(d.message, "Claude Code stopped: fatal: cannot load the model list");
}

TEST_F(PoolTest, RefusedHandshakeAsksForSignIn) {
    use("init_auth");
    auto auth = runtime().block_on(pool().take_adapter(Harness::Claude, std::nullopt));
    ASSERT_FALSE(auth.ok());
    // The refusal travels as a typed payload on the error, so callers can tell it from an ordinary
    // failure without matching text. The assertion guards the dereference on the next line.
    ASSERT_NE(auth.error().find_payload<HarnessStatus>(), nullptr);
    EXPECT_EQ(auth.error().find_payload<HarnessStatus>()->kind, HarnessStatus::Kind::SignIn);
    EXPECT_EQ(diagnose_harness_failure(auth.error(), Harness::Claude, launcher.get()).message,
              "Sign in to Claude Code to continue");
}

TEST_F(PoolTest, IdleAdapterSurvivesOneCheckAndEndsAtTheSecond) {
    use("");
    auto a = take(Harness::Codex);
    ASSERT_TRUE(a);
    auto conn = a->connection;
    // Leaves the pool as the only holder, which is what makes the adapter idle. The connection is
    // kept just to watch it close.
    a.reset();
    // The checks are thirty seconds apart. At 30 s the adapter is found idle and spared; at 60 s
    // it is still idle and is ended. An adapter released just before a check therefore gets at
    // least one whole interval.
    testing::advance_when_parked(*test.clock, std::chrono::seconds(30));
    EXPECT_FALSE(conn->closed());
    testing::advance_when_parked(*test.clock, std::chrono::seconds(30));
    ASSERT_TRUE(closes(*conn)) << "the idle adapter was not ended at the second check";
    EXPECT_EQ(pool().pooled_adapter_for_testing(Harness::Codex), nullptr);
}

TEST_F(PoolTest, LeaseReceivesAccountStatusFirst) {
    use("auth_status");
    auto a = take(Harness::Claude);
    ASSERT_TRUE(a);
    // A failed assertion in here returns from the lambda only, so the test goes on to check the
    // second lease as well.
    auto expect_status = [](const std::optional<RoutedItem>& item) {
        ASSERT_TRUE(item) << "no account status reached the lease";
        auto* st = std::get_if<AccountStatus>(&*item);
        ASSERT_NE(st, nullptr);
        EXPECT_EQ(st->label, "tester@example.com");
        ASSERT_TRUE(st->account);
        EXPECT_EQ(st->account->plan, "pro");
    };
    // The agent sends its status before it answers the handshake, and the adapter's lines are
    // routed in the order they come: once the adapter is taken the status is known, so a lease
    // has it at once or never, and nothing is waited for.
    AdapterLease first(pool(), a);
    expect_status(first.inbox()->try_receive());
    // A second lease receives it too, before anything else.
    AdapterLease second(pool(), a);
    // The first lease has already consumed its copy, so the status must be kept with the adapter
    // and given to each new lease rather than drained from one shared queue.
    expect_status(second.inbox()->try_receive());
}

// Opens a session on the adapter for `chat` and returns its id.
std::string new_session(AgentRuntime& runtime, AdapterLease& lease, SessionOwner& owner) {
    // The coroutine captures by reference. That holds because block_on does not return until it
    // has finished, so the lease, the owner and the lambda itself outlive it.
    return runtime.block_on([&]() -> asio::awaitable<std::string> {
        json params = json::object();
        params["cwd"] = "/tmp";
        params["mcpServers"] = json::array();
        std::string method = "session/new";
        auto r = co_await acp_request(lease.adapter()->connection, method, params);
        EXPECT_TRUE(r.ok());
        std::string id = (*r)["sessionId"];
        // The agent knows the session from its reply on, but the lease receives its updates only
        // once it is opened here for the owner. Updates arriving in between have to be held back.
        auto opened = co_await lease.open_session(owner, id);
        EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().to_string());
        co_return id;
    }());
}

TEST_F(PoolTest, UpdatesSentBeforeTheSessionOpensAreDeliveredInOrder) {
    use("early_updates");
    auto a = take(Harness::Claude);
    AdapterLease lease(pool(), a);
    Chat chat(test.context->sessions(), Harness::Claude);
    std::string id = new_session(runtime(), lease, chat.owner);
    std::vector<std::string> texts;
    // Empties the inbox without waiting, so the early updates must already be there when the open
    // returns. Other kinds of items are passed over.
    while (auto item = lease.inbox()->try_receive()) {
        if (auto* u = std::get_if<RoutedSessionUpdate>(&*item)) {
            EXPECT_EQ(u->session_id, id);
            texts.push_back(u->update["content"]["text"]);
        }
    }
    // Comparing the whole list catches a lost, repeated or swapped update.
    EXPECT_EQ(texts, (std::vector<std::string>{"early-1", "early-2"}));
}

TEST_F(PoolTest, SecondTabIsRefusedUntilTheFirstLetsGo) {
    use("");
    auto a = take(Harness::Claude);
    AdapterLease lease(pool(), a);
    auto first = std::make_unique<Chat>(test.context->sessions(), Harness::Claude);
    std::string id = new_session(runtime(), lease, first->owner);
    Chat second(test.context->sessions(), Harness::Claude);
    auto refused = second.owner.claim(id);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().to_string(), "This conversation is open in another tab");
    // The same id under another harness is another session.
    Chat codex(test.context->sessions(), Harness::Codex);
    EXPECT_TRUE(codex.owner.claim(id).ok());
    // Claiming twice keeps one entry in the owned list.
    EXPECT_TRUE(first->owner.claim(id).ok());
    EXPECT_EQ(first->owner.owned(), std::vector<std::string>{id});
    // The first owner still exists and still lists the id. Its closed channel alone makes the
    // claim stale, and the next claimant takes it over.
    first->commands->close();
    EXPECT_TRUE(second.owner.claim(id).ok());
}

TEST_F(PoolTest, ClosedConnectionCannotClaim) {
    Chat chat(test.context->sessions(), Harness::Pi);
    chat.commands->close();
    // The id is unknown to everyone, so the refusal can only be about the claimant's own closed
    // channel.
    auto r = chat.owner.claim("x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), "Conversation closed");
}

TEST_F(PoolTest, CloseMissingMethodCountsAsConfirmed) {
    use("close_missing");
    auto a = take(Harness::Claude);
    auto lease = std::make_unique<AdapterLease>(pool(), a);
    Chat chat(test.context->sessions(), Harness::Claude);
    std::string id = new_session(runtime(), *lease, chat.owner);
    // Returns without waiting for the agent's answer, so the close may still be in progress when
    // the next lease asks for the same id.
    lease->acp_cancel_and_close_session(id);
    // The next opener waits for the close, then gets the session.
    AdapterLease other(pool(), a);
    auto r = runtime().block_on(other.open_session(chat.owner, id));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_string());
    // The agent does not know the close method. That error is still an answer, so the id is not
    // left blocked as it would be after silence.
    EXPECT_FALSE(a->routing->is_unconfirmed(id));
    auto msgs = read_journal(journal);
    bool cancel = false, close = false;
    // Taken by non-const reference because indexing a missing key is allowed only on a mutable
    // json object, where it yields null. Replies in the journal have no method and simply do not
    // match.
    for (auto& m : msgs) {
        cancel |= m["method"] == "session/cancel";
        close |= m["method"] == "session/close";
    }
    EXPECT_TRUE(cancel && close);
}

TEST_F(PoolTest, UnconfirmedCloseBlocksTheSessionUntilTheAdapterExits) {
    use("close_silent");
    auto a = take(Harness::Claude);
    auto lease = std::make_unique<AdapterLease>(pool(), a);
    auto chat = std::make_unique<Chat>(test.context->sessions(), Harness::Claude);
    std::string id = new_session(runtime(), *lease, chat->owner);
    lease->acp_cancel_and_close_session(id);
    // Runs out the five seconds the close has to be answered in, once something is waiting on the
    // clock. From here the session counts as unconfirmed.
    testing::advance_when_parked(*test.clock, std::chrono::seconds(5));
    AdapterLease other(pool(), a);
    Chat next(test.context->sessions(), Harness::Claude);
    // Drops the old identity, so the refusal below cannot be the one about another tab.
    chat.reset();
    auto r = runtime().block_on(other.open_session(next.owner, id));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(),
              "The previous session did not confirm closure. Close this harness’s other chats and "
              "reconnect after its adapter exits.");
    // The block covers a bare claim too, so it cannot be sidestepped by claiming the id without
    // opening it.
    EXPECT_FALSE(next.owner.claim(id).ok());
    a->connection->close();
    ASSERT_TRUE(closes(*a->connection)) << "the adapter's connection stays open after its close";
    // With the adapter gone, nothing can still be running the old session, and the id becomes free
    // again.
    EXPECT_TRUE(next.owner.claim(id).ok());
}

}  // namespace
}  // namespace zephrin::agent
