#pragma once

// Starts the scripted SDK agent for the protocol client's tests, and reads what it received.

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include <thread>

#include "agent/acp/agent_context.h"
#include "agent/pool/launcher.h"
#include "agent/runtime/clock.h"
#include "agent/runtime/runtime.h"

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
    void set_fail(std::optional<std::string> message) {
        std::lock_guard lock(mutex_);
        fail_ = std::move(message);
    }

    std::optional<std::string> adapter_package_spec(Harness harness) const override {
        std::lock_guard lock(mutex_);
        if (harness == Harness::Orvik) return std::nullopt;
        return spec_;
    }
    std::vector<std::filesystem::path> agent_search_path() const override {
        std::vector<std::filesystem::path> dirs;
        std::stringstream ss(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
        std::string d;
        while (std::getline(ss, d, ':')) {
            if (!d.empty()) dirs.emplace_back(d);
        }
        return dirs;
    }
    Result<LaunchCommand> harness_launch_command(Harness) const override {
        std::lock_guard lock(mutex_);
        if (fail_) return Error(*fail_);
        ++launches_;
        return LaunchCommand{"node",
                             {ZEPHRIN_ACP_TEST_AGENT},
                             {{"ZEPHRIN_TEST_SCENARIO", scenario_}, {"ZEPHRIN_TEST_JOURNAL", journal_}}};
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
    std::string scenario_;
    std::string journal_;
    std::optional<std::string> spec_ = "adapter@1.0.0";
    std::optional<std::string> fail_;
    mutable int launches_ = 0;
};

// Every message the agent received, in order.
inline std::vector<nlohmann::json> read_journal(const std::filesystem::path& path) {
    std::vector<nlohmann::json> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) out.push_back(nlohmann::json::parse(line));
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

// Moves `clock` on by `by` once some task waits for a deadline exactly that far ahead (a timer
// armed since the clock last moved). The real clock only bounds how long the task may take to
// get there; no timer is waited for.
inline void advance_when_parked(ManualClock& clock, SteadyClock::duration by) {
    auto give_up = SteadyClock::now() + std::chrono::seconds(60);
    while (!clock.waits_for(clock.now() + by) && SteadyClock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    clock.advance(by);
}

}  // namespace zephrin::agent::testing
