#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "agent/adapter_install.h"
#include "agent/child_process.h"
#include "agent/pool/adapter_pool.h"
#include "agent/search_path.h"
#include "agent/upgrades/helper_scripts.h"
#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

// Feeds protocol lines to the written adapter and returns what it answers.
std::string converse(const std::filesystem::path& node, const std::filesystem::path& script,
                     const std::string& lines) {
    ChildCommand command;
    command.program = "/bin/sh";
    // After the script text, "sh" becomes $0, and the lines, node and the adapter become $1 to $3.
    // As quoted parameters the JSON's own quotes and braces mean nothing to the shell, and the
    // '%s' format keeps printf from reading escapes in it. When printf ends, the adapter sees the
    // end of its input.
    command.args = {
        "-c", "printf '%s' \"$1\" | \"$2\" \"$3\"", "sh", lines, node.string(), script.string()};
    // Nothing can be spawned from this path, so a session/new that passes the cwd check ends in
    // the ENOENT error the first test looks for.
    command.env["PI_ACP_PI_COMMAND"] = "/nonexistent/pi";
    auto out = run_to_completion(command, ChildCancel{});
    EXPECT_TRUE(out.ok());
    // A failed run has already been recorded above; the empty text makes the caller's searches
    // fail too instead of touching a missing value.
    return out.ok() ? out->out : std::string();
}

// The adapter as the launch recipe writes it, into a state folder of the test's own.
class PiAdapter : public ::testing::Test {
protected:
    // Both the skip and a failed ASSERT leave SetUp early, and googletest then does not run the
    // test body, so the tests can rely on `node` and `script` being set.
    void SetUp() override {
        auto found = find_executable(agent_search_path(), "node");
        if (!found)
            GTEST_SKIP() << "node is not installed";
        node = *found;
        // The environment members below are constructed before SetUp runs, so the install already
        // sees the temporary state folder.
        auto written = install_adapter_file("pi-acp", pi_acp_script());
        ASSERT_TRUE(written.ok()) << written.error().to_string();
        script = *written;
    }

    // Declared ahead of the two variables because their initializers use its path. Members are
    // destroyed in reverse, so the folder also outlives them.
    TempDir root{"pi-acp"};
    ScopedEnv state{"ZEPHRIN_STATE_DIR", root.path().string()};
    ScopedEnv home{"HOME", root.path().string()};
    std::filesystem::path node;
    std::filesystem::path script;
};

TEST_F(PiAdapter, AnswersTheProtocolSurface) {
    // The five requests go in at once without waiting for answers, so the checks search the whole
    // output instead of relying on the order of replies. Request 2 stops at its relative cwd,
    // while request 5 has a valid one and gets as far as starting Pi.
    std::string answers = converse(
        node, script,
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1}})"
        "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"session/new","params":{"cwd":"relative"}})"
        "\n"
        R"({"jsonrpc":"2.0","id":3,"method":"_session/steering","params":{"sessionId":"x"}})"
        "\n"
        R"({"jsonrpc":"2.0","id":4,"method":"_unknown/thing","params":{}})"
        "\n"
        R"({"jsonrpc":"2.0","id":5,"method":"session/new","params":{"cwd":"/"}})"
        "\n");
    EXPECT_NE(answers.find(R"("title":"pi ACP adapter")"), std::string::npos) << answers;
    EXPECT_NE(answers.find(R"("id":"pi_terminal_login")"), std::string::npos);
    EXPECT_NE(answers.find("cwd must be an absolute path: relative"), std::string::npos);
    // In JSON-RPC -32602 means invalid params and -32601 method not found: steering is a known
    // method given an unknown session, while `_unknown/thing` is no method at all.
    EXPECT_NE(answers.find(R"("id":3,"error":{"code":-32602)"), std::string::npos);
    EXPECT_NE(answers.find(R"("id":4,"error":{"code":-32601)"), std::string::npos);
    EXPECT_NE(answers.find(R"("processError":"spawn","code":"ENOENT")"), std::string::npos)
        << answers;
    // Steering is announced where the client reads it.
    nlohmann::json initialized;
    // Lines are parsed one by one without exceptions. One that is not JSON gives a discarded
    // value, which fails is_object and is passed over.
    std::istringstream lines(answers);
    for (std::string line; std::getline(lines, line);) {
        auto reply = nlohmann::json::parse(line, nullptr, false);
        if (reply.is_object() && reply.value("id", 0) == 1)
            initialized = reply["result"];
    }
    EXPECT_TRUE(read_capabilities(initialized, Harness::Pi).steering) << answers;
}

