#include <gtest/gtest.h>

#include <sstream>

#include "agent/pool/adapter_pool.h"

#include "agent/adapter_install.h"
#include "agent/child_process.h"
#include "agent/search_path.h"
#include "agent/upgrades/helper_scripts.h"
#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

// Feeds protocol lines to the written adapter and returns what it answers.
std::string converse(const std::filesystem::path& node, const std::filesystem::path& script, const std::string& lines) {
    ChildCommand command;
    command.program = "/bin/sh";
    command.args = {"-c", "printf '%s' \"$1\" | \"$2\" \"$3\"", "sh", lines, node.string(), script.string()};
    command.env["PI_ACP_PI_COMMAND"] = "/nonexistent/pi";
    auto out = run_to_completion(command);
    EXPECT_TRUE(out.ok());
    return out.ok() ? out->out : std::string();
}

TEST(PiAdapter, AnswersTheProtocolSurface) {
    auto node = find_executable(agent_search_path(), "node");
    if (!node) GTEST_SKIP() << "node is not installed";
    TempDir root("pi-acp");
    ScopedEnv state("ZEPHRIN_STATE_DIR", root.path().string());
    ScopedEnv home("HOME", root.path().string());
    auto script = install_adapter_file("pi-acp", pi_acp_script());
    ASSERT_TRUE(script.ok());
    std::string answers = converse(*node, *script,
                                   R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1}})" "\n"
                                   R"({"jsonrpc":"2.0","id":2,"method":"session/new","params":{"cwd":"relative"}})" "\n"
                                   R"({"jsonrpc":"2.0","id":3,"method":"_session/steering","params":{"sessionId":"x"}})" "\n"
                                   R"({"jsonrpc":"2.0","id":4,"method":"_unknown/thing","params":{}})" "\n"
                                   R"({"jsonrpc":"2.0","id":5,"method":"session/new","params":{"cwd":"/"}})" "\n");
    EXPECT_NE(answers.find(R"("title":"pi ACP adapter")"), std::string::npos) << answers;
    EXPECT_NE(answers.find(R"("id":"pi_terminal_login")"), std::string::npos);
    EXPECT_NE(answers.find("cwd must be an absolute path: relative"), std::string::npos);
    EXPECT_NE(answers.find(R"("id":3,"error":{"code":-32602)"), std::string::npos);
    EXPECT_NE(answers.find(R"("id":4,"error":{"code":-32601)"), std::string::npos);
    EXPECT_NE(answers.find(R"("processError":"spawn","code":"ENOENT")"), std::string::npos) << answers;
    // Steering is announced where the client reads it.
    nlohmann::json initialized;
    std::istringstream lines(answers);
    for (std::string line; std::getline(lines, line);) {
        auto reply = nlohmann::json::parse(line, nullptr, false);
        if (reply.is_object() && reply.value("id", 0) == 1) initialized = reply["result"];
    }
    EXPECT_TRUE(read_capabilities(initialized, Harness::Pi).steering) << answers;
}

}  // namespace
}  // namespace zephrin::agent
