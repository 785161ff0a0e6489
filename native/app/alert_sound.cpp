// The alert sound goes to the desktop's sound server through its own command-line player, fed
// on its standard input: no audio library is loaded into the application for a half-second
// clip, and a missing or failing sound server only costs that clip.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/app_glue.h"

extern char** environ;

namespace zephrin::native {
namespace {

// Players that read a clip from standard input, the most widely installed first.
struct Player {
    const char* program;
    std::vector<const char*> args;
};
const Player kPlayers[] = {
    {"paplay", {"--client-name=Zephrin"}},
    {"pw-play", {"-"}},
    {"aplay", {"-q"}},
};

std::string find_on_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty())
            continue;
        std::string candidate = std::string(dir) + "/" + std::string(program);
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Starts `player` with a pipe on its standard input; the pid and the pipe's writing end.
bool spawn_player(const std::string& program, const Player& player, pid_t& pid, int& input) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const char* a : player.args)
        argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) {
        ::close(fds[1]);
        return false;
    }
    input = fds[1];
    return true;
}

// One clip's player. It is reaped under the mutex, so a stop never signals a recycled pid.
struct Playback {
    std::mutex mutex;
    pid_t pid{0};
    bool reaped{false};
};

// The last clip's player; main thread only.
std::shared_ptr<Playback> g_playing;

void feed_and_reap(std::shared_ptr<Playback> playback, int input, const unsigned char* bytes,
                   unsigned long length) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // A player stopped early makes the write fail, not the process end.
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    for (unsigned long at = 0; at < length;) {
        ssize_t n = ::write(input, bytes + at, length - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        at += static_cast<unsigned long>(n);
    }
    ::close(input);
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(playback->pid), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    std::lock_guard lock(playback->mutex);
    ::waitpid(playback->pid, nullptr, 0);
    playback->reaped = true;
}

}  // namespace
}  // namespace zephrin::native

bool zephrin_play_sound(const unsigned char* bytes, unsigned long length) {
    using namespace zephrin::native;
    // A new alert restarts the sound: the clip still playing stops.
    if (auto last = std::exchange(g_playing, nullptr)) {
        std::lock_guard lock(last->mutex);
        if (!last->reaped)
            ::kill(last->pid, SIGTERM);
    }
    for (const Player& player : kPlayers) {
        std::string program = find_on_path(player.program);
        if (program.empty())
            continue;
        auto playback = std::make_shared<Playback>();
        int input = -1;
        if (!spawn_player(program, player, playback->pid, input))
            continue;
        // The clip is larger than a pipe holds: a thread feeds it, then reaps the player.
        try {
            std::thread(feed_and_reap, playback, input, bytes, length).detach();
        } catch (const std::system_error&) {
            ::kill(playback->pid, SIGTERM);
            ::close(input);
            ::waitpid(playback->pid, nullptr, 0);
            return false;
        }
        g_playing = std::move(playback);
        return true;
    }
    return false;
}
