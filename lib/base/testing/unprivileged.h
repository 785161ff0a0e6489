#pragma once

// Running a step of a test as a user whom file permissions bind (header-only, for *_test.cpp
// files). Tests of what happens on an unreadable folder or a read-only install folder mean
// nothing when run as root, who reads and writes anywhere; the suite runs as root on the build
// machines, so such a step runs in a child process that drops to the "nobody" user first.

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace zephrin::testing {

// The user and group every Linux system has, whom no file of a test belongs to.
inline constexpr uid_t kNobodyUser = 65534;
inline constexpr gid_t kNobodyGroup = 65534;

// Runs `step` in a child process and returns what it returned. When this process is root, the
// child first gives the folders of `owned` (with everything in them) to nobody and becomes
// nobody, so the folders are the child's own as a test's temporary folder is its user's, and
// their permission bits bind it as they bind any user. Otherwise the child runs as this user.
// A child that cannot drop its privileges, throws or dies returns a text that says so, which no
// test expects.
inline std::string run_unprivileged(const std::function<std::string()>& step,
                                    const std::vector<std::filesystem::path>& owned = {}) {
    int fds[2];
    if (::pipe(fds) != 0)
        return std::string("cannot make a pipe: ") + std::strerror(errno);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::string("cannot fork: ") + std::strerror(errno);
    }
    if (pid == 0) {
        ::close(fds[0]);
        std::string out;
        try {
            if (::geteuid() == 0) {
                for (const auto& folder : owned) {
                    std::error_code ec;
                    ::lchown(folder.c_str(), kNobodyUser, kNobodyGroup);
                    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
                         !ec && it != std::filesystem::recursive_directory_iterator();
                         it.increment(ec))
                        ::lchown(it->path().c_str(), kNobodyUser, kNobodyGroup);
                }
                // Groups first: once the user is nobody, it may no longer change them.
                if (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyGroup) != 0 ||
                    ::setuid(kNobodyUser) != 0)
                    out =
                        std::string("cannot become an unprivileged user: ") + std::strerror(errno);
            }
            if (out.empty())
                out = step();
        } catch (const std::exception& e) {
            out = std::string("the unprivileged step threw: ") + e.what();
        } catch (...) {
            out = "the unprivileged step threw";
        }
        for (size_t sent = 0; sent < out.size();) {
            const ssize_t n = ::write(fds[1], out.data() + sent, out.size() - sent);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        // Nothing of the parent's (its test framework, its temporary folders) runs down here.
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        out += "\n(the unprivileged step's process did not end normally)";
    return out;
}

}  // namespace zephrin::testing
