/*
 * Runs an adapter as a child process and exchanges JSON-RPC lines with it over pipes. One
 * coroutine keeps the end of standard error; another dispatches standard output line by line and,
 * when it ends, collects the process and finishes the connection. A request is registered under
 * the mutex, then queued for a single writing coroutine; the reply with its number, or the end of
 * the connection, settles it. The write queue has no lock and relies on the executor running its
 * handlers one at a time. Both readers hold a shared pointer, so the connection lives at least
 * until they end.
 */
#include "agent/rpc/rpc_connection.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <cstring>
#include <deque>
#include <memory>
#include <sstream>

#include "agent/group_keeper.h"
#include "agent/rpc/adapter_error.h"
#include "agent/rpc/encoded_length.h"
#include "agent/rpc/rpc_message.h"
#include "base/log.h"
#include "base/redact.h"

extern char** environ;

namespace zephrin::agent {

using nlohmann::json;

namespace {
constexpr const char* kLog = "zephrin::agent::acp::rpc";
constexpr std::size_t kStderrTail = 8192;

// The reason goes into data as a bare string, which map_adapter_error turns into a stopped status.
RpcError internal_error(std::string reason) {
    return RpcError{kRpcInternalError, "Internal error", json(std::move(reason))};
}

// Searches PATH before the fork, because execve does no search of its own. A name with a slash is
// used as it stands. When nothing is found the bare name is returned, and execve then takes it
// relative to the working directory.
std::string resolve_program(const std::string& program, const EnvPairs& env) {
    if (program.find('/') != std::string::npos)
        return program;
    std::string path;
    if (const char* p = std::getenv("PATH"))
        path = p;
    // No break: the last PATH entry wins, as it does in the environment map built for the child.
    for (const auto& [k, v] : env) {
        if (k == "PATH")
            path = v;
    }
    std::vector<std::filesystem::path> dirs;
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        // Empty entries, which a shell would read as the current directory, are passed over.
        if (!dir.empty())
            dirs.emplace_back(dir);
    }
    if (auto found = find_executable(dirs, program))
        return found->string();
    return program;
}
}  // namespace

// ---- PendingReply ----

asio::awaitable<std::optional<RpcReply>> PendingReply::wait(std::optional<SteadyTime> deadline,
                                                            const Clock& clock) {
    // One waker serves all rounds of the loop. The test for a reply and the joining of the list
    // share one lock, so settle either finds the waker there or has already stored the reply, and
    // no wake-up is lost in between.
    auto waker = std::make_shared<Waker>();
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (reply_)
                co_return reply_;
            waiters_.push_back(waker);
        }
        bool woken = co_await waker->wait_until(deadline, clock);
        // The last look catches a reply that came just as the deadline passed. Any other wake-up
        // without a reply goes round again.
        if (!woken && deadline && clock.now() >= *deadline)
            co_return try_get();
    }
}

std::optional<RpcReply> PendingReply::try_get() const {
    std::lock_guard lock(mutex_);
    return reply_;
}

// Runs fn at once on the calling thread when the reply is already there, otherwise later on the
// thread that settles it. Either way the lock has been released, so fn may call try_get.
void PendingReply::on_ready(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (!reply_) {
            callbacks_.push_back(std::move(fn));
            return;
        }
    }
    fn();
}

// The first reply stays and later ones are dropped. The lists are swapped out under the lock and
// run after it, so a callback may use this object again and runs only once.
void PendingReply::settle(RpcReply reply) {
    std::vector<std::shared_ptr<Waker>> waiters;
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(mutex_);
        if (reply_)
            return;
        reply_ = std::move(reply);
        waiters.swap(waiters_);
        callbacks.swap(callbacks_);
    }
    for (auto& w : waiters)
        w->notify();
    for (auto& cb : callbacks)
        cb();
}

// ---- Responder ----

Responder::~Responder() {
    // An adapter waits for every answer: one nobody gave would hang its turn.
    if (!answered_)
        respond_error(kRpcInternalError, "Internal error");
}

