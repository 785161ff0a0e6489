#include "agent/upgrades/start_check.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "agent/limits/line_channel.h"
#include "agent/pool/adapter_pool.h"
#include "agent/pool/diagnosis.h"
#include "agent/records/strict_json.h"
#include "base/bounded_json.h"
#include "base/redact.h"

namespace zephrin::agent {
namespace {

// What is kept of the adapter's error output: enough for the lines an error ends on.
constexpr size_t kErrorTail = 16 * 1024;

struct ErrorOutput {
    std::mutex mutex;
    std::condition_variable finished;
    std::string tail;
    bool done = false;
};

// Reads the adapter's output lines into `lines` and keeps the tail of its error output, until
// both end. Detached: it shares only the channel and `error` with the caller, so an adapter that
// leaves a child holding its pipes never holds up the upgrade.
void read_outputs(int out_fd, int err_fd, std::shared_ptr<LineChannel> lines,
                  std::shared_ptr<ErrorOutput> error) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string pending;
    bool listening = true;
    char buffer[8192];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                if (i == 0)
                    lines->close_sender();
                continue;
            }
            if (i == 1) {
                std::lock_guard lock(error->mutex);
                error->tail.append(buffer, static_cast<size_t>(n));
                if (error->tail.size() > kErrorTail)
                    error->tail.erase(0, error->tail.size() - kErrorTail);
                continue;
            }
            // Read on after the caller stopped listening, so the adapter never blocks on a write.
            if (!listening)
                continue;
            pending.append(buffer, static_cast<size_t>(n));
            size_t start = 0;
            for (size_t end; listening && (end = pending.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                std::string line = pending.substr(start, end - start);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                listening = lines->send(std::move(line));
            }
            pending.erase(0, start);
        }
    }
    for (const pollfd& p : fds) {
        if (p.fd >= 0)
            ::close(p.fd);
    }
    lines->close_sender();
    {
        std::lock_guard lock(error->mutex);
        error->done = true;
    }
    error->finished.notify_all();
}

std::string initialize_request() {
    nlohmann::json request = nlohmann::json::object();
    request["jsonrpc"] = "2.0";
    request["id"] = 1;
    request["method"] = "initialize";
    request["params"] = initialize_params();
    return request.dump() + "\n";
}

std::string seconds_text(SteadyClock::duration bound) {
    auto seconds = std::chrono::ceil<std::chrono::seconds>(bound).count();
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// The answer to the request, read off one output line: none when the line is something else (a
// notification, a log line); ok or the adapter's own error when it is the answer.
std::optional<Result<void>> read_answer(const std::string& line) {
    Json answer = parse_json_bounded<Json>(line, nullptr, JsonFailure::Discards);
    if (answer.is_discarded() || !answer.is_object())
        return std::nullopt;
    auto id = answer.find("id");
    if (id == answer.end() || !id->is_number_integer() || id->get<int64_t>() != 1)
        return std::nullopt;
    if (auto error = answer.find("error"); error != answer.end()) {
        std::string message = "no reason given";
        if (error->is_object()) {
            auto text = error->find("message");
            if (text != error->end() && text->is_string())
                message = text->get<std::string>();
        }
        return Result<void>(Error("it refused to start: " + redact_secrets(message)));
    }
    // The adapter's own requests carry ids of their own counting, and no result.
    if (!answer.contains("result"))
        return std::nullopt;
    return Result<void>(ok());
}

std::string how_it_ended(int status) {
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "an unknown status";
}

}  // namespace

Result<void> check_adapter_starts(const ChildCommand& command, SteadyClock::duration bound,
                                  const ChildCancel& cancel, const Clock& clock) {
    // The request waits in a pipe before the adapter starts, so nothing is ever written to an
    // adapter that has already ended; the pipe stays open until the end, as a chat's does.
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return os_error("Cannot create a pipe", errno);
    struct Closer {
        int& fd;
        ~Closer() {
            if (fd >= 0)
                ::close(fd);
        }
    } read_closer{input[0]}, write_closer{input[1]};
    const std::string request = initialize_request();
    for (size_t done = 0; done < request.size();) {
        ssize_t n = ::write(input[1], request.data() + done, request.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return os_error("Cannot write to a pipe", errno);
        done += static_cast<size_t>(n);
    }

    SpawnOptions options;
    options.in_fd = input[0];
    options.out = Stdio::Pipe;
    options.err = Stdio::Pipe;
    options.cwd = system_temp_folder();
    auto child = ZTRY(spawn_child(command, options, cancel));
    ::close(std::exchange(input[0], -1));

    auto lines = std::make_shared<LineChannel>();
    auto error = std::make_shared<ErrorOutput>();
    int out_fd = child.take_stdout();
    int err_fd = child.take_stderr();
    try {
        std::thread(read_outputs, out_fd, err_fd, lines, error).detach();
    } catch (const std::system_error&) {
        ::close(out_fd);
        ::close(err_fd);
        return Error("Cannot read the adapter's output");
    }

    const SteadyTime deadline = clock.now() + bound;
    std::optional<Result<void>> answer;
    bool ended = false;
    while (!answer && !ended) {
        auto received = lines->receive(deadline, clock);
        if (received.status == LineChannel::Status::Line)
            answer = read_answer(received.line);
        else if (received.status == LineChannel::Status::Closed)
            ended = true;
        else
            answer = Result<void>(Error("it did not answer within " + seconds_text(bound)));
    }
    lines->close_receiver();
    if (ended) {
        // Its output ended with the process as a rule: the error output's end and the exit
        // follow at once.
        std::unique_lock lock(error->mutex);
        error->finished.wait_for(lock, std::chrono::seconds(5), [&] { return error->done; });
    }
    child.kill();
    auto status = child.wait();
    if (cancel.cancelled())
        return Error(std::string(kChildCancelled));
    if (answer)
        return std::move(*answer);

    std::string said;
    {
        std::lock_guard lock(error->mutex);
        // Adapters print their environment and requests when they fail.
        said = redact_secrets(error->tail);
    }
    std::string message = "it ended";
    if (status.ok())
        message += " with " + how_it_ended(*status);
    message += " before it answered";
    if (auto line = reported_line(said))
        message += ": " + *line;
    return Error(message);
}

}  // namespace zephrin::agent
