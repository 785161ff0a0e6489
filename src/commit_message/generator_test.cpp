// The commit-message worker against the protocol client's scripted SDK agent.

#include "commit_message/generator.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/testing/wait.h"
#include "commit_message/staged_snapshot.h"
#include "git/test_repo.h"
#include "test_support/test_agent.h"

namespace zephrin::commit_message {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Gives each test its own repository with one staged edit, its own queues and its own token, so no
// event or cancellation carries over between tests. A test may pick another scripted scenario with
// `use`, but must do so before `run`, which starts the worker.
struct GeneratorTest : ::testing::Test, agent::testing::AgentRig {
    GeneratorTest() : AgentRig("commit-gen", "config,commit") {}
    git::testing::TestRepo repo{"commit-repo"};
    RequestQueue requests{32};
    EventQueue events{128};
    git::CancellationToken token;

    void SetUp() override {
        // A fixed list replaces discovery, so whether a model exists depends on this list alone:
        // "sonnet" is found, "nonexistent" is not.
        context().set_model_discovery(
            [](agent::Harness, const std::filesystem::path&) -> Result<json> {
                return json::array(
                    {{{"id", "opus"}, {"name", "Opus"}, {"reasoning", json::array()}},
                     {{"id", "sonnet"}, {"name", "Sonnet"}, {"reasoning", json::array()}}});
            });
        // The first commit gives the index something to differ from. Without the final `add`, the
        // staged diff would be empty and write_staged_diff would refuse it with kNothingStaged.
        repo.init();
        repo.write("hello.txt", "hello\n");
        repo.commit_all("first");
        repo.write("hello.txt", "hello, world\n");
        repo.git({"add", "hello.txt"});
    }
    // Runs one worker to its end and returns what it reported.
    std::vector<GeneratorEvent> run(std::optional<std::string> model = "sonnet",
                                    agent::Harness harness = agent::Harness::Claude) {
        auto handle = repo.open().with_cancellation(token);
        // Queued before the thread starts, so the request is already waiting when the worker first
        // looks. The queue holds 32, so this send can't find it full.
        EXPECT_TRUE(requests.try_send(GenerateRequest{handle, model, std::nullopt, harness}));
        std::thread worker([&] {
            run_commit_message_generator(context(), harness, std::nullopt, requests, events, token);
            // Closing comes after the worker has returned. The loop below ends only on a closed
            // queue, so without this line it would wait until it times out.
            events.close();
        });
        // The worker thread talks to the agent's process and closes the channel at its end.
        std::vector<GeneratorEvent> seen;
        // `closed` is written only by a try_receive that finds the queue empty, so events sent
        // before the close are all collected before the predicate turns true.
        EXPECT_TRUE(zephrin::testing::wait_until([&] {
            bool closed = false;
            while (auto e = events.try_receive(&closed))
                seen.push_back(std::move(*e));
            return closed;
        }));
        // The thread holds references to this fixture and to locals of `run`, so it must end
        // before they go. A timed-out wait only records a failure, so the join is still reached.
        worker.join();
        return seen;
    }
    // Returns the first event of type E, or null when there is none. The pointer points into
    // `events`, so the caller must keep that vector alive while using it.
    template <typename E>
    static const E* find(const std::vector<GeneratorEvent>& events) {
        for (const auto& e : events)
            if (auto* x = std::get_if<E>(&e))
                return x;
        return nullptr;
    }
};

TEST_F(GeneratorTest, WritesTheMessageFromTheReplyAfterTheAgentsLastToolCall) {
    auto seen = run();
    const auto* failed = find<generator_event::Failed>(seen);
    // The streamed text is evaluated only when the assertion fails, so `failed` is not
    // dereferenced while null.
    ASSERT_EQ(failed, nullptr) << failed->text;
    const auto* generated = find<generator_event::Generated>(seen);
    ASSERT_NE(generated, nullptr);
    EXPECT_EQ(generated->message, "Add the greeting");
    ASSERT_NE(find<generator_event::Models>(seen), nullptr);
    auto prompts = sent("session/prompt");
    ASSERT_EQ(prompts.size(), 1u);
    const std::string text = prompts[0]["prompt"][0]["text"];
    // The size that commit_prompt writes into its second paragraph, as in "(120 bytes, 9 lines)",
    // reached the agent.
    EXPECT_NE(text.find("bytes, "), std::string::npos);
    EXPECT_TRUE(text.starts_with("Write a Git commit message for a human to review."));
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "hello.txt\n")
        << "nothing in the repository changed";
}