void Responder::respond(json result) {
    if (answered_)
        return;
    // Set even if the connection turns out to be gone: the first answer counts, and the destructor
    // then sends nothing more.
    answered_ = true;
    if (auto c = conn_.lock())
        c->send_raw_reply(id_, std::move(result), false);
}

void Responder::respond_error(std::int64_t code, std::string message) {
    if (answered_)
        return;
    answered_ = true;
    json err = json::object();
    err["code"] = code;
    err["message"] = std::move(message);
    if (auto c = conn_.lock())
        c->send_raw_reply(id_, std::move(err), true);
}

// ---- RpcConnection ----

namespace {
// The adapter leads its group: what it started goes with it.
void kill_adapter_group(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}
}  // namespace

struct RpcConnection::Impl {
    asio::any_io_executor executor;
    asio::posix::stream_descriptor in;   // adapter's standard input
    asio::posix::stream_descriptor out;  // adapter's standard output
    asio::posix::stream_descriptor err;  // adapter's standard error
    RpcHandlers handlers;

    std::mutex mutex;
    // Only grows, so a late reply can never settle a newer request that took over its number.
    std::int64_t next_id = 1;
    // An entry leaves when its reply comes, when its message proves too long to send, or when
    // finish empties the map.
    std::map<std::int64_t, std::shared_ptr<PendingReply>> pending;
    std::optional<RpcError> end_reason;
    std::vector<std::shared_ptr<Waker>> closed_waiters;
    std::string stderr_tail;
    // Tells reap that the tail is complete.
    bool stderr_done = false;

    // Touched on the strand only.
    std::deque<std::string> write_queue;
    // True while a coroutine drains write_queue, so a second one is not started and lines do not
    // mix.
    bool writing = false;
    bool reaped = false;
    // Ends the adapter's group with the application (group_keeper.h).
    pid_t watcher = -1;
    // Sessions someone waits on (hear_session), under `mutex`.
    std::vector<std::weak_ptr<SessionHearing>> hearings;

    explicit Impl(asio::any_io_executor ex) : executor(ex), in(ex), out(ex), err(ex) {}
};

