#pragma once

// Starts the scripted SDK agent for the protocol client's tests, and reads what it received.

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "agent/acp/agent_context.h"
#include "agent/pool/launcher.h"
#include "agent/records/queue.h"
#include "agent/runtime/clock.h"
#include "agent/runtime/runtime.h"
#include "base/testing/env.h"

namespace zephrin::agent::testing {

class TestAgentLauncher : public HarnessLauncher {
public:
    TestAgentLauncher(std::string scenario, std::string journal)
        : scenario_(std::move(scenario)), journal_(std::move(journal)) {}

    void set_scenario(std::string s) {
        std::lock_guard lock(mutex_);
        scenario_ = std::move(s);
    }
    void set_package_spec(std::optional<std::string> s) {
        std::lock_guard lock(mutex_);
        spec_ = std::move(s);
    }
    // Names the pipe the agent's scenario waits at (see AgentGate).
    void set_gate(std::string path) {
        std::lock_guard lock(mutex_);
        gate_ = std::move(path);
    }
    void set_fail(std::optional<std::string> message) {
        std::lock_guard lock(mutex_);
        fail_ = std::move(message);
    }
    // Makes the launcher say that a launch installs the adapter first.
    void set_install_needed(bool needed) {
        std::lock_guard lock(mutex_);
        install_needed_ = needed;
    }
    bool install_needed(Harness) const override {
        std::lock_guard lock(mutex_);
        return install_needed_;
    }

    std::optional<std::string> adapter_package_spec(Harness harness) const override {
        std::lock_guard lock(mutex_);
        if (harness == Harness::Orvik)
            return std::nullopt;
        return spec_;
    }
    std::vector<std::filesystem::path> agent_search_path() const override {
        std::vector<std::filesystem::path> dirs;
        std::stringstream ss(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
        std::string d;
        while (std::getline(ss, d, ':')) {
            if (!d.empty())
                dirs.emplace_back(d);
        }
        return dirs;
    }
    // While held, launches wait (as a long install would) until released.
    void hold_launches(bool held) {
        std::lock_guard lock(mutex_);
        held_ = held;
        changed_.notify_all();
    }
    // Waits until a launch is held; false after a minute.
    bool await_held_launch() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return waiting_ > 0; });
    }
    Result<LaunchCommand> harness_launch_command(Harness) const override {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_; });
        --waiting_;
        if (fail_)
            return Error(*fail_);
        ++launches_;
        LaunchCommand command{
            "node",
            {zephrin::testing::build_path("ZEPHRIN_ACP_TEST_AGENT")},
            {{"ZEPHRIN_TEST_SCENARIO", scenario_}, {"ZEPHRIN_TEST_JOURNAL", journal_}}};
        if (gate_)
            command.env.emplace_back("ZEPHRIN_TEST_GATE", *gate_);
        return command;
    }
    Result<TerminalCommand> orvik_login_command(std::vector<std::string> args) const override {
        return TerminalCommand{"/opt/orvik/bin/orvik", std::move(args), {}, ""};
    }
    int launches() const {
        std::lock_guard lock(mutex_);
        return launches_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool held_ = false;
    mutable int waiting_ = 0;
    bool install_needed_ = false;
    std::string scenario_;
    std::string journal_;
    std::optional<std::string> spec_ = "adapter@1.0.0";
    std::optional<std::string> fail_;
    std::optional<std::string> gate_;
    mutable int launches_ = 0;
};

