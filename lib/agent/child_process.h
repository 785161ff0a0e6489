#pragma once

// Child processes of the harness layer: started with posix_spawn on top of the inherited
// environment, with each standard stream either the null device or a pipe, optionally in a working
// folder and a process group of their own. Blocking: only for background threads.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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
// Own: the child leads a new process group, so everything it starts can be killed with it.
enum class ProcessGroup { Inherit, Own };

struct SpawnOptions {
    Stdio in = Stdio::Null;
    Stdio out = Stdio::Pipe;
    Stdio err = Stdio::Pipe;
    std::optional<std::filesystem::path> cwd;
    ProcessGroup group = ProcessGroup::Inherit;
    // When set, the child reads its standard input from this descriptor (left open here);
    // `in` is then ignored.
    int in_fd = -1;
};

// The children that some background work started, to end them from another thread: work that
// may wait long on children (an adapter install, an app-server exchange) runs inside a
// `ChildCancelScope`, and whoever no longer wants its answer (quitting) calls `cancel`. Every
// child goes with its process group, so its pipes close and the waits on it return at once; no
// child starts under the scope afterwards.
class ChildCancel {
public:
    // Kills the registered children and refuses new ones. Any thread; later calls do nothing.
    void cancel();
    bool cancelled() const;

    // For the spawner: records a started child; false (and the child already killed) when the
    // work was cancelled meanwhile.
    bool adopt(pid_t pid, bool own_group);
    // For the waiter: the child has exited and is about to be reaped.
    void release(pid_t pid);

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    // Children not reaped yet (so their ids cannot have been reused), by process id.
    std::map<pid_t, bool> children_;  // pid → leads its own group
};

// While alive, children spawned on this thread belong to `cancel` and lead their own process
// group. Scopes nest; the innermost one counts.
class ChildCancelScope {
public:
    explicit ChildCancelScope(std::shared_ptr<ChildCancel> cancel);
    ~ChildCancelScope();
    ChildCancelScope(const ChildCancelScope&) = delete;
    ChildCancelScope& operator=(const ChildCancelScope&) = delete;

private:
    std::shared_ptr<ChildCancel> previous_;
};

// The error of a start refused by a cancelled scope.
inline constexpr std::string_view kChildCancelled = "Cancelled";

// A started child. Until it has been waited for, destroying the handle kills it (and its group
// when it leads one) and reaps it, so no child outlives its owner.
class SpawnedChild {
public:
    SpawnedChild(pid_t pid, int in, int out, int err, ProcessGroup group)
        : pid_(pid), in_(in), out_(out), err_(err), group_(group) {}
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

    // SIGKILL to the child, or to its whole group when it leads one; ignored once reaped.
    void kill();
    // Waits for the exit, retrying when a signal interrupts. Returns the raw wait status.
    Result<int> wait();
    bool reaped() const { return reaped_; }

private:
    pid_t pid_;
    int in_, out_, err_;
    ProcessGroup group_;
    bool reaped_ = false;
    std::shared_ptr<ChildCancel> cancel_;

    friend Result<SpawnedChild> spawn_child(const ChildCommand&, const SpawnOptions&);
};

Result<SpawnedChild> spawn_child(const ChildCommand& command, const SpawnOptions& options);

// Reads both pipes of a child to their end and waits for it.
Result<ProcessOutput> collect_output(SpawnedChild& child);

// Reads both pipes to their end and waits for the exit, giving up at `deadline` on `clock`: none
// then, with the child still running (its owner kills it). A manual clock ends the wait when it is
// advanced past the deadline.
Result<std::optional<ProcessOutput>> collect_output_until(SpawnedChild& child, SteadyTime deadline,
                                                          const Clock& clock);

// Fails only when the child cannot be started.
Result<ProcessOutput> run_to_completion(const ChildCommand& command,
                                        const std::optional<std::filesystem::path>& cwd = std::nullopt);

// The folder helpers run in: TMPDIR, else /tmp.
std::filesystem::path system_temp_folder();

// Text decoded as UTF-8 with invalid bytes replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
std::string_view trim_whitespace(std::string_view text);

}  // namespace zephrin::agent