// Returns only when execve has either succeeded or failed, so a program that cannot be run is
// reported here with the child's own errno. The clock is kept by address and must outlive the
// connection.
Result<std::shared_ptr<RpcConnection>> RpcConnection::spawn(const LaunchCommand& command,
                                                            asio::any_io_executor executor,
                                                            RpcHandlers handlers,
                                                            const Clock& clock) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0)
        return os_error("Cannot create a pipe", errno);
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        // Saved first, because close may overwrite errno.
        int e = errno;
        ::close(in_pipe[0]), ::close(in_pipe[1]);
        return os_error("Cannot create a pipe", e);
    }
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        int e = errno;
        ::close(in_pipe[0]), ::close(in_pipe[1]), ::close(out_pipe[0]), ::close(out_pipe[1]);
        return os_error("Cannot create a pipe", e);
    }

    // Everything the child needs is built before fork: after it only async-signal-safe calls.
    std::string program = resolve_program(command.program, command.env);
    std::vector<std::string> argv_s;
    // The child sees the name as given; only the path handed to execve is the resolved one.
    argv_s.push_back(command.program);
    for (const auto& a : command.args)
        argv_s.push_back(a);
    // One entry per name, so a value from the command replaces the inherited one instead of
    // standing beside it.
    std::map<std::string, std::string> env_map;
    for (char** e = environ; e && *e; ++e) {
        std::string kv(*e);
        auto eq = kv.find('=');
        if (eq != std::string::npos)
            env_map[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : command.env)
        env_map[k] = v;
    std::vector<std::string> env_s;
    for (const auto& [k, v] : env_map)
        env_s.push_back(k + "=" + v);
    // These point into argv_s and env_s, which must not grow any more: moving their strings would
    // leave the pointers dangling.
    std::vector<char*> argv, envp;
    for (auto& s : argv_s)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env_s)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    // Brings execve's errno back. The write end closes by itself on a successful exec, so the
    // parent reads either end of file (started) or a whole int (failed).
    int exec_pipe[2];
    if (::pipe2(exec_pipe, O_CLOEXEC) != 0)
        return os_error("Cannot create a pipe", errno);

    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        int e = errno;
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1],
                       exec_pipe[0], exec_pipe[1]})
            ::close(fd);
        return os_error("Cannot start the adapter", e);
    }
    // The process group is set in the child and again in the parent, so it exists whichever of the
    // two runs first.
    if (pid == 0) {
        // The adapter never outlives the application; the harness it starts goes with its group
        // (the group's watcher, below).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Covers a parent that died before prctl took hold, for which no signal would come.
        if (::getppid() != parent)
            ::_exit(127);
        ::setpgid(0, 0);
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::execve(program.c_str(), argv.data(), envp.data());
        // Copied before write can change it. The _exit after it skips the exit handlers and
        // buffered output inherited from the parent.
        int e = errno;
        (void)!::write(exec_pipe[1], &e, sizeof e);
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    ::close(exec_pipe[1]);
    int exec_errno = 0;
    // Blocks until the child has run execve. The parent's copy of the write end must be closed by
    // now, or the end of file would never come.
    ssize_t n = ::read(exec_pipe[0], &exec_errno, sizeof exec_errno);
    ::close(exec_pipe[0]);
    if (n == sizeof exec_errno) {
        ::close(in_pipe[1]), ::close(out_pipe[0]), ::close(err_pipe[0]);
        // The child is already on its way out; waiting here leaves no zombie.
        int status = 0;
        ::waitpid(pid, &status, 0);
        return os_error("Cannot start " + command.program, exec_errno);
    }

    std::shared_ptr<RpcConnection> conn(new RpcConnection());
    conn->impl_ = std::make_unique<Impl>(executor);
    conn->impl_->handlers = std::move(handlers);
    // From here the streams own the three descriptors and close them.
    conn->impl_->in.assign(in_pipe[1]);
    conn->impl_->out.assign(out_pipe[0]);
    conn->impl_->err.assign(err_pipe[0]);
    conn->pid_ = pid;
    conn->clock_ = &clock;
    conn->impl_->watcher = start_group_watcher(pid);
    // Comes last: the coroutines use the pid, the clock and the streams, and shared_from_this
    // needs the shared pointer to exist.
    conn->start_reading();
    return conn;
}

