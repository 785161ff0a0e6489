/*
 * Runs the app server client against shell scripts that play the server, against a channel the
 * test fills itself, and against a small Node program placed where the adapter is installed. The
 * scripts log what they read and record their pid, so the tests can check the exact lines sent and
 * that the process is gone afterwards. Most time-related behaviour is driven by a `ManualClock`,
 * which moves only when a test advances it.
 */
#include "agent/limits/codex_app_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <thread>

#include "agent/adapter_install.h"
#include "agent/test_support/fake_tools.h"
#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/testing/wait.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::read_file;
using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

// Moves the manual clock once the call waits for `deadline`: no real time passes for the timer.
void advance_when_waiting(ManualClock& clock, SteadyTime deadline) {
    (void)clock.await_waiter(deadline, std::chrono::seconds(60));
    clock.advance(deadline - clock.now());
}

// Signal 0 delivers nothing and only asks whether the pid exists. A killed child that nobody has
// waited for would still be found, so this shows that the server was reaped as well as ended.
bool process_gone(const std::filesystem::path& pid_file) {
    pid_t pid = std::stoi(read_file(pid_file));
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A shell stand-in for the app server: records its pid and what it reads, answers by script.
ChildCommand stand_in(const TempDir& dir, const std::string& body) {
    auto path = dir.path() / "app-server";
    // The pid is written before `body` runs, so it is there even when the script answers and ends
    // quickly.
    testing::write_script(path, "#!/bin/sh\necho $$ > " + (dir.path() / "pid").string() +
                                    "\nlog=" + (dir.path() / "log").string() + "\n" + body);
    ChildCommand command;
    command.program = path;
    return command;
}

// Takes in three lines: the `initialize` request, the `initialized` message and the actual
// request. Only the first is answered, after a line without an id that the client has to skip. A
// body added after this one therefore begins where the answer to id 2 is due.
const char* kHandshake = R"(read line; echo "$line" >> $log
echo '{"method":"progress"}'
echo '{"id":1,"result":{"userAgent":"x"}}'
read line; echo "$line" >> $log
read line; echo "$line" >> $log
)";

// Lines that are no answer to the request are skipped: other messages, other ids, malformed
// lines, and an answer nested far too deeply to be read.
TEST(CodexAppServer, HandshakesSendsOneRequestAndSkipsOtherLines) {
    TempDir dir("app-server");
    // The true answer comes last, so a decoy taken by mistake would change the result. It ends in
    // \r\n, which shows that the carriage return is removed. The closing `cat` keeps the script
    // running after its answer, so it does not simply exit before the client ends it.
    auto command = stand_in(dir, std::string(kHandshake) + R"(
echo 'not json'
echo '{"id":2,"result":1} trailing'
echo '{"id":3,"result":"other"}'
echo '{"id":"2","result":"string id"}'
deep=$(printf '%100000s' '' | tr ' ' '[')$(printf '%100000s' '' | tr ' ' ']')
printf '{"id":2,"result":%s}\n' "$deep"
printf '{"id":2,"result":{"ok":true}}\r\n'
cat > /dev/null
)");
    // Nobody advances this clock, so the deadline cannot end the exchange; it has to finish
    // through the answer.
    ManualClock clock;
    auto result = app_server_exchange(
        command, "account/read", Json::parse(R"({"refreshToken":true})"), ChildCancel{}, clock);
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(result->dump(), R"({"ok":true})");
    // Compares the whole log, which fixes the order of the messages, their member order and that
    // nothing else was sent before the answer.
    EXPECT_EQ(
        read_file(dir.path() / "log"),
        R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"zephrin","version":"0.1.0"},"capabilities":{"experimentalApi":true}}})"
        "\n"
        R"({"method":"initialized"})"
        "\n"
        R"({"id":2,"method":"account/read","params":{"refreshToken":true}})"
        "\n");
    EXPECT_TRUE(process_gone(dir.path() / "pid"));
}

TEST(CodexAppServer, AnswersMapToResultsOrErrors) {
    // An error is reported only if it is an object with a text message. The second case has a code
    // but no message, so its result [1] is returned; the flat error and the bare id have no result
    // either and give null.
    struct Case {
        const char* answer;
        const char* result;  // dump of the result, or null for an error
        const char* error;
    } cases[] = {
        {R"({"id":2,"error":{"message":"Not signed in"}})", nullptr, "Not signed in"},
        {R"({"id":2,"error":{"code":1},"result":[1]})", "[1]", nullptr},
        {R"({"id":2,"error":"flat"})", "null", nullptr},
        {R"({"id":2})", "null", nullptr},
    };
    for (const Case& c : cases) {
        TempDir dir("app-server");
        auto command =
            stand_in(dir, std::string(kHandshake) + "echo '" + c.answer + "'\ncat > /dev/null\n");
        ManualClock clock;
        auto result = app_server_exchange(command, "m", Json::object(), ChildCancel{}, clock);
        if (c.result) {
            ASSERT_TRUE(result) << c.answer << ": " << result.error().to_string();
            EXPECT_EQ(result->dump(), c.result);
        } else {
            ASSERT_FALSE(result) << c.answer;
            EXPECT_EQ(result.error().to_string(), c.error);
        }
        EXPECT_TRUE(process_gone(dir.path() / "pid"));
    }
}

