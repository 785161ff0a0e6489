#pragma once

// The JSON-RPC 2.0 connection to one adapter process over its standard input and output, one
// message per line. Requests from many chats may be outstanding at once; replies are matched by
// id. The process is killed when the connection closes.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "agent/rpc/launch_command.h"
#include "agent/rpc/rpc_error.h"
#include "agent/runtime/channel.h"
#include "base/result.h"

namespace zephrin::agent {

class RpcConnection;

// The awaited reply of one request: its result, or its error (also made up locally when the
// connection could not send or ended first).
using RpcReply = std::variant<nlohmann::json, RpcError>;

class PendingReply {
public:
    // Waits for the reply; none at the deadline on `clock`.
    asio::awaitable<std::optional<RpcReply>> wait(std::optional<SteadyTime> deadline = std::nullopt,
                                                  const Clock& clock = system_clock());
    std::optional<RpcReply> try_get() const;
    // Calls `fn` once when the reply is there (at once when it already is), on whatever thread
    // settles it; `fn` must only hand the news on.
    void on_ready(std::function<void()> fn);

    void settle(RpcReply reply);
    // The JSON-RPC id the request went out with; null when it was never sent.
    const nlohmann::json& request_id() const { return request_id_; }

private:
    friend class RpcConnection;
    nlohmann::json request_id_;
    mutable std::mutex mutex_;
    std::optional<RpcReply> reply_;
    std::vector<std::shared_ptr<Waker>> waiters_;
    std::vector<std::function<void()>> callbacks_;
};

// Answers one request that the adapter sent, once. Dropping it unanswered answers "Internal
// error" (-32603), so the adapter never waits for an answer that cannot come.
class Responder {
public:
    Responder(std::weak_ptr<RpcConnection> conn, nlohmann::json id)
        : conn_(std::move(conn)), id_(std::move(id)) {}
    ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    void respond(nlohmann::json result);
    void respond_error(std::int64_t code, std::string message);
    const nlohmann::json& id() const { return id_; }

private:
    std::weak_ptr<RpcConnection> conn_;
    nlohmann::json id_;
    bool answered_ = false;
};

struct RpcHandlers {
    std::function<void(const std::string& method, const nlohmann::json& params)> notification;
    std::function<void(const std::string& method, const nlohmann::json& params,
                       std::shared_ptr<Responder> responder)>
        request;
};

// When the adapter last said something about one session: a notification or a request whose
// params name it (`sessionId`). Stamped on the connection's clock as each line is read, from the
// moment it was made (see RpcConnection::hear_session).
class SessionHearing {
public:
    SessionHearing(std::string session, SteadyTime since)
        : session_(std::move(session)), last_(since.time_since_epoch().count()) {}
    const std::string& session() const { return session_; }
    SteadyTime last_heard() const { return SteadyTime(SteadyClock::duration(last_.load())); }
    void heard(SteadyTime at) { last_.store(at.time_since_epoch().count()); }

private:
    const std::string session_;
    std::atomic<SteadyClock::rep> last_;
};

class RpcConnection : public std::enable_shared_from_this<RpcConnection> {
public:
    // The largest line read from an adapter; longer lines are skipped whole.
    static constexpr std::size_t kMaxLineBytes = 64u << 20;

    // Starts `command` and serves its output on `executor`. Fails when the process cannot start.
    // `clock` stamps what the adapter says about a session (see hear_session); it must outlive
    // the connection.
    static Result<std::shared_ptr<RpcConnection>> spawn(const LaunchCommand& command,
                                                        asio::any_io_executor executor,
                                                        RpcHandlers handlers,
                                                        const Clock& clock = system_clock());
    ~RpcConnection();

    // Sends a request; the pending reply settles with the result or error.
    std::shared_ptr<PendingReply> send_request(const std::string& method, nlohmann::json params);
    // Sends a request only when the whole message, with the id it gets, encodes to at most
    // `max_bytes`; null, with nothing sent, when it is longer.
    std::shared_ptr<PendingReply> send_request_within(const std::string& method,
                                                      nlohmann::json params,
                                                      std::uint64_t max_bytes);
    // Sends a notification at once; fails with "Internal error" (-32603) when the connection
    // can no longer send.
    Result<void> notify(const std::string& method, nlohmann::json params);
    void send_raw_reply(const nlohmann::json& id, nlohmann::json result_or_error, bool is_error);

    // True once the adapter's output ended, the process exited or close() ran.
    bool closed() const { return closed_.load(); }
    // Waits until closed().
    asio::awaitable<void> wait_closed();
    // Registers `waker` for the end of the connection; true (nothing registered) when it has ended.
    bool arm_closed(const std::shared_ptr<Waker>& waker);
    // Follows what the adapter says about `session` for as long as the handle is kept: its
    // stamp starts now and moves on with every notification or request that names the session.
    std::shared_ptr<const SessionHearing> hear_session(std::string session);
    // Why the connection ended (exit status and the end of the adapter's standard error).
    std::optional<RpcError> end_reason() const;
    // Ends the connection and kills the process.
    void close();
    int pid() const { return pid_; }

private:
    struct Impl;
    RpcConnection() = default;
    void start_reading();
    void dispatch_line(const std::string& line);
    // Moves on the hearing of the session that `params` name, if someone follows it.
    void stamp_session(const nlohmann::json& params);
    asio::awaitable<void> reap();
    void write_line(std::string line);
    std::shared_ptr<PendingReply> send(const std::string& method, nlohmann::json params,
                                       std::optional<std::uint64_t> max_bytes);
    void finish(RpcError reason);

    std::unique_ptr<Impl> impl_;
    std::atomic<bool> closed_{false};
    const Clock* clock_ = &system_clock();
    int pid_ = -1;
};

// Sends a request and awaits its reply; an error reply (or a lost connection) comes back mapped
// through map_adapter_error.
asio::awaitable<Result<nlohmann::json>> acp_request(std::shared_ptr<RpcConnection> conn,
                                                    std::string method, nlohmann::json params);

// The time by which a request's answer must have come (on `clock`), for callers that give up on
// a silent adapter without ending it: other chats may still be using it. With `silence` and
// `session` set, a request whose session keeps coming up (a long history replayed before the
// answer) is waited for: the answer is given up only once the adapter has said nothing about
// that session for that long, and not before `at`. What it says about other sessions (the other
// chats of a shared adapter) keeps nobody waiting; without a session only the answer counts.
struct AnswerDeadline {
    SteadyTime at;
    const Clock* clock = nullptr;
    std::optional<SteadyClock::duration> silence{};
    std::optional<std::string> session{};
};
inline constexpr const char* kNoAnswerInTime = "The harness did not answer in time";

// `acp_request`, waiting at most until `deadline` when one is given: then kNoAnswerInTime, and a
// late answer is dropped.
asio::awaitable<Result<nlohmann::json>> acp_request(std::shared_ptr<RpcConnection> conn,
                                                    std::string method, nlohmann::json params,
                                                    std::optional<AnswerDeadline> deadline);

// Maps a settled raw reply to the caller's value.
Result<nlohmann::json> reply_to_result(const RpcReply& reply);

}  // namespace zephrin::agent