// Running readers keep the connection alive, so an adapter not yet collected is met here when the
// coroutines were destroyed early, for instance together with their io context.
RpcConnection::~RpcConnection() {
    if (pid_ > 0 && !impl_->reaped) {
        kill_adapter_group(pid_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reap_group_watcher(std::exchange(impl_->watcher, -1));
    }
}

void RpcConnection::start_reading() {
    auto self = shared_from_this();
    // Standard error: only its end is kept, for the report when the adapter stops.
    asio::co_spawn(
        impl_->executor,
        [self]() -> asio::awaitable<void> {
            char buf[4096];
            for (;;) {
                auto [ec, n] = co_await self->impl_->err.async_read_some(
                    asio::buffer(buf), asio::experimental::as_tuple(asio::use_awaitable));
                // Handled before the error, so bytes that arrive along with one are kept.
                if (n > 0) {
                    std::lock_guard lock(self->impl_->mutex);
                    auto& tail = self->impl_->stderr_tail;
                    tail.append(buf, n);
                    // Cuts from the front: with 8192 bytes held and 100 more read, the oldest 100
                    // go.
                    if (tail.size() > kStderrTail)
                        tail.erase(0, tail.size() - kStderrTail);
                }
                if (ec)
                    break;
            }
            std::lock_guard lock(self->impl_->mutex);
            self->impl_->stderr_done = true;
        },
        asio::detached);

    asio::co_spawn(
        impl_->executor,
        [self]() -> asio::awaitable<void> {
            // Kept across reads, since a read can end in the middle of a message.
            RpcLineReader reader(kMaxLineBytes);
            // A whole pipe's worth per read, left unfilled: the pages no read reaches (most of
            // them, while an adapter sends short messages) are never touched, so never resident.
            constexpr size_t kReadSize = 1 << 16;
            // Plain new leaves the bytes uninitialised; make_unique would write zeros over every
            // page.
            std::unique_ptr<char[]> buf(new char[kReadSize]);
            for (;;) {
                auto [ec, n] = co_await self->impl_->out.async_read_some(
                    asio::buffer(buf.get(), kReadSize),
                    asio::experimental::as_tuple(asio::use_awaitable));
                reader.feed(
                    std::string_view(buf.get(), n),
                    [&](const std::string& line) { self->dispatch_line(line); },
                    [] {
                        log::warn(kLog, "skipped an adapter message over {} bytes", kMaxLineBytes);
                    });
                // End of file arrives as an error too, so this is the normal way out.
                if (ec)
                    break;
            }
            // Runs after the last line is dispatched, so replies written just before the exit
            // still settle their requests before finish fails the rest.
            co_await self->reap();
        },
        asio::detached);
}

// The caller owns the hearing and stops it by letting go: the list holds weak pointers, and
// expired ones are swept out at the next call.
std::shared_ptr<const SessionHearing> RpcConnection::hear_session(std::string session) {
    auto hearing = std::make_shared<SessionHearing>(std::move(session), clock_->now());
    std::lock_guard lock(impl_->mutex);
    std::erase_if(impl_->hearings, [](const auto& h) { return h.expired(); });
    impl_->hearings.push_back(hearing);
    return hearing;
}

// Called before the handler for both requests and notifications. Params without a string sessionId
// count for no session, and replies are not counted at all.
void RpcConnection::stamp_session(const nlohmann::json& params) {
    if (!params.is_object())
        return;
    auto id = params.find("sessionId");
    if (id == params.end() || !id->is_string())
        return;
    std::lock_guard lock(impl_->mutex);
    if (impl_->hearings.empty())
        return;
    const SteadyTime now = clock_->now();
    for (const auto& weak : impl_->hearings)
        if (auto hearing = weak.lock();
            hearing && hearing->session() == id->get_ref<const std::string&>())
            hearing->heard(now);
}

// Runs inside the output reader, so a slow handler holds up the lines behind it.
void RpcConnection::dispatch_line(const std::string& line) {
    RpcIncoming msg = decode_rpc_line(line);
    auto* ignored = std::get_if<RpcIgnored>(&msg);
    if (ignored) {
        // Blank lines pass silently; for the others the log gets the reason and size, not the
        // content.
        if (std::string_view(ignored->why) != "a blank line") {
            log::warn(kLog, "ignored {} from the adapter ({} bytes)", ignored->why, line.size());
        }
        return;
    }
    if (auto* req = std::get_if<RpcRequestIn>(&msg)) {
        stamp_session(req->params);
        if (impl_->handlers.request) {
            // A handler may keep the responder and answer later. If it lets go without answering,
            // the destructor sends an error.
            auto responder = std::make_shared<Responder>(weak_from_this(), std::move(req->id));
            impl_->handlers.request(req->method, req->params, std::move(responder));
        }
        return;
    }
    if (auto* note = std::get_if<RpcNotificationIn>(&msg)) {
        stamp_session(note->params);
        if (impl_->handlers.notification)
            impl_->handlers.notification(note->method, note->params);
        return;
    }
    auto& reply = std::get<RpcReplyIn>(msg);
    // The entry is taken out under the lock but settled after it, because settle runs callbacks
    // that may send another request and need the same mutex.
    std::shared_ptr<PendingReply> pending;
    {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->pending.find(reply.id);
        if (it != impl_->pending.end()) {
            pending = std::move(it->second);
            impl_->pending.erase(it);
        }
    }
    // A second reply to the same number also ends here, since the first one removed the entry.
    if (!pending) {
        log::warn(kLog, "ignored a reply to unknown request {}", reply.id);
        return;
    }
    pending->settle(std::move(reply.reply));
}

asio::awaitable<void> RpcConnection::reap() {
    // The adapter closed its output: collect its exit status, killing it if it lingers.
    asio::steady_timer timer(impl_->executor);
    int status = 0;
    pid_t got = 0;
    // Polls every 25 ms, up to 40 times. At i == 20, after about 500 ms, the group is killed,
    // which leaves about as long again for it to go. A waitpid error gives -1, which also ends the
    // loop and is later reported as unknown status.
    for (int i = 0; i < 40 && got == 0; ++i) {
        got = ::waitpid(pid_, &status, WNOHANG);
        if (got == 0) {
            if (i == 20)
                kill_adapter_group(pid_);
            timer.expires_after(std::chrono::milliseconds(25));
            co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        }
    }
    // Last resort: this wait blocks the thread until the killed child is gone.
    if (got == 0) {
        kill_adapter_group(pid_);
        got = ::waitpid(pid_, &status, 0);
    }
    // The system may now give the pid to another process, so the destructor must neither signal it
    // nor wait for it.
    impl_->reaped = true;
    reap_group_watcher(std::exchange(impl_->watcher, -1));
    // Give the standard-error reader a moment to drain what the adapter wrote last.
    for (int i = 0; i < 20; ++i) {
        {
            std::lock_guard lock(impl_->mutex);
            if (impl_->stderr_done)
                break;
        }
        // At most 20 rounds, about 200 ms: a process that inherited standard error could hold it
        // open long after the adapter has gone.
        timer.expires_after(std::chrono::milliseconds(10));
        co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }
    std::string text;
    {
        std::lock_guard lock(impl_->mutex);
        // Adapters print their environment and requests when they fail: what they said becomes
        // an error banner and log lines, so no key in it may survive.
        text = redact_secrets(impl_->stderr_tail);
    }
    std::string last_line;
    {
        // Trailing line ends go first, or the last line would come out empty: "a\nboom\n\n" gives
        // "boom".
        std::string t = text;
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' '))
            t.pop_back();
        size_t nl = t.rfind('\n');
        last_line = nl == std::string::npos ? t : t.substr(nl + 1);
    }
    std::string exit_line = "Process exited with ";
    if (got > 0 && WIFEXITED(status)) {
        exit_line += "exit status " + std::to_string(WEXITSTATUS(status));
    } else if (got > 0 && WIFSIGNALED(status)) {
        exit_line += "signal " + std::to_string(WTERMSIG(status));
    } else {
        exit_line += "unknown status";
    }
    if (!last_line.empty())
        exit_line += ": " + last_line;
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    // With "boom\n" on standard error and exit code 1, the reason reads "boom\nProcess exited with
    // exit status 1: boom".
    finish(internal_error(text + exit_line));
}

