#pragma once

// Repository: a handle on the git repository of a folder, with the state every handle on the
// same working tree shares (the caches of loaded diffs and file contents, the status snapshot
// and the lock a panel operation holds). Handles are cheap to copy; each carries its own
// cancellation token and, for a panel operation, a deadline that bounds all of its runs.
//
// Locks are never held across each other, and waits on them poll every 10 ms so cancellation
// and the deadline are seen: a diff load only takes the cache locks for a lookup or an insert,
// never the operation lock, so a reload does not wait behind a long push.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "git/diff_types.h"
#include "git/git_runner.h"
#include "git/status_parse.h"

namespace zephrin::git {

using Path = std::filesystem::path;
using SteadyClock = std::chrono::steady_clock;

struct RepositoryStatus {
    std::string head;
    std::vector<Branch> branches;
    std::vector<FileStatus> files;
    std::vector<Stash> stashes;
    std::optional<std::string> head_oid;
    std::optional<Path> attributes_file;
    uint64_t config_digest{0};
    bool detached{false};
    // The current branch's name is not UTF-8 (`head` shows it with replacement characters).
    bool head_undecodable{false};
    bool has_remote{false};
    bool merging{false};
    friend bool operator==(const RepositoryStatus&, const RepositoryStatus&) = default;
};

struct RepositoryShared {
    std::mutex blob_mutex;
    std::map<std::string, DiffSide> blobs;
    std::mutex diff_mutex;
    std::vector<DiffCacheEntry> diffs;
    std::mutex operation_mutex;
    std::mutex status_mutex;
    std::optional<SteadyClock::time_point> status_taken_at;
    uint64_t status_taken_generation{0};
    std::shared_ptr<const RepositoryStatus> status_snapshot;
    std::atomic<uint64_t> status_generation{0};
    // The filter drivers the configuration defined at the last status read; background reads
    // empty each of them.
    std::mutex drivers_mutex;
    std::vector<std::string> filter_drivers;
    // Whether the configuration leaves a working-tree file's bytes and mode as git would store
    // them, unless an attribute says otherwise: no line-end conversion (core.autocrlf) and the
    // executable bit trusted (core.fileMode). Same lock as the drivers.
    bool worktree_bytes_kept{false};
    // A configuration listing read ahead of the status read that will want it (by a discovery at
    // a repository's root, or by a first diff load beside its other reads), with when it was
    // read; the next status read takes it instead of reading its own. Same lock as the drivers.
    std::optional<std::string> listing_ahead;
    SteadyClock::time_point listing_ahead_at{};
    // Status reads actually made, for tests of the cache.
    std::atomic<uint64_t> status_reads{0};
};

struct Repository {
    Path root;
    Path git_dir;
    Path common_dir;
    std::optional<SteadyClock::time_point> deadline;
    std::shared_ptr<RepositoryShared> shared;
    CancellationToken token;
    // Every run of a handle is a background read, except those of a panel operation's commands.
    RunFor run_for{RunFor::Background};

    // A copy that runs under `token` and has no deadline.
    Repository with_cancellation(CancellationToken other) const;
};

inline constexpr std::string_view kCannotRunGit =
    "Cannot run Git. Install Git to use source control.";
inline constexpr std::string_view kInvalidAttributesPath = "Invalid Git attributes path";
inline constexpr auto kStatusFresh = std::chrono::seconds(2);
inline constexpr auto kLockWaitLimit = std::chrono::seconds(30);
inline constexpr auto kLockPoll = std::chrono::milliseconds(10);

// The repository whose working tree holds `folder`; none outside any repository.
Result<std::optional<Repository>> discover_repository(const Path& folder,
                                                      const CancellationToken& token);

// A handle on `root` (a canonical working-tree root, as a discovery gives it) while another
// handle on it lives, say the git panel's, made without running git; none otherwise.
std::optional<Repository> live_repository(const Path& root, const CancellationToken& token);

// The time a run of `repo` may take: its deadline's remainder, else 30 s; TimedOut once past.
Result<std::chrono::milliseconds> run_timeout(const Repository& repo);
Result<GitOutput> run_git_with_input(const Repository& repo, const agent::ChildCommand& command,
                                     const std::optional<std::string>& input, OutputCaps caps = {});
// `git_command` in the root plus `args`, judged by `git_check_exit`: standard output.
Result<std::string> run_git(const Repository& repo, const std::vector<std::string>& args);
// The same without judging the exit.
Result<GitOutput> run_git_output(const Repository& repo, const std::vector<std::string>& args);

// Waits for `mutex` as a lock of `repo`'s shared state: Cancelled, or TimedOut past the deadline
// or after 30 s.
Result<std::unique_lock<std::mutex>> lock_with_deadline(const Repository& repo, std::mutex& mutex);

Result<RepositoryStatus> read_repository_status(const Repository& repo);
Result<std::shared_ptr<const RepositoryStatus>> cached_repository_status(const Repository& repo);
// The snapshot `cached_repository_status` would give at once, without reading or waiting; none
// when it would have to read (or another thread holds the cache's lock).
std::shared_ptr<const RepositoryStatus> fresh_repository_status(const Repository& repo);
// Reads the configuration listing for the next status read of `repo` and learns its filter
// drivers from it now, so reads that must not run them can start before that status read.
// Nothing is kept when git refuses: the status read then asks, and fails, itself.
void read_configuration_ahead(const Repository& repo);
// Whether a listing read ahead waits for the next status read.
bool configuration_read_ahead(const Repository& repo);
Result<std::vector<Stash>> read_stashes(const Repository& repo);

// The canonical root of a discovered repository's state, for tests.
size_t live_repository_count();

}  // namespace zephrin::git