// Pi in RPC mode, as far as the adapter uses it: a reply streams for a while ("[long]" makes it
// long), an abort ends it, and every request is noted in FAKE_PI_LOG.
constexpr std::string_view kStandInPi = R"JS(#!/usr/bin/env node
import readline from "node:readline";
import { appendFileSync } from "node:fs";
const note = (x) => appendFileSync(process.env.FAKE_PI_LOG, JSON.stringify(x) + "\n");
const send = (m) => process.stdout.write(JSON.stringify(m) + "\n");
let sessionId = process.argv.includes("--session") ? "pi-resumed" : "pi-new";
let streaming = null;
readline.createInterface({ input: process.stdin }).on("line", (line) => {
  const m = JSON.parse(line);
  note({ type: m.type, message: m.message, entryId: m.entryId });
  const ok = (data) => send({ type: "response", id: m.id, success: true, data });
  switch (m.type) {
    case "get_state":
      return ok({ sessionId, sessionFile: `/nowhere/${sessionId}.jsonl`, model: { provider: "anthropic", id: "claude", contextWindow: 200000 } });
    case "get_available_models":
      return ok({ models: [{ provider: "anthropic", id: "claude", name: "Anthropic: Claude" }] });
    case "prompt":
      ok({});
      if (m.message.startsWith("/zephrin-refresh-models")) return;
      send({ type: "message_start", message: { role: "user" } });
      send({ type: "message_update", assistantMessageEvent: { type: "text_delta", delta: "reply to " + m.message } });
      streaming = setTimeout(() => { streaming = null; send({ type: "agent_end" }); }, m.message.includes("[long]") ? 5000 : 50);
      return;
    case "abort":
      if (streaming) { clearTimeout(streaming); streaming = null; send({ type: "agent_end" }); }
      return ok({});
    case "get_fork_messages":
      return ok({ messages: [{ entryId: "u1" }, { entryId: "u2" }, { entryId: "u3" }] });
    case "fork":
      sessionId = "pi-fork";
      return ok({});
    default:
      return ok({});
  }
});
)JS";

// Plays one conversation with the adapter, each request after the previous answer, and prints
// every message the adapter sent as one JSON array.
constexpr std::string_view kDriver = R"JS(
import { spawn } from "node:child_process";
import { readFileSync, watch } from "node:fs";
import readline from "node:readline";
const child = spawn(process.execPath, [process.argv[2]], { stdio: ["pipe", "pipe", "inherit"] });
const out = [];
const waiting = new Map();
const awaited = []; // messages still to come that the driver waits for: { match, resolve }
let next = 1;
readline.createInterface({ input: child.stdout }).on("line", (line) => {
  const m = JSON.parse(line);
  out.push(m);
  if (m.id !== undefined && waiting.has(m.id)) { waiting.get(m.id)(m); waiting.delete(m.id); }
  for (const w of awaited.filter((w) => w.match(m))) { awaited.splice(awaited.indexOf(w), 1); w.resolve(m); }
});
// Settles once the stand-in Pi has noted `text` in its log (another process writes it).
const pi_noted = (text) => new Promise((resolve) => {
  const noted = () => readFileSync(process.env.FAKE_PI_LOG, "utf8").includes(text);
  const watcher = watch(process.env.FAKE_PI_LOG, () => { if (noted()) { watcher.close(); resolve(); } });
  if (noted()) { watcher.close(); resolve(); }
});
// The next update of `kind` the adapter sends from now on.
const update_of = (kind) => new Promise((resolve) =>
  awaited.push({ match: (m) => m.params?.update?.sessionUpdate === kind, resolve }));
const request = (method, params) => {
  const id = next++;
  child.stdin.write(JSON.stringify({ jsonrpc: "2.0", id, method, params }) + "\n");
  return new Promise((resolve) => waiting.set(id, resolve));
};
const notify = (method, params) => child.stdin.write(JSON.stringify({ jsonrpc: "2.0", method, params }) + "\n");
const give_up = setTimeout(() => { console.log(JSON.stringify(out)); process.exit(1); }, 20000);
const text = (t) => [{ type: "text", text: t }];
const steering = (sessionId, t, messageId) =>
  request("_session/steering", { sessionId, prompt: text(t), _meta: { zephrin: { messageId } } });

const { result: { sessionId } } = await request("session/new", { cwd: process.cwd() });
await steering(sessionId, "too early", "submitted-1");
// Steered once the reply is streaming.
const streaming = update_of("agent_message_chunk");
const turn = request("session/prompt", { sessionId, prompt: text("first [long]") });
await streaming;
await Promise.all([turn, steering(sessionId, "steer", "submitted-2")]);
// The first ask reaches Pi; the second, within the interval, refreshes nothing.
const refreshed = pi_noted("/zephrin-refresh-models");
notify("_models/refresh", {});
notify("_models/refresh", {});
await refreshed;
await request("session/prompt", { sessionId, prompt: text("third") });
await request("session/fork", { sessionId, cwd: process.cwd(), _meta: { rezararez: { air: { fork: { messageId: "pi-agent-4" } } } } });
clearTimeout(give_up);
console.log(JSON.stringify(out));
child.stdin.end();
)JS";