// Closes the connection to new requests and fails the open ones. The flag is set and the map
// emptied under the lock that send takes to register a request, so each request is either refused
// there or settled here. Settling waits until the lock is free, because callbacks may call back
// in.
void RpcConnection::finish(RpcError reason) {
    std::map<std::int64_t, std::shared_ptr<PendingReply>> pending;
    std::vector<std::shared_ptr<Waker>> waiters;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->end_reason)
            impl_->end_reason = reason;
        pending.swap(impl_->pending);
        waiters.swap(impl_->closed_waiters);
        closed_.store(true);
    }
    for (auto& [id, p] : pending)
        p->settle(reason);
    for (auto& w : waiters)
        w->notify();
    asio::error_code ec;
    // Also cancels a write in progress. Its coroutine then calls close(), which sends no signal
    // because closed_ is already set.
    impl_->in.close(ec);
}

std::optional<RpcError> RpcConnection::end_reason() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->end_reason;
}

// The flag is tested and the waker added under one lock, so finish cannot slip in between and
// leave the waiter asleep.
asio::awaitable<void> RpcConnection::wait_closed() {
    auto waker = std::make_shared<Waker>();
    for (;;) {
        {
            std::lock_guard lock(impl_->mutex);
            if (closed_.load())
                co_return;
            impl_->closed_waiters.push_back(waker);
        }
        co_await waker->wait_until(std::nullopt);
    }
}

