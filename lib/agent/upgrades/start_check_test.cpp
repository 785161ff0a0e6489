/*
 * Runs check_adapter_starts against small node scripts that answer, refuse, end early or stay
 * silent, as real child processes. A table compares the exact error texts under the system clock.
 * Two further tests use a manual clock, wait until the check is blocked on its deadline, and then
 * either advance the time or cancel. The calls go through a watchdog that reads /proc, so a check
 * that forgets to end its adapter becomes a test failure and not a hang.
 */
#include "agent/upgrades/start_check.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "agent/test_support/fake_tools.h"
#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/testing/wait.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::TempDir;

// Scripts are written to one of two fixed names in the test's folder, so a later call may
// overwrite an earlier script; a check must be over before the next one is prepared.
class StartCheckTest : public ::testing::Test {
protected:
    TempDir dir{"start-check"};

    // A module file (".mjs") for a script that imports.
    ChildCommand node_running(const std::string& script) {
        auto node = find_executable(agent_search_path(), "node");
        EXPECT_TRUE(node) << "node is not on the search path";
        // node takes .mjs as an ES module, where `import` works, and .js here as CommonJS, where
        // the other scripts find `require`. The test is for a script that begins with "import ",
        // not one that contains it.
        auto file = dir / (script.rfind("import ", 0) == 0 ? "adapter.mjs" : "adapter.js");
        zephrin::testing::write_file(file, script);
        ChildCommand command;
        command.program = node.value_or("node");
        command.args = {file.string()};
        return command;
    }
};

// The adapters this process started that wait for nothing but input, with no signal on its way:
// node processes asleep with nothing pending.
std::vector<pid_t> idle_adapters() {
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        // atoi gives 0 for entries such as "self" or "meminfo", which are then skipped.
        const pid_t pid = pid_t(std::atoi(entry.path().filename().c_str()));
        if (pid <= 0)
            continue;
        // A process may end between the listing and this open. Then no line is read, `parent`
        // stays 0 and the entry does not match.
        std::ifstream status(entry.path() / "status");
        std::string line, name, state;
        pid_t parent = 0;
        bool signalled = false;
        while (std::getline(status, line)) {
            std::istringstream fields(line);
            std::string key, value;
            // Takes the first word after the key, so "State: S (sleeping)" yields "S".
            fields >> key >> value;
            if (key == "Name:")
                name = value;
            else if (key == "State:")
                state = value;
            else if (key == "PPid:")
                parent = pid_t(std::atoi(value.c_str()));
            else if (key == "SigPnd:" || key == "ShdPnd:")
                signalled = signalled || value.find_first_not_of('0') != std::string::npos;
        }
        if (parent == ::getpid() && name == "node" && state == "S" && !signalled)
            out.push_back(pid);
    }
    return out;
}

// Whether thread `tid` of this process is blocked waiting for a child to end.
bool waits_for_a_child(long tid) {
    // The file starts with the number of the system call the thread is blocked in. For a running
    // thread it holds the word "running", so the extraction fails and the answer is false.
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return (in >> number) && (number == SYS_waitid || number == SYS_wait4);
}