// The driver numbers its requests from 1, and notifications take no number: 1 is session/new, 2
// the steering sent too early, 3 the long prompt, 4 the steering into it, 5 the third prompt and 6
// the fork. The calls to `reply` below depend on that order, so a request added to the driver
// shifts them.
TEST_F(PiAdapter, SteersRefreshesAndForksAgainstAStandInPi) {
    auto write = [&](const char* name, std::string_view text) {
        std::filesystem::path path = root.path() / name;
        // The temporary stream is closed at the end of this statement, so the text is on disk, and
        // the file no longer open for writing, before it is made executable and run.
        std::ofstream(path) << text;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    };
    std::filesystem::path pi = write("pi", kStandInPi);
    // The .mjs ending makes node load it as an ES module, which its imports and top-level awaits
    // need.
    std::filesystem::path driver = write("driver.mjs", kDriver);
    std::filesystem::path log = root.path() / "pi.log";

    ChildCommand command;
    command.program = node.string();
    command.args = {driver.string(), script.string()};
    command.env["PI_ACP_PI_COMMAND"] = pi.string();
    command.env["PI_ACP_PI_EXTENSION"] = (root.path() / "refresh-extension.ts").string();
    command.env["FAKE_PI_LOG"] = log.string();
    auto run = run_to_completion(command, ChildCancel{}, root.path());
    ASSERT_TRUE(run.ok());
    nlohmann::json out = nlohmann::json::parse(run->out, nullptr, false);
    // Output that is not JSON parses to a discarded value, which is no array. If the conversation
    // stalls, the driver gives up after 20 seconds and still prints the messages collected so far.
    ASSERT_TRUE(out.is_array()) << run->out << run->err;

    // The first message with this id, or null JSON when there is none. Indexing that null gives
    // null again, so a missing answer fails a comparison instead of throwing. Messages without an
    // id count as 0.
    auto reply = [&](int id) {
        for (const auto& m : out) {
            if (m.value("id", 0) == id)
                return m;
        }
        return nlohmann::json();
    };
    // After answering the new session: its context usage, then its commands.
    std::vector<std::string> after_new;
    bool answered = false;
    for (const auto& m : out) {
        // Stays true once answer 1 has been seen, so updates sent ahead of that answer are left
        // out. Updates from the later turns are collected as well, which is why the checks look at
        // the first two entries.
        answered |= m.value("id", 0) == 1;
        if (answered && m.value("method", "") == "session/update")
            after_new.push_back(m["params"]["update"].dump());
    }
    ASSERT_GE(after_new.size(), 2u) << out.dump();
    EXPECT_EQ(after_new[0], R"({"sessionUpdate":"usage_update","size":200000,"used":0})");
    EXPECT_EQ(nlohmann::json::parse(after_new[1])["sessionUpdate"], "available_commands_update");
    // Steering with no turn running asks for an ordinary prompt.
    EXPECT_EQ(reply(2)["result"], (nlohmann::json{{"outcome", "promptRequired"}})) << out.dump();
    // Steering into a reply: the interrupted reply, the steered message under the client's id,
    // the continued reply; then the steering and the turn answer.
    std::vector<std::string> seen;
    for (const auto& m : out) {
        if (m.value("method", "") == "session/update") {
            const auto& u = m["params"]["update"];
            std::string kind = u.value("sessionUpdate", "");
            // Five characters tell the two kinds apart: "agent_message_chunk" becomes "agent" and
            // "user_message_chunk" becomes "user_", hence the odd underscore in the expected text.
            if (kind == "agent_message_chunk" || kind == "user_message_chunk")
                seen.push_back(kind.substr(0, 5) + " " + u.value("messageId", "") + " " +
                               u["content"].value("text", ""));
        }
    }
    // Chunks of the third prompt follow these and are cut off. The min keeps the range valid when
    // fewer than three arrived, so the comparison fails with a readable difference.
    EXPECT_EQ(
        std::vector<std::string>(seen.begin(), seen.begin() + std::min<size_t>(3, seen.size())),
        (std::vector<std::string>{"agent pi-agent-2 reply to first [long]",
                                  "user_ submitted-2 steer", "agent pi-agent-4 reply to steer"}))
        << out.dump();
    EXPECT_EQ(reply(4)["result"], (nlohmann::json{{"outcome", "injected"}})) << out.dump();
    // The abort that cuts the long reply short must not show in the turn's answer: the turn goes
    // on with the steered reply and ends normally.
    EXPECT_EQ(reply(3)["result"], (nlohmann::json{{"stopReason", "end_turn"}})) << out.dump();

    // One refresh however often it is asked within the interval; the fork starts before the
    // third user message, the steered one counted.
    int refreshes = 0;
    std::string forked_at;
    std::ifstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        auto entry = nlohmann::json::parse(line);
        if (entry.value("message", nlohmann::json()).is_string() &&
            entry["message"].get<std::string>().rfind("/zephrin-refresh-models", 0) == 0)
            ++refreshes;
        if (entry["type"] == "fork")
            forked_at = entry["entryId"];
    }
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(forked_at, "u3");
    EXPECT_EQ(reply(6)["result"]["sessionId"], "pi-fork") << out.dump();
}
}  // namespace
}  // namespace zephrin::agent
