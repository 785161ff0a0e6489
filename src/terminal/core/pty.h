#pragma once

// Starting a program on a new pseudo-terminal, and the reader thread that moves bytes between
// the pseudo-terminal and a terminal state.

#include <sys/types.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"

namespace zephrin::terminal_core {

struct WindowSize {
    uint16_t lines{24};
    uint16_t columns{80};
    uint16_t cell_width{9};
    uint16_t cell_height{20};
    bool operator==(const WindowSize&) const = default;
};

// A started child on a pseudo-terminal. The child is never reaped behind the owner's back: its
// process id stays reserved until `reap`, so signals sent by id can't reach a stranger.
class PtyChild {
public:
    PtyChild() = default;
    PtyChild(int master, pid_t pid, int pidfd) : master_(master), pid_(pid), pidfd_(pidfd) {}
    PtyChild(PtyChild&& other) noexcept;
    PtyChild& operator=(PtyChild&& other) noexcept;
    ~PtyChild();

    int master() const { return master_; }
    pid_t pid() const { return pid_; }
    int pidfd() const { return pidfd_; }
    // True once the child ended (it may not be reaped yet).
    bool has_exited() const;
    // Sends a signal to the child itself through its pid file descriptor.
    void signal(int signo) const;
    // Waits for the child's end and collects it; later calls do nothing.
    void reap();

private:
    int master_{-1};
    pid_t pid_{-1};
    int pidfd_{-1};
    bool reaped_{false};
};

// Starts `argv[0]` with `argv` in `directory` on a new pseudo-terminal of `size`, in a new
// session with the terminal as its controlling terminal. `environment` holds the complete
// environment as NAME=value texts. The child gets default signal handling and no inherited
// descriptors beyond the terminal. Exec failures come back as the system's error.
Result<PtyChild> spawn_on_pty(const std::filesystem::path& directory,
                              const std::vector<std::string>& argv,
                              const std::vector<std::string>& environment, WindowSize size);

// The environment of this process with `additions` applied (a later pair replacing an earlier
// value of the same name) and `removed` names left out.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& additions);

// The thread "PTY reader": reads the pseudo-terminal, hands what it read to `on_output` (which
// parses it under the terminal lock), writes queued input, applies window sizes, and reports the
// child's end. Messages wake it through an eventfd.
class PtyLoop {
public:
    struct Callbacks {
        std::function<void(std::string_view)> on_output;
        std::function<void()> on_exit;  // the terminal closed or the child ended
    };

    // Starts the thread over `master` (borrowed) and `pidfd` (borrowed).
    static Result<std::unique_ptr<PtyLoop>> start(int master, int pidfd, Callbacks callbacks);
    ~PtyLoop();

    void write(std::string bytes);
    void resize(WindowSize size);
    // Asks the loop to end and waits for the thread.
    void shutdown();
    bool finished() const { return finished_.load(std::memory_order_acquire); }

private:
    using Message = std::variant<std::string, WindowSize>;
    PtyLoop() = default;
    void post(Message message);
    void run();

    int master_{-1};
    int pidfd_{-1};
    int wake_fd_{-1};
    Callbacks callbacks_;
    std::mutex mutex_;
    std::deque<Message> messages_;
    bool stop_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace zephrin::terminal_core
