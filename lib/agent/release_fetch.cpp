#include "agent/release_fetch.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "agent/child_process.h"

namespace zephrin::agent {
namespace {

// Enough of the helper's standard error for its one-line reason.
constexpr size_t kReasonLimit = 4096;

// The helper program sits beside the application's executable; ZEPHRIN_FETCH_HELPER names it
// where it does not (a test program's build folder).
std::filesystem::path fetch_helper_program() {
    if (const char* named = std::getenv("ZEPHRIN_FETCH_HELPER"); named && *named)
        return named;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path("zephrin-fetch") : exe.parent_path() / "zephrin-fetch";
}

// Closes a descriptor taken from the child when the request ends, however it ends.
struct OwnedFd {
    int fd = -1;
    ~OwnedFd() {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

Result<void> http_get_streaming(const std::string& url, const BodySink& body,
                                std::optional<long> total_seconds, const std::string& ca_file) {
    // The request runs in a helper process (lib/agent/fetch_helper), so that libcurl and its TLS
    // libraries are never mapped into this one for the rest of its run.
    ChildCommand command;
    command.program = fetch_helper_program();
    if (total_seconds)
        command.args.insert(command.args.end(), {"--max-time", std::to_string(*total_seconds)});
    if (!ca_file.empty())
        command.args.insert(command.args.end(), {"--ca-file", ca_file});
    command.args.push_back(url);
    SpawnOptions options;
    // It ends with this thread by itself (a parent-death signal), which waits for it throughout.
    options.watch = GroupWatch::Unwatched;
    auto spawned = spawn_child(command, options, ChildCancel());
    if (!spawned.ok())
        return spawned.error().context("Cannot start an HTTP request");
    SpawnedChild& child = *spawned;
    OwnedFd out{child.take_stdout()}, err{child.take_stderr()};

    std::string reason;
    std::optional<Error> failure;
    pollfd fds[2] = {{out.fd, POLLIN, 0}, {err.fd, POLLIN, 0}};
    char buffer[65536];
    while (!failure && (fds[0].fd >= 0 || fds[1].fd >= 0)) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            failure = os_error("Cannot read the response of " + url, errno);
            break;
        }
        for (int i = 0; i < 2 && !failure; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                fds[i].fd = -1;
                continue;
            }
            if (i == 1) {
                if (reason.size() < kReasonLimit)
                    reason.append(buffer, std::min<size_t>(n, kReasonLimit - reason.size()));
            } else if (auto r = body(std::string_view(buffer, static_cast<size_t>(n))); !r.ok()) {
                failure = r.error();
            }
        }
    }
    if (failure) {
        // The rest of the body is not wanted: the request ends here.
        child.kill();
        (void)child.wait();
        return *failure;
    }
    auto status = child.wait();
    if (!status.ok())
        return status.error();
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        return ok();
    std::string message(trim_whitespace(utf8_lossy(reason)));
    if (message.empty())
        message = "the request ended without a reason";
    return Error("Request to " + url + " failed: " + message);
}

Result<std::string> http_get_limited(const std::string& url, size_t max_bytes, long total_seconds,
                                     const std::string& ca_file) {
    std::string out;
    bool too_large = false;
    auto r = http_get_streaming(
        url,
        [&](std::string_view chunk) -> Result<void> {
            if (out.size() + chunk.size() > max_bytes) {
                too_large = true;
                return Error("too large");
            }
            out.append(chunk);
            return ok();
        },
        total_seconds, ca_file);
    if (too_large)
        return Error("The response from " + url + " is larger than " + std::to_string(max_bytes) +
                     " bytes");
    if (!r.ok())
        return r.error();
    return out;
}

}  // namespace zephrin::agent
