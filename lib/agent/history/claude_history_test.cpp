/*
 * Runs read_claude_history against small shell scripts in place of the real helper, so that
 * neither node nor an installed adapter is needed. Each script plays one behaviour: echoing its
 * input, failing with words, printing something that is not one acceptable value, or hanging. The
 * hanging case uses a manual clock, so the thirty seconds pass without a real wait.
 */
#include "agent/history/claude_history.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "agent/test_support/fake_tools.h"
#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::TempDir;

struct Helper {
    // The folder holds the script and is also the chat's project folder, so the Helper must
    // outlive the calls that use either.
    TempDir dir;
    // Each call writes the same file, so a new body also replaces the one that an earlier returned
    // function would run.
    std::function<Result<ChildCommand>()> with_body(const std::string& body) {
        auto path = dir.path() / "claude-history";
        testing::write_script(path, "#!/bin/sh\n" + body);
        return [path]() -> Result<ChildCommand> {
            ChildCommand command;
            command.program = path;
            return command;
        };
    }
    ChatState chat(std::optional<std::string> session) {
        ChatState c = ChatState::create(dir.path());
        c.harness = Harness::Claude;
        c.session = std::move(session);
        return c;
    }
};

TEST(ClaudeHistory, SendsTheRequestWithSessionAndFolderAndReadsOneValue) {
    Helper helper;
    Json request = Json::object();
    request["operation"] = "non-human-users";
    // The helper answers with what it read, and shows that the request file has no name.
    auto echo = helper.with_body("cat\necho\n");
    auto answer = read_claude_history(helper.chat(std::nullopt), request, system_clock(),
                                      ChildCancel{}, echo);
    ASSERT_TRUE(answer.ok()) << answer.error().to_string();
    // The whole text is compared, which also fixes the order of the keys: the caller's own first,
    // then "session" and "cwd" as they are added.
    EXPECT_EQ(answer->dump(), R"({"operation":"non-human-users","session":null,"cwd":")" +
                                  helper.dir.path().string() + "\"}");

    auto with_session =
        read_claude_history(helper.chat("s1"), request, system_clock(), ChildCancel{}, echo);
    ASSERT_TRUE(with_session.ok());
    EXPECT_EQ((*with_session)["session"], "s1");
}

TEST(ClaudeHistory, FailuresCarryTheHelpersWords) {
    Helper helper;
    struct Case {
        std::string body;
        std::string error;
    } cases[] = {
        {"printf '\\n\\n  Claude\\047s saved history is incomplete.  \\n\\n' >&2\nexit 1\n",
         "Claude's saved history is incomplete."},
        {"exit 0\n", ""},
        {"echo '[1] [2]'\n", ""},
        // One value, but nested far deeper than any history.
        {"printf '%100000s' '' | tr ' ' '['; printf '%100000s' '' | tr ' ' ']'\n", ""},
    };
    for (const Case& c : cases) {
        auto answer = read_claude_history(helper.chat("s"), Json::object(), system_clock(),
                                          ChildCancel{}, helper.with_body(c.body));
        ASSERT_FALSE(answer.ok()) << c.body;
        // Where the parser refuses the output, as with no output at all or two values in a row,
        // only the failure itself is checked and not its wording.
        if (!c.error.empty()) {
            EXPECT_EQ(answer.error().to_string(), c.error);
        }
    }
}

TEST(ClaudeHistory, AHelperThatHangsIsKilledAfterThirtySeconds) {
    Helper helper;
    ManualClock clock;
    // The manual clock stands still until it is advanced, so this equals the deadline that the
    // call works out for itself.
    SteadyTime deadline = clock.now() + kClaudeHistoryDeadline;
    // With exec the sleep takes the place of the shell, so the process that gets killed is the
    // sleep itself.
    auto hang = helper.with_body("exec sleep 600\n");
    // The call blocks until the clock reaches the deadline, so it needs a thread of its own while
    // this one moves the clock.
    auto call = std::async(std::launch::async, [&] {
        return read_claude_history(helper.chat("s"), Json::object(), clock, ChildCancel{}, hang);
    });
    (void)clock.await_waiter(deadline, std::chrono::seconds(60));
    // The clock moves only after the wait above. If it moved before the call had read it, the
    // call's deadline would lie 60 seconds from the start, and this step of 30 would not reach it.
    clock.advance(kClaudeHistoryDeadline);
    auto answer = call.get();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().to_string(), "Reading Claude's native history timed out");
}

TEST(ClaudeHistory, PendingIdsAreTheUnacceptedUserMessagesWithoutNativeIds) {
    // Each of the other three differs from "u1" in one field, so each condition of the filter is
    // seen to drop a message by itself.
    std::vector<Message> messages = {
        {"u1", false, std::nullopt, false, std::nullopt},
        {"u2", false, std::string("n2"), false, std::nullopt},
        {"u3", false, std::nullopt, true, std::nullopt},
        {"a1", true, std::nullopt, false, std::nullopt},
    };
    EXPECT_EQ(collect_message_ids(messages), (std::set<std::string>{"u1"}));
}

}  // namespace
}  // namespace zephrin::agent