// True means already closed: the waker was not added and nothing will notify it. False means
// finish will.
bool RpcConnection::arm_closed(const std::shared_ptr<Waker>& waker) {
    std::lock_guard lock(impl_->mutex);
    if (closed_.load())
        return true;
    impl_->closed_waiters.push_back(waker);
    return false;
}

// Returns before the connection counts as closed; closed_ turns true later, in finish.
void RpcConnection::close() {
    if (pid_ > 0 && !closed_.load())
        kill_adapter_group(pid_);
    // The reader sees the end of output and finishes the connection with the exit status.
}

void RpcConnection::write_line(std::string line) {
    auto self = shared_from_this();
    // Posting moves the work onto the executor, the only place where the queue and the writing
    // flag are touched.
    asio::post(impl_->executor, [self, line = std::move(line)]() mutable {
        self->impl_->write_queue.push_back(std::move(line));
        // The coroutine already running takes the new line in its loop.
        if (self->impl_->writing)
            return;
        self->impl_->writing = true;
        asio::co_spawn(
            self->impl_->executor,
            [self]() -> asio::awaitable<void> {
                while (!self->impl_->write_queue.empty()) {
                    // Moved into the coroutine's frame, so the buffer stays valid throughout the
                    // write while other lines join the queue.
                    std::string next = std::move(self->impl_->write_queue.front());
                    self->impl_->write_queue.pop_front();
                    auto [ec, n] = co_await asio::async_write(
                        self->impl_->in, asio::buffer(next),
                        asio::experimental::as_tuple(asio::use_awaitable));
                    (void)n;
                    if (ec) {
                        // The failed line may have gone out in part, so nothing more is sent after
                        // it.
                        self->impl_->write_queue.clear();
                        // Requests already handed over fail when the reader sees the end.
                        self->close();
                        break;
                    }
                }
                // Nothing suspends between the test for an empty queue and this line, so a line
                // queued later finds the flag false and starts a new writer.
                self->impl_->writing = false;
            },
            asio::detached);
    });
}

std::shared_ptr<PendingReply> RpcConnection::send_request(const std::string& method, json params) {
    return send(method, std::move(params), std::nullopt);
}

// Unlike send_request, this returns null when the message is over the limit, so the caller must
// check.
std::shared_ptr<PendingReply> RpcConnection::send_request_within(const std::string& method,
                                                                 json params,
                                                                 std::uint64_t max_bytes) {
    return send(method, std::move(params), max_bytes);
}

