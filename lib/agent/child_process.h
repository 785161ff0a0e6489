#pragma once

// Child processes of the harness layer: forked and started on top of the inherited
// environment, with each standard stream either the null device or a pipe, optionally in a working
// folder and a process group of their own. Blocking: only for background threads.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "agent/runtime/clock.h"
#include "agent/search_path.h"
#include "base/result.h"

namespace zephrin::agent {

struct ProcessOutput {
    // True when the child exited normally; `status` is then its exit status.
    bool exited = false;
    int status = -1;
    std::string out;
    std::string err;

    bool success() const { return exited && status == 0; }
};

enum class Stdio { Null, Pipe };

// Whether a watcher process ends the child's group should this process end without stopping
// it (a crash). The watcher is a fork of this whole process, which costs more than starting a
// short child itself: a child that ends on its own within moments may go without one.
enum class GroupWatch : uint8_t { Watched, Unwatched };

struct SpawnOptions {
    Stdio in = Stdio::Null;
    Stdio out = Stdio::Pipe;
    Stdio err = Stdio::Pipe;
    std::optional<std::filesystem::path> cwd;
    // When set, the child reads its standard input from this descriptor (left open here);
    // `in` is then ignored.
    int in_fd = -1;
    GroupWatch watch = GroupWatch::Watched;
};

// The children of some background work, to end them from another thread: whoever starts work
// that may wait long on children (an adapter install, an app-server exchange) hands it a cancel,
// and whoever no longer wants its answer (quitting) cancels it. Every child goes with its process
// group, so its pipes close and the waits on it return at once; no child starts under a cancel
// once it is cancelled, and waits that take a stop token (an install lock) end too.
//
// Copies share one state, so a copy handed to a background thread cancels with its owner's.
class ChildCancel {
public:
    ChildCancel();

    // Kills the registered children and refuses new ones. Any thread; later calls do nothing.
    void cancel() const;
    bool cancelled() const;
    // Stopped by `cancel`, for waits that should end with it.
    std::stop_token stop_token() const;

    // For the spawner: records a started child; false (and the child already killed) when the
    // work was cancelled meanwhile.
    bool adopt(pid_t pid) const;
    // For the waiter: the child has exited and is about to be reaped.
    void release(pid_t pid) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The error of a start refused by a cancelled `ChildCancel`.
inline constexpr std::string_view kChildCancelled = "Cancelled";

// A lock held across long child work (an install), whose waiters give up when their own work is
// cancelled instead of waiting for the holder to finish.
class CancellableMutex {
public:
    class Lock {
    public:
        explicit Lock(CancellableMutex* mutex) : mutex_(mutex) {}
        Lock(Lock&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
        Lock& operator=(Lock&&) = delete;
        ~Lock();

    private:
        CancellableMutex* mutex_;
    };

    // Waits for the lock; fails with `kChildCancelled` once `cancel` is cancelled.
    Result<Lock> lock(const ChildCancel& cancel);

private:
    std::mutex mutex_;
    std::condition_variable_any released_;
    bool held_ = false;
};

// A started child, leading a process group of its own. Until it has been waited for, destroying
// the handle kills its group and reaps it, so no child outlives its owner.
class SpawnedChild {
public:
    SpawnedChild(pid_t pid, int in, int out, int err, ChildCancel cancel)
        : pid_(pid), in_(in), out_(out), err_(err), cancel_(std::move(cancel)) {}
    SpawnedChild(SpawnedChild&& other) noexcept;
    SpawnedChild& operator=(SpawnedChild&&) = delete;
    SpawnedChild(const SpawnedChild&) = delete;
    ~SpawnedChild();

    pid_t pid() const { return pid_; }
    // The parent's ends of the pipes (-1 for the null device). Taking one hands over its closing.
    int stdin_fd() const { return in_; }
    int take_stdin() { return std::exchange(in_, -1); }
    int take_stdout() { return std::exchange(out_, -1); }
    int take_stderr() { return std::exchange(err_, -1); }
    void close_stdin();

    // SIGKILL to the child's whole group; ignored once reaped.
    void kill();
    // Waits for the exit, retrying when a signal interrupts. Returns the raw wait status.
    Result<int> wait();
    bool reaped() const { return reaped_; }
    // The process that ends this child's group when the application ends (group_keeper.h);
    // reaped with the child.
    void set_group_watcher(pid_t watcher) { watcher_ = watcher; }

private:
    pid_t pid_;
    int in_, out_, err_;
    bool reaped_ = false;
    pid_t watcher_ = -1;
    ChildCancel cancel_;
};

// Starts `command` under `cancel`: fails with `kChildCancelled` once it is cancelled.
Result<SpawnedChild> spawn_child(const ChildCommand& command, const SpawnOptions& options,
                                 const ChildCancel& cancel);

// Reads both pipes of a child to their end and waits for it.
Result<ProcessOutput> collect_output(SpawnedChild& child);

// Reads both pipes to their end and waits for the exit, giving up at `deadline` on `clock`: none
// then, with the child still running (its owner kills it). A manual clock ends the wait when it is
// advanced past the deadline.
Result<std::optional<ProcessOutput>> collect_output_until(SpawnedChild& child, SteadyTime deadline,
                                                          const Clock& clock);

// Fails only when the child cannot be started (or `cancel` refuses it).
Result<ProcessOutput> run_to_completion(
    const ChildCommand& command, const ChildCancel& cancel,
    const std::optional<std::filesystem::path>& cwd = std::nullopt);

// The folder helpers run in: TMPDIR, else /tmp.
std::filesystem::path system_temp_folder();

// Text decoded as UTF-8 with invalid bytes replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
std::string_view trim_whitespace(std::string_view text);

}  // namespace zephrin::agent
