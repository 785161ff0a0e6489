/*
 * Starts the Codex app server as a child process and puts one question to it as JSON lines.
 * `codex_app_server_request` prepares the command, and `app_server_exchange` owns the child and
 * sends the handshake and the request through `app_server_call`. A detached thread moves the
 * child's output into a `LineChannel`, so the caller can wait with a deadline instead of blocking
 * in `read`. Once the outcome is known, good or bad, the child is killed and waited for.
 */
#include "agent/limits/codex_app_server.h"

#include <unistd.h>

#include <cerrno>
#include <thread>

#include "agent/adapter_install.h"
#include "agent/child_process.h"
#include "agent/harness_status.h"
#include "base/bounded_json.h"
#include "base/utf8.h"

namespace zephrin::agent {
namespace {

// Used for a passed deadline and for an ended output alike.
Error no_answer() {
    return Error("Codex did not answer");
}

// `write` may accept only part of the bytes, so the loop sends the remainder; a call interrupted
// by a signal is repeated.
Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return os_error("Cannot write to the Codex app server", errno);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return ok();
}

// `dump` without an indent escapes line breaks inside strings, so the message stays on one line
// and the added newline is its only end mark.
Result<void> write_line(int fd, const Json& message) {
    return write_all(fd, message.dump() + "\n");
}

// Reads the app server's output line by line into `lines` until the output ends, a read fails, a
// line is not UTF-8 or nobody listens any more; closes the pipe when done. Detached: it shares only
// the channel with the caller.
void read_lines(int fd, std::shared_ptr<LineChannel> lines) {
    std::string pending;
    char buffer[8192];
    bool listening = true;
    while (listening) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t start = 0;
        // A chunk can hold several lines or stop inside one: "a\nb\nc" sends "a" and "b", and "c"
        // waits in `pending` for its newline. Text still unfinished when the output ends is
        // dropped.
        for (size_t end; listening && (end = pending.find('\n', start)) != std::string::npos;
             start = end + 1) {
            std::string line = pending.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!utf8::is_valid(line)) {
                listening = false;
                break;
            }
            listening = lines->send(std::move(line));
        }
        pending.erase(0, start);
    }
    ::close(fd);
    // Lets a waiting receiver see the end of the output at once rather than sit until the
    // deadline.
    lines->close_sender();
}

}  // namespace

Result<Json> app_server_call(SteadyTime deadline, const Clock& clock, LineChannel& lines,
                             int stdin_fd, std::uint64_t id, std::string_view method,
                             const Json& params) {
    Json request = Json::object();
    request["id"] = id;
    request["method"] = method;
    request["params"] = params;
    ZTRY(write_line(stdin_fd, request));
    // `deadline` is a point in time, so skipped lines do not lengthen the wait.
    while (true) {
        auto received = lines.receive(deadline, clock);
        if (received.status != LineChannel::Status::Line)
            return no_answer();
        Json answer = parse_json_bounded<Json>(received.line, nullptr, JsonFailure::Discards);
        if (answer.is_discarded() || !answer.is_object())
            continue;
        auto found = answer.find("id");
        // The type is tested before `get`, which would throw on a text id; an id of "2" is
        // therefore no answer to 2.
        if (found == answer.end() || !found->is_number_unsigned() ||
            found->get<std::uint64_t>() != id)
            continue;
        // An `error` counts only as an object with a text `message`. Otherwise the result decides,
        // and an answer such as {"id":2} with neither succeeds with null.
        if (auto error = answer.find("error"); error != answer.end() && error->is_object()) {
            auto message = error->find("message");
            if (message != error->end() && message->is_string())
                return Error(message->get<std::string>());
        }
        auto result = answer.find("result");
        return result == answer.end() ? Json(nullptr) : *result;
    }
}

Result<Json> app_server_exchange(const ChildCommand& command, std::string_view method,
                                 const Json& params, const ChildCancel& cancel,
                                 const Clock& clock) {
    SpawnOptions options;
    options.in = Stdio::Pipe;
    options.out = Stdio::Pipe;
    options.err = Stdio::Null;
    options.cwd = system_temp_folder();
    auto child = ZTRY(spawn_child(command, options, cancel));
    auto lines = std::make_shared<LineChannel>();
    // From here the descriptor is closed by the reader thread, or by the handler below if that
    // thread cannot start.
    int out_fd = child.take_stdout();
    try {
        std::thread(read_lines, out_fd, lines).detach();
    } catch (const std::system_error&) {
        ::close(out_fd);
        // With the sender closed, the first wait fails at once and the normal clean-up below still
        // runs.
        lines->close_sender();
    }
    // Starts after the spawn, so the time spent installing the package does not count against it.
    SteadyTime deadline = clock.now() + kAppServerDeadline;

    // The lambda catches the early returns of `ZTRY`, which would otherwise skip the kill and the
    // wait below.
    auto outcome = [&]() -> Result<Json> {
        Json handshake = Json::object();
        handshake["clientInfo"] = Json::object();
        handshake["clientInfo"]["name"] = "zephrin";
        handshake["clientInfo"]["version"] = "0.1.0";
        handshake["capabilities"] = Json::object();
        handshake["capabilities"]["experimentalApi"] = true;
        ZTRY(
            app_server_call(deadline, clock, *lines, child.stdin_fd(), 1, "initialize", handshake));
        // This message has no id, so there is no answer to wait for.
        ZTRY(write_line(child.stdin_fd(), Json::parse(R"({"method":"initialized"})")));
        return app_server_call(deadline, clock, *lines, child.stdin_fd(), 2, method, params);
    }();

    // Whatever happened, the server goes: the reader ends at its next line or at the closed output.
    lines->close_receiver();
    // The kill comes before the wait, which could otherwise block on a server that keeps running.
    child.kill();
    child.close_stdin();
    (void)child.wait();
    return outcome;
}

Result<Json> codex_app_server_request(AgentStores& stores, std::string_view method,
                                      const Json& params, const ChildCancel& cancel,
                                      const Clock& clock) {
    SearchPath search_path = agent_search_path();
    auto node = find_executable(search_path, "node");
    if (!node)
        return HarnessStatus::node_missing().to_error();
    auto spec = adapter_package_spec(Harness::Codex);
    if (!spec)
        return Error("The Codex adapter has no package");
    auto install_dir = ZTRY(npm_install_adapter(stores, *spec, search_path, cancel));
    ChildCommand command;
    command.program = *node;
    command.args = {(install_dir / "node_modules/@openai/codex/bin/codex.js").string(),
                    "app-server"};
    command_set_envs(command, {});
    // The server gets the same search path that `node` was looked up in.
    command_set_path(command, ZTRY(join_search_path_or_error(search_path)));
    return app_server_exchange(command, method, params, cancel, clock);
}

}  // namespace zephrin::agent