TEST(CodexAppServer, AServerThatExitsFailsAtOnce) {
    TempDir dir("app-server");
    ManualClock clock;  // never advanced: only the closed output can end the wait
    auto result =
        app_server_exchange(stand_in(dir, "exit 0\n"), "m", Json::object(), ChildCancel{}, clock);
    ASSERT_FALSE(result);
    // Depending on when it exits, the handshake's write or its wait sees that it is gone.
    auto text = result.error().to_string();
    EXPECT_TRUE(text == "Codex did not answer" ||
                text == "Cannot write to the Codex app server: Broken pipe")
        << text;
}

TEST(CodexAppServer, ASilentServerFailsAtTheDeadlineAndIsKilled) {
    TempDir dir("app-server");
    // The id here is text, not the number 2, so this line must not end the wait.
    auto command = stand_in(dir, std::string(kHandshake) + R"(echo '{"id":"2","result":1}'
cat > /dev/null
)");
    ManualClock clock;
    // The clock stands still until the test moves it, so this equals the deadline that the
    // exchange works out for itself later.
    SteadyTime deadline = clock.now() + kAppServerDeadline;
    // The exchange blocks until the deadline, so it runs on its own thread while this one moves
    // the clock.
    auto call = std::async(std::launch::async, [&] {
        return app_server_exchange(command, "m", Json::object(), ChildCancel{}, clock);
    });
    // The request must have gone out before the time runs out.
    ASSERT_TRUE(zephrin::testing::wait_until(
        [&] { return read_file(dir.path() / "log").find("\"id\":2") != std::string::npos; }));
    advance_when_waiting(clock, deadline);
    auto result = call.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "Codex did not answer");
    EXPECT_TRUE(process_gone(dir.path() / "pid"));
}

// The handshake and the request share one deadline.
TEST(CodexAppServer, ASlowHandshakeLeavesTheRequestTheRestOfTheTime) {
    ManualClock clock;
    SteadyTime deadline = clock.now() + kAppServerDeadline;
    auto lines = std::make_shared<LineChannel>();
    // No server runs here: the requests go to /dev/null and the test sends the answer into the
    // channel itself.
    int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    auto handshake = std::async(std::launch::async, [&] {
        return app_server_call(deadline, clock, *lines, sink, 1, "initialize", Json::object());
    });
    // The clock may move only once the call is waiting; this makes sure that the 25 seconds pass
    // during the wait.
    ASSERT_TRUE(clock.await_waiter(deadline, std::chrono::seconds(60)));
    // 25 of the 30 seconds are used up, so the answer is still in time and 5 seconds remain for
    // the next call.
    clock.advance(std::chrono::seconds(25));
    lines->send(R"({"id":1,"result":{}})");
    ASSERT_TRUE(handshake.get());
    auto request = std::async(std::launch::async, [&] {
        return app_server_call(deadline, clock, *lines, sink, 2, "m", Json::object());
    });
    // Expects the second call to wait for the original deadline and moves the clock just that far,
    // which ends it without an answer.
    advance_when_waiting(clock, deadline);
    EXPECT_FALSE(request.get());
    ::close(sink);
}

TEST(CodexAppServer, RunsTheAppServerOfTheInstalledAdapter) {
    TempDir dir("app-server");
    ScopedEnv state("ZEPHRIN_STATE_DIR", (dir.path() / "state").string());
    auto spec = *adapter_package_spec(Harness::Codex);
    auto install = *adapter_install_dir(spec);
    testing::write_script(adapter_package_json(install, split_package_spec(spec).name), "{}");
    // Answers the request with its own arguments and working directory, so the test can see how
    // the server was started.
    testing::write_script(install / "node_modules/@openai/codex/bin/codex.js", R"JS(
import readline from "node:readline";
const rl = readline.createInterface({ input: process.stdin });
rl.on("line", (line) => {
  const message = JSON.parse(line);
  if (message.id === 1) console.log(JSON.stringify({ id: 1, result: {} }));
  if (message.id === 2) console.log(JSON.stringify({ id: 2, result: { args: process.argv.slice(2), cwd: process.cwd() } }));
});
)JS");
    // Makes Node treat codex.js as an ES module, which its `import` line needs.
    testing::write_script(install / "node_modules/@openai/codex/package.json",
                          R"({"type":"module"})");
    // Moves the system's temporary folder, where the server is to be started, to a place the test
    // knows.
    ScopedEnv tmp("TMPDIR", dir.path().string());
    AgentStores stores;
    // No clock is passed, so the real one applies and Node has the usual 30 seconds to answer.
    auto result = codex_app_server_request(stores, "account/read", Json::object(), ChildCancel{});
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ((*result)["args"].dump(), R"(["app-server"])");
    // Node reports its working directory with symbolic links resolved, so the expected path has to
    // be canonical too.
    EXPECT_EQ((*result)["cwd"], std::filesystem::canonical(dir.path()).string());
}

}  // namespace
}  // namespace zephrin::agent