TEST_F(GeneratorTest, AnEditingToolCallEndsTheWorker) {
    // `run` defaults to Claude, so this also shows that an edit ends the worker under a harness
    // that has a read-only mode.
    use("config,commit,commit_edit");
    auto seen = run();
    const auto* failed = find<generator_event::Failed>(seen);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->text, kModifyRefused);
    EXPECT_EQ(find<generator_event::Generated>(seen), nullptr);
}

// Pi and Orvik have no read-only mode: while they read the untrusted diff, a command, a fetch or
// an unnamed tool ends the worker as an edit does.
TEST(JudgeToolCall, HoldsHarnessesWithoutAReadOnlyModeToReading) {
    using agent::Harness;
    using agent::ToolKind;
    using V = ToolVerdict;
    // The same kind appears under different harnesses on purpose: Run is allowed for Claude and
    // refused for Pi, while an unnamed kind is allowed for Codex and refused for Orvik. Edit is
    // refused for both harnesses tried.
    struct Case {
        Harness harness;
        std::optional<ToolKind> kind;
        V verdict;
    } cases[] = {
        {Harness::Claude, ToolKind::Edit, V::RefuseEdit},
        {Harness::Pi, ToolKind::Edit, V::RefuseEdit},
        {Harness::Claude, ToolKind::Run, V::Allow},
        {Harness::Codex, std::nullopt, V::Allow},
        {Harness::Pi, ToolKind::Run, V::RefuseUnguarded},
        {Harness::Orvik, ToolKind::Other, V::RefuseUnguarded},
        {Harness::Orvik, std::nullopt, V::RefuseUnguarded},
        {Harness::Pi, ToolKind::Read, V::Allow},
        {Harness::Orvik, ToolKind::Search, V::Allow},
    };
    for (const auto& c : cases)
        EXPECT_EQ(judge_tool_call(c.harness, c.kind), c.verdict)
            << static_cast<int>(c.harness) << " " << (c.kind ? static_cast<int>(*c.kind) : -1);
}

TEST_F(GeneratorTest, ACommandOfAClaudeTurnIsLeftToItsReadOnlyMode) {
    // judge_tool_call answers Allow for Run under Claude, so the turn goes on to its reply. The
    // single prompt below shows that the command caused no second turn.
    use("config,commit,commit_execute");
    auto seen = run();
    const auto* failed = find<generator_event::Failed>(seen);
    ASSERT_EQ(failed, nullptr) << failed->text;
    ASSERT_NE(find<generator_event::Generated>(seen), nullptr);
    auto prompts = sent("session/prompt");
    ASSERT_EQ(prompts.size(), 1u);
}

TEST_F(GeneratorTest, AFencedReplyIsRefused) {
    // parse_reply takes the whole trimmed text as JSON, so a fence around an otherwise good object
    // makes it an invalid reply.
    use("config,commit,commit_fenced");
    auto seen = run();
    const auto* failed = find<generator_event::Failed>(seen);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->text, kInvalidReply);
}

// A harness that wants its user to sign in ends the worker saying so.
TEST_F(GeneratorTest, ASignInTheHarnessAsksForEndsTheWorkerSayingSo) {
    use("init_auth");
    auto seen = run();
    const auto* failed = find<generator_event::Failed>(seen);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->text, "Sign in to Claude Code to continue");
}

// An adapter that cannot start ends the worker with the harness's failure.
TEST_F(GeneratorTest, AnAdapterThatCannotStartEndsTheWorker) {
    use("exit_at_start");
    auto seen = run();
    const auto* failed = find<generator_event::Failed>(seen);
    ASSERT_NE(failed, nullptr);
    // Only the harness's name is looked for, so the rest of the failure text may change without
    // breaking this test.
    EXPECT_NE(failed->text.find("Claude Code"), std::string::npos) << failed->text;
}

TEST_F(GeneratorTest, AModelTheHarnessDoesNotListIsUnavailable) {
    auto seen = run("nonexistent");
    const auto* missing = find<generator_event::ModelUnavailable>(seen);
    // The event carries the id that was asked for, so the controls can name the missing model.
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->model, "nonexistent");
}

TEST(BoundedQueue, RefusesWhenFullOrClosed) {
    RequestQueue q(1);
    EXPECT_TRUE(q.try_send(RefreshModels{}));
    EXPECT_FALSE(q.try_send(RefreshModels{}));
    // Emptying the queue first means the next refusal can come only from the close, not from lack
    // of room.
    EXPECT_TRUE(q.try_receive());
    q.close();
    EXPECT_FALSE(q.try_send(RefreshModels{}));
    bool closed = false;
    EXPECT_FALSE(q.try_receive(&closed));
    EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace zephrin::commit_message