// A named pipe a scripted agent waits at until the test lets it pass, so that the test decides
// what happens (its clock moving on, say) between two steps of the agent. The test holds the pipe
// open for reading and writing: the agent's open never blocks, and a line written before the
// agent reaches the gate waits in the pipe for it.
class AgentGate {
public:
    explicit AgentGate(std::filesystem::path path) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) == 0)
            fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~AgentGate() {
        if (fd_ >= 0)
            ::close(fd_);
        ::unlink(path_.c_str());
    }
    AgentGate(const AgentGate&) = delete;
    AgentGate& operator=(const AgentGate&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::filesystem::path& path() const { return path_; }
    // Lets the agent waiting at the gate (or the next to reach it) pass.
    bool open_gate() const { return fd_ >= 0 && ::write(fd_, "go\n", 3) == 3; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// Every message the agent had noted in full, in order. The agent may be writing a line as the
// test reads: one its newline does not end yet is left for the next read.
inline std::vector<nlohmann::json> read_journal(const std::filesystem::path& path) {
    std::vector<nlohmann::json> out;
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
        if (end > begin)
            out.push_back(nlohmann::json::parse(text.begin() + begin, text.begin() + end));
    }
    return out;
}

// An agent context of the tests' own: test agents for adapters and a manual clock.
struct TestContext {
    explicit TestContext(std::shared_ptr<TestAgentLauncher> l, PoolTimings timings = {})
        : launcher(std::move(l)) {
        AgentContextOptions options;
        options.launcher = launcher;
        options.clock = clock;
        options.pool = timings;
        context = std::make_unique<AgentContext>(std::move(options));
    }
    AgentRuntime& runtime() { return *context->runtime().value(); }
    AdapterPool& pool() { return context->pool(); }

    std::shared_ptr<TestAgentLauncher> launcher;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<AgentContext> context;
};

// What every protocol test starts from: a folder of its own with a project folder in it, the
// agent's journal of what it received, a launcher of scripted agents and a context of its own.
struct AgentRig {
    // In memory: the stores sync their commits, and a busy disk's flushes would eat into the
    // real time the waits allow the agent (a 20 MB transcript is saved more than once).
    explicit AgentRig(std::string_view tag, std::string scenario = "")
        : dir(tag, zephrin::testing::memory_backed_folder()) {
        launcher->set_scenario(std::move(scenario));
        std::filesystem::create_directories(work);
    }
    AgentRuntime& runtime() { return test.runtime(); }
    AgentContext& context() { return *test.context; }
    AgentStores& stores() { return test.context->stores(); }
    void use(std::string scenario) { launcher->set_scenario(std::move(scenario)); }

    // The params of every message of `method` the agent received, in order.
    std::vector<nlohmann::json> sent(const std::string& method) const {
        std::vector<nlohmann::json> out;
        for (auto& m : read_journal(journal)) {
            if (m["method"] == method)
                out.push_back(m["params"]);
        }
        return out;
    }
    // The same once the agent has noted at least `count` of them: it notes them as it reads
    // them, beside the client. Each write to the journal wakes the wait; the real clock only
    // keeps a broken test from hanging (a loaded machine may take a while to start an agent).
    std::vector<nlohmann::json> sent_at_least(const std::string& method, std::size_t count) const {
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        // Watching the folder, the journal's writes are seen even before the file exists.
        ::inotify_add_watch(watch, journal.parent_path().c_str(), IN_MODIFY | IN_CREATE);
        const auto give_up = SteadyClock::now() + std::chrono::seconds(60);
        std::vector<nlohmann::json> seen = sent(method);
        while (seen.size() < count && SteadyClock::now() < give_up) {
            pollfd written{watch, POLLIN, 0};
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(give_up - SteadyClock::now());
            if (::poll(&written, 1, static_cast<int>(std::max<long long>(left.count(), 0))) > 0) {
                char events[4096];
                while (::read(watch, events, sizeof events) > 0) {
                }
            }
            seen = sent(method);
        }
        ::close(watch);
        return seen;
    }

    zephrin::testing::TempDir dir;
    // The stores and the harnesses' own files of the test's folder, never the user's.
    zephrin::testing::ScopedEnv state{"ZEPHRIN_STATE_DIR", (dir / "state").string()};
    zephrin::testing::ScopedEnv home{"HOME", (dir / "home").string()};
    zephrin::testing::ScopedEnv claude_home{"CLAUDE_CONFIG_DIR", std::nullopt};
    std::filesystem::path work = dir / "project";
    std::filesystem::path journal = dir / "journal.jsonl";
    std::shared_ptr<TestAgentLauncher> launcher =
        std::make_shared<TestAgentLauncher>("", journal.string());
    TestContext test{launcher};
};

// A prompt as the chat view hands it over, for the harness's default model.
inline Prompt make_prompt(std::uint64_t id, std::string text) {
    Prompt p;
    p.id = id;
    p.text = std::move(text);
    p.model = "default";
    return p;
}

// Moves `clock` on by `by` once some task waits for a deadline exactly that far ahead (a timer
// armed since the clock last moved). The real clock only bounds how long the task may take to
// get there; no timer is waited for.
inline void advance_when_parked(ManualClock& clock, SteadyClock::duration by) {
    if (!clock.await_waiter(clock.now() + by, std::chrono::seconds(60))) {
        ADD_FAILURE() << "nothing waited for a deadline "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(by).count()
                      << " ms ahead within 60 s";
    }
    clock.advance(by);
}

// The first deadline a hook reports, awaited on a condition variable rather than polled; the real
// clock only keeps a broken test from hanging.
class ReportedDeadline {
public:
    void report(SteadyTime deadline) {
        std::lock_guard lock(mutex_);
        if (!deadline_)
            deadline_ = deadline;
        reported_.notify_all();
    }
    std::optional<SteadyTime> await() {
        std::unique_lock lock(mutex_);
        reported_.wait_for(lock, std::chrono::seconds(60), [&] { return deadline_.has_value(); });
        return deadline_;
    }

private:
    std::mutex mutex_;
    std::condition_variable reported_;
    std::optional<SteadyTime> deadline_;
};

}  // namespace zephrin::agent::testing