// Runs the check, failing at once when it waits for an adapter it never ended: the check's
// thread waiting for the adapter's exit while the adapter, never signalled, waits for input.
Result<void> check_without_hanging(const std::function<Result<void>()>& check) {
    // Stays 0 until the check's thread has stored its id, which the polling below takes as not
    // started yet.
    std::atomic<long> checker{0};
    auto checked = std::async(std::launch::async, [&] {
        checker = zephrin::testing::this_thread_id();
        return check();
    });
    std::vector<pid_t> forgotten;
    (void)zephrin::testing::wait_until(
        [&] {
            if (checked.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                return true;
            // Neither sign is enough alone: an adapter sleeping on its input is normal while the
            // check awaits an answer, and a check waiting for an exit is normal after it has
            // killed the adapter. Together they mean that neither side will move.
            if (checker != 0 && waits_for_a_child(checker))
                forgotten = idle_adapters();
            return !forgotten.empty();
        },
        [] {}, std::chrono::minutes(3));
    if (!forgotten.empty()) {
        ADD_FAILURE() << "the check waits for the end of an adapter it never ended";
        // Ending the adapters lets the check's own wait return; otherwise the get below would
        // block for good.
        for (pid_t pid : forgotten)
            ::kill(pid, SIGKILL);
    }
    return checked.get();
}

TEST_F(StartCheckTest, AnAdapterPassesOnlyByAnsweringInitialize) {
    // An empty `error` means the check must pass; otherwise the text must match in full, exit
    // status and quoted output line included.
    struct Case {
        const char* what;
        std::string script;
        std::optional<std::string> error;
    } cases[] = {
        // First, so that a check that misses an answer fails at once, seeing the adapter end,
        // instead of waiting out its bound for the adapters below that stay.
        {"answers and then ends",
         "require('node:readline').createInterface({ input: process.stdin }).on('line', (l) => "
         "process.stdout.write(JSON.stringify({ jsonrpc: '2.0', id: JSON.parse(l).id, result: "
         "{ protocolVersion: 1 } }) + '\\n', () => process.exit(0)));\n",
         std::nullopt},
        {"answers", testing::kAnsweringAdapter, std::nullopt},
        {"says other things first",
         "process.stdout.write('starting\\n{\"jsonrpc\":\"2.0\",\"method\":\"x\",\"id\":1}\\n"
         "{\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{}}\\n');\n" +
             std::string(testing::kAnsweringAdapter),
         std::nullopt},
        {"cannot load on this Node.js",
         "import { noSuchExport } from 'node:zlib';\nconsole.log(noSuchExport);\n",
         "it ended with exit status 1 before it answered: SyntaxError: The requested module "
         "'node:zlib' does not provide an export named 'noSuchExport'"},
        {"ends without a word", "process.exit(3);\n",
         "it ended with exit status 3 before it answered"},
        {"is killed before it answers", "process.kill(process.pid, 'SIGKILL');\n",
         "it ended with signal 9 before it answered"},
        {"ends its output and then itself",
         "require('node:fs').closeSync(1); setTimeout(() => { process.stderr.write('bye\\n'); "
         "process.exit(4); }, 200);\n",
         "it ended with exit status 4 before it answered: bye"},
        {"refuses",
         "require('node:readline').createInterface({ input: process.stdin }).on('line', (l) => "
         "process.stdout.write(JSON.stringify({ jsonrpc: '2.0', id: JSON.parse(l).id, error: "
         "{ code: -32603, message: 'no config' } }) + '\\n'));\n",
         "it refused to start: no config"},
        {"answers another request, then refuses",
         "process.stdout.write('{\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{}}\\n');\n" +
             std::string("require('node:readline').createInterface({ input: process.stdin "
                         "}).on('line', (l) => "
                         "process.stdout.write(JSON.stringify({ jsonrpc: '2.0', id: "
                         "JSON.parse(l).id, error: "
                         "{ code: -32603, message: 'no config' } }) + '\\n'));\n"),
         "it refused to start: no config"},
        // Its own request numbered as ours is no answer: it carries a method and no result.
        {"asks something under our number, then refuses",
         "process.stdout.write('{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"fs/read_text_file\","
         "\"params\":{}}\\n');\n" +
             std::string("require('node:readline').createInterface({ input: process.stdin "
                         "}).on('line', (l) => "
                         "process.stdout.write(JSON.stringify({ jsonrpc: '2.0', id: "
                         "JSON.parse(l).id, error: "
                         "{ code: -32603, message: 'no config' } }) + '\\n'));\n"),
         "it refused to start: no config"},
    };
    for (const Case& c : cases) {
        // The case that closes its output first shows why the check waits for the error output:
        // the closed channel ends the reading at once, yet the adapter writes "bye" and exits with
        // 4 about 200 ms later. A kill without that wait would report signal 9 and no "bye".
        ChildCommand command = node_running(c.script);
        // The bound is real time here, and generous so that a slow start of node is not reported
        // as silence. The scripts answer or end by themselves, so it is not normally reached.
        auto result = check_without_hanging(
            [&] { return check_adapter_starts(command, std::chrono::minutes(2), ChildCancel{}); });
        if (c.error) {
            ASSERT_FALSE(result.ok()) << c.what;
            EXPECT_EQ(result.error().to_string(), *c.error) << c.what;
        } else {
            ASSERT_TRUE(result.ok()) << c.what << ": " << result.error().to_string();
        }
    }
}

// The adapter gets as long as a chat gives it, on the clock the check is handed.
TEST_F(StartCheckTest, AnAdapterThatStaysSilentFailsAtTheBound) {
    // The timer keeps node alive without output, so neither an answer nor a closed channel can end
    // the check.
    ChildCommand command = node_running("setInterval(() => {}, 1000);\n");
    ManualClock clock;
    const auto bound = std::chrono::seconds(30);
    // The clock stands still until advanced, so the check arrives at this same deadline from its
    // own now() + bound.
    const SteadyTime deadline = clock.now() + bound;
    // On a thread of its own, because the check blocks until this thread moves the clock.
    auto checked = std::async(std::launch::async, [&] {
        return check_without_hanging(
            [&] { return check_adapter_starts(command, bound, ChildCancel{}, clock); });
    });
    // Advancing before the check has read the clock would break the test: it would start at 30
    // seconds, set its deadline at 60 and wait for a time that does not come.
    ASSERT_TRUE(clock.await_waiter(deadline, std::chrono::minutes(2)))
        << "the check never waited for its answer";
    clock.advance(bound);
    auto result = checked.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().to_string(), "it did not answer within 30 seconds");
}

TEST_F(StartCheckTest, ACancelEndsTheCheck) {
    ChildCommand command = node_running("setInterval(() => {}, 1000);\n");
    ManualClock clock;
    ChildCancel cancel;
    const SteadyTime deadline = clock.now() + std::chrono::seconds(30);
    auto checked = std::async(std::launch::async, [&] {
        return check_without_hanging(
            [&] { return check_adapter_starts(command, std::chrono::seconds(30), cancel, clock); });
    });
    ASSERT_TRUE(clock.await_waiter(deadline, std::chrono::minutes(2)))
        << "the check never waited for its answer";
    // The clock is not advanced in this test, so the bound cannot end the wait. The cancel has to
    // end the adapter, whose closing output then wakes the check.
    cancel.cancel();
    auto result = checked.get();
    ASSERT_FALSE(result.ok());
    // The check looks at the cancel before it builds a message from the exit status, so the caller
    // gets this text and not "it ended with signal ...".
    EXPECT_EQ(result.error().to_string(), kChildCancelled);
}

}  // namespace
}  // namespace zephrin::agent
