/*
 * Shows a file in the desktop's file manager, trying the most exact way first. A detached thread
 * asks the file manager over D-Bus to select the item, falls back to opening the parent folder
 * with xdg-open, and posts a notice when both fail. Both attempts wait for a child process, which
 * is why the blocking part stays off the caller's thread.
 */
#include "common/show_in_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <thread>
#include <vector>

#include "base/user_notice.h"
#include "common/visible_name.h"

// Handed to the child unchanged, since these tools find the session bus and the desktop through
// environment variables.
extern char** environ;

namespace zephrin::common {
namespace {

// Runs a program found on PATH with nothing on its standard streams; true when it exits with 0.
bool run_quietly(std::vector<std::string> args) {
    std::vector<char*> argv;
    // The pointers refer into `args`, which must not change until the spawn is done.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    // Reaps the child so no zombie remains; a signal that interrupts the wait only restarts it.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Needs an absolute path, or the first part would be read as a host. Commas are encoded as %2C,
// which matters because dbus-send splits array arguments at commas.
std::string file_uri(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.' ||
                          c == '~';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string no_file_manager_text(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    // A path ending in a slash has no file name, so the whole path is shown.
    if (name.empty())
        name = path;
    return "No file manager to show " + visible_name(name) + " in";
}

bool show_in_files_blocking(const std::string& path) {
    // Waiting for the reply makes the exit status tell whether the call worked; the timeout is
    // three seconds.
    if (run_quietly({"dbus-send", "--session", "--print-reply", "--reply-timeout=3000",
                     "--dest=org.freedesktop.FileManager1", "--type=method_call",
                     "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                     "array:string:" + file_uri(path), "string:"}))
        return true;
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty())
        folder = "/";
    return run_quietly({"xdg-open", file_uri(folder)});
}

void show_in_files(const std::string& path) {
    // The path is captured by copy because the detached thread can outlive the caller's string.
    std::thread([path] {
        pthread_setname_np(pthread_self(), kRevealThread);
        if (!show_in_files_blocking(path))
            user_notice::post(no_file_manager_text(path));
    }).detach();
}

}  // namespace zephrin::common