// The request is registered before it is written, so even an immediate reply finds its entry. On a
// closed connection the caller gets a PendingReply already settled with the end reason, and so
// handles it like any other failure.
std::shared_ptr<PendingReply> RpcConnection::send(const std::string& method, json params,
                                                  std::optional<std::uint64_t> max_bytes) {
    auto pending = std::make_shared<PendingReply>();
    std::int64_t id = 0;
    std::optional<RpcError> refused;
    {
        std::lock_guard lock(impl_->mutex);
        if (closed_.load()) {
            refused = impl_->end_reason.value_or(internal_error("connection closed"));
        } else {
            id = impl_->next_id++;
            impl_->pending[id] = pending;
        }
    }
    if (refused) {
        pending->settle(std::move(*refused));
        return pending;
    }
    json msg = json::object();
    msg["jsonrpc"] = "2.0";
    msg["id"] = id;
    msg["method"] = method;
    msg["params"] = std::move(params);
    // Measures the whole message, envelope included but without the line end, before any text is
    // built. The entry goes because no reply can come; its number is not used again.
    if (max_bytes && json_encoded_len(msg) > *max_bytes) {
        std::lock_guard lock(impl_->mutex);
        impl_->pending.erase(id);
        return nullptr;
    }
    pending->request_id_ = id;
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default would throw.
    // Compact text escapes line ends inside strings, so the newline added here is the only one and
    // ends the message.
    write_line(msg.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
    return pending;
}

// A notification has no id and gets no reply: success means the line was handed to the writer, not
// that the adapter read it.
Result<void> RpcConnection::notify(const std::string& method, json params) {
    if (closed_.load()) {
        RpcError reason = internal_error("connection closed");
        return map_adapter_error(reason);
    }
    json msg = json::object();
    msg["jsonrpc"] = "2.0";
    msg["method"] = method;
    msg["params"] = std::move(params);
    write_line(msg.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
    return {};
}

void RpcConnection::send_raw_reply(const json& id, json body, bool is_error) {
    if (closed_.load())
        return;
    json msg = json::object();
    msg["jsonrpc"] = "2.0";
    // Goes back as it came, so it need not be a number like the ids of this side's own requests.
    msg["id"] = id;
    msg[is_error ? "error" : "result"] = std::move(body);
    write_line(msg.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
}

Result<json> reply_to_result(const RpcReply& reply) {
    if (const json* v = std::get_if<json>(&reply))
        return *v;
    return map_adapter_error(std::get<RpcError>(reply));
}

asio::awaitable<Result<json>> acp_request(std::shared_ptr<RpcConnection> conn, std::string method,
                                          json params) {
    // Refused before anything is sent, yet mapped like an adapter's own error, so callers see one
    // kind of failure.
    if (!params.is_object() && !params.is_null()) {
        co_return map_adapter_error(
            RpcError{kRpcInvalidParams, "Invalid params", json("params must be a JSON object")});
    }
    auto pending = conn->send_request(method, std::move(params));
    std::optional<RpcReply> reply = co_await pending->wait();
    // Without a deadline, wait ends only with a reply, so the optional holds one. An adapter that
    // dies ends it too, since finish settles what is open.
    co_return reply_to_result(*reply);
}

asio::awaitable<Result<json>> acp_request(std::shared_ptr<RpcConnection> conn, std::string method,
                                          json params, std::optional<AnswerDeadline> deadline) {
    if (!deadline)
        co_return co_await acp_request(std::move(conn), std::move(method), std::move(params));
    if (!params.is_object() && !params.is_null()) {
        co_return map_adapter_error(
            RpcError{kRpcInvalidParams, "Invalid params", json("params must be a JSON object")});
    }
    // Followed from before the request goes, so nothing said about the session in answer to it
    // is missed.
    std::shared_ptr<const SessionHearing> heard;
    if (deadline->silence && deadline->session)
        heard = conn->hear_session(*deadline->session);
    auto pending = conn->send_request(method, std::move(params));
    const Clock& clock = *deadline->clock;
    // The bound in force: `at`, or later while the adapter still talks about the session.
    auto bound = [&] {
        SteadyTime until = deadline->at;
        // With `at` at 10 s and a silence of 5 s, a session last heard at 8 s moves the bound to
        // 13 s; last heard at 3 s, it stays at 10 s.
        if (heard)
            until = std::max(until, heard->last_heard() + *deadline->silence);
        return until;
    };
    for (;;) {
        std::optional<RpcReply> reply = co_await pending->wait(bound(), clock);
        if (reply)
            co_return reply_to_result(*reply);
        // Worked out afresh, because the session may have been heard during the wait; if so, the
        // loop waits on to the later bound. After a timeout the request stays registered, so a
        // late reply is still matched to it.
        if (clock.now() >= bound())
            co_return Error(kNoAnswerInTime);
    }
}

}  // namespace zephrin::agent
