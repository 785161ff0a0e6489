#include "agent/rpc/rpc_connection.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <mutex>
#include <string>
#include <vector>

#include "agent/runtime/clock.h"
#include "base/log.h"

namespace zephrin::agent {
namespace {

// Runs a shell script as the adapter until its connection has ended; the reason it ended.
std::optional<RpcError> adapter_end(const std::string& script) {
    asio::io_context io;
    auto conn = RpcConnection::spawn(LaunchCommand{"/bin/sh", {"-c", script}, {}},
                                     io.get_executor(), RpcHandlers{});
    EXPECT_TRUE(conn.ok());
    if (!conn.ok())
        return std::nullopt;
    io.run();
    EXPECT_TRUE((*conn)->closed());
    return (*conn)->end_reason();
}

// The end of an adapter tells how its process ended, with the last line of its error output (read
// to the end, however many reads it takes), so a crash reads differently from a deliberate exit.
TEST(RpcConnection, TheEndOfAnAdapterTellsHowItsProcessEnded) {
    struct Case {
        const char* script;
        const char* data;
    } cases[] = {
        // The pause puts the last line in a read of its own.
        {"echo starting >&2; sleep 0.3; echo 'bad key' >&2; exit 3",
         "starting\nbad key\nProcess exited with exit status 3: bad key"},
        {"echo 'out of memory' >&2; kill -KILL $$",
         "out of memory\nProcess exited with signal 9: out of memory"},
        {"exit 0", "Process exited with exit status 0"},
    };
    for (const Case& c : cases) {
        std::optional<RpcError> end = adapter_end(c.script);
        ASSERT_TRUE(end) << c.script;
        EXPECT_EQ(end->code, kRpcInternalError) << c.script;
        ASSERT_TRUE(end->data) << c.script;
        EXPECT_EQ(*end->data, nlohmann::json(c.data)) << c.script;
    }
}

// What the adapter writes that is no message is passed over, and each such line is logged with
// why and how long it was, so a misbehaving adapter can be told apart from a quiet one; blank
// lines pass unremarked.
TEST(RpcConnection, LinesThatAreNoMessageArePassedOverAndLogged) {
    std::mutex mutex;
    std::vector<std::string> logged;
    log::install("warn", [&](log::Level, std::string_view, std::string_view message) {
        std::lock_guard lock(mutex);
        if (message.starts_with("ignored"))
            logged.emplace_back(message);
    });
    std::optional<RpcError> end =
        adapter_end(R"(printf 'not json\n\n   \n{"jsonrpc":"2.0"}\n'; exit 0)");
    log::install("warn", {});
    ASSERT_TRUE(end);
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "ignored a malformed line from the adapter (8 bytes)",
                          "ignored a message without a method or a known id from the adapter "
                          "(17 bytes)",
                      }));
}

// One line nested far deeper than any message (100,000 arrays, about 200 KB) is passed over as a
// malformed line, and the connection goes on reading: the adapter's next line answers the
// request it was sent.
TEST(RpcConnection, ALineNestedTooDeeplyIsPassedOverAndTheNextLineAnswers) {
    std::mutex mutex;
    std::vector<std::string> logged, heard;
    log::install("warn", [&](log::Level, std::string_view, std::string_view message) {
        std::lock_guard lock(mutex);
        if (message.starts_with("ignored"))
            logged.emplace_back(message);
    });
    // Reads the request, writes the deep notification, then the answer with the request's id.
    const std::string script =
        R"(read request; id=$(printf '%s' "$request" | sed 's/.*"id":\([0-9]*\).*/\1/'); )"
        R"(open=$(printf '%100000s' '' | tr ' ' '['); close=$(printf '%100000s' '' | tr ' ' ']'); )"
        R"(printf '{"jsonrpc":"2.0","method":"x/y","params":%s%s}\n' "$open" "$close"; )"
        R"(printf '{"jsonrpc":"2.0","id":%s,"result":{"answered":true}}\n' "$id"; cat >/dev/null)";
    RpcHandlers handlers;
    handlers.notification = [&](const std::string& method, const nlohmann::json&) {
        std::lock_guard lock(mutex);
        heard.push_back(method);
    };
    asio::io_context io;
    auto conn = RpcConnection::spawn(LaunchCommand{"/bin/sh", {"-c", script}, {}},
                                     io.get_executor(), std::move(handlers));
    ASSERT_TRUE(conn.ok());
    std::optional<Result<nlohmann::json>> answer;
    asio::co_spawn(
        io,
        [&, c = *conn]() -> asio::awaitable<void> {
            answer = co_await acp_request(c, "x/ask", nlohmann::json::object());
            c->close();
        },
        asio::detached);
    io.run();
    log::install("warn", {});
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->ok()) << answer->error().message();
    EXPECT_EQ(answer->value(), nlohmann::json({{"answered", true}}));
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "ignored a malformed line from the adapter (200042 bytes)",
                      }));
}

// A session is heard when the adapter names it in a notification or a request: a deadline that
// waits while a session talks must not wait for ever on line breaks, on lines that are no
// message, or on what the adapter streams to the other sessions it serves.
TEST(RpcConnection, ASessionIsHeardOnlyWhenTheAdapterNamesIt) {
    struct Case {
        const char* output;
        bool heard;
    } cases[] = {
        {"printf '\\n  \\r\\n\\t\\n'", false},
        {"printf 'not json\\n'", false},
        {"printf '{\"jsonrpc\":\"2.0\",\"method\":\"ping\"}\\n'", false},
        {"printf '{\"jsonrpc\":\"2.0\",\"method\":\"session/update\",\"params\":"
         "{\"sessionId\":\"other\"}}\\n'",
         false},
        {"printf '{\"jsonrpc\":\"2.0\",\"method\":\"session/update\",\"params\":"
         "{\"sessionId\":7}}\\n'",
         false},
        {"printf '{\"jsonrpc\":\"2.0\",\"method\":\"session/update\",\"params\":"
         "{\"sessionId\":\"mine\"}}\\n'",
         true},
        {"printf '{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"session/request_permission\","
         "\"params\":{\"sessionId\":\"mine\"}}\\n'",
         true},
    };
    for (const Case& c : cases) {
        ManualClock clock;
        asio::io_context io;
        const SteadyTime started = clock.now();
        auto conn = RpcConnection::spawn(LaunchCommand{"/bin/sh", {"-c", c.output}, {}},
                                         io.get_executor(), RpcHandlers{}, clock);
        ASSERT_TRUE(conn.ok()) << c.output;
        auto mine = (*conn)->hear_session("mine");
        // Nothing is read before the executor runs, so every line arrives after this.
        clock.advance(std::chrono::seconds(10));
        io.run();
        EXPECT_EQ(mine->last_heard(), c.heard ? started + std::chrono::seconds(10) : started)
            << c.output;
    }
}

}  // namespace
}  // namespace zephrin::agent
