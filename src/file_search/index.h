#pragma once

// The file-search index: one application-wide `SearchIndex` that keeps, per searched folder and
// hidden-files setting, a `RootIndex` with every path found below it, shares it between the
// searches that use it, keeps it current in the background and forgets it a minute after its last
// use, or earlier when memory runs short (see index_state.h for the budget).
//
// The road of one search: `open_search` finds or creates the root indexes (a new one gets a quick
// listing of its own entries, at most 8192 results and 100 ms), subscribes the search to them and
// publishes a first page from `query_index`; the refresh then walks the tree (at most two at once,
// through the index's refresh permits) and wakes the subscribed searches, which query again and
// read only what is new. File-system events recorded by `record_fs_event` wake a rescan that
// compares the touched folders with the index and marks it dirty when they differ.
//
// Threads: everything here runs as background work of the dispatcher, never on the main thread,
// and never waits for other work: a long refresh gives way by posting its next slice. Locks, in
// the orders used: root list, then budget; root list, then a root's times; state, then watched
// folders; watched folders, then watcher. The budget lock is taken alone.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "file_search/index_state.h"
#include "file_search/ranking.h"
#include "file_search/walk.h"
#include "gui/executor/async_semaphore.h"
#include "gui/executor/cancellation.h"
#include "gui/executor/dispatcher.h"

namespace zephrin::file_search::index {

using Path = std::filesystem::path;

// `p` without "." and ".." parts and without a trailing separator (a root keeps its own).
Path normal_path(const Path& p);

inline constexpr std::size_t kMaxRoots = 8;
inline constexpr std::size_t kMaxChanges = 1024;
inline constexpr std::size_t kMaxWatches = 128;
inline constexpr std::size_t kFirstListingResults = 8192;
inline constexpr std::size_t kRankedPerRoot = 20;
inline constexpr gui::Duration kFirstListingTime = std::chrono::milliseconds(100);
inline constexpr gui::Duration kIdleExpiry = std::chrono::seconds(60);
inline constexpr gui::Duration kPruneInterval = std::chrono::seconds(5);
inline constexpr gui::Duration kStaleAfter = std::chrono::seconds(30);
inline constexpr gui::Duration kRescanDebounce = std::chrono::milliseconds(150);
inline constexpr gui::Duration kFlushInterval = std::chrono::milliseconds(100);
inline constexpr gui::Duration kSlice = std::chrono::milliseconds(12);
inline constexpr gui::Duration kIdleStop = std::chrono::seconds(1);
// Eviction makes room down to these before a new root index is listed.
inline constexpr std::size_t kEvictBelowBytes = 24u * 1024 * 1024;
inline constexpr std::size_t kEvictBelowEntries = 150'000;

// One file-system event as the watcher reports it.
struct FsEvent {
    enum class Kind : std::uint8_t { Access, DataModified, Other };
    Kind kind = Kind::Other;
    std::vector<Path> paths;
    // The watcher lost events, or failed: the index can no longer trust its detail.
    bool lost_events = false;
};

// The folders one root index watches, each without its subfolders. Made by the index's watcher
// factory with the callback events go to (on the watcher's own thread).
class FolderWatcher {
public:
    virtual ~FolderWatcher() = default;
    virtual bool add(const Path& folder) = 0;
    virtual void remove(const Path& folder) = 0;
};
using WatcherFactory =
    std::function<std::unique_ptr<FolderWatcher>(std::function<void(const FsEvent&)> callback)>;

struct ChangeSet {
    std::mutex mutex;
    std::set<std::string> paths;
    bool overflow = false;
};

// A search's single-slot subscription: a wake while one is pending changes nothing.
struct Subscription {
    std::atomic<bool> pending{false};
    std::function<void()> on_wake;  // posts the search's next query; set before subscribing
    void wake() {
        if (!pending.exchange(true, std::memory_order_acq_rel) && on_wake)
            on_wake();
    }
};

struct RootIndex {
    Path root;  // as the search gave it
    bool show_hidden = false;
    RootKind kind = RootKind::Ordinary;
    gui::CancelToken token;
    std::shared_ptr<ChangeSet> changes = std::make_shared<ChangeSet>();
    std::shared_ptr<std::atomic<bool>> wake_pending = std::make_shared<std::atomic<bool>>(false);

    std::mutex state_mutex;
    std::unique_ptr<IndexState> state;

    std::mutex subscribers_mutex;
    std::vector<std::weak_ptr<Subscription>> subscribers;

    std::atomic<int> users{0};
    std::mutex times_mutex;
    gui::TimePoint last_used{};
    gui::TimePoint last_refresh{};

    std::mutex watched_mutex;
    std::set<Path> watched;
    std::mutex watcher_mutex;
    std::unique_ptr<FolderWatcher> watcher;

    std::atomic<bool> refresh_scheduled{false};
    std::atomic<bool> deep_requested{false};
    std::atomic<bool> dirty{false};
    std::atomic<bool> refreshed_once{false};
};

// The dispatcher the index posts its work to. The application's index closes it when the
// application lets the index go: work still running on background threads then posts nothing to
// a dispatcher that may be gone, and reads the time from the system's monotonic clock.
class IndexHost {
public:
    explicit IndexHost(gui::Dispatcher* dispatcher) : dispatcher_(dispatcher) {}
    void post_background(gui::Runnable work);
    // Runs `work` on a background thread once `delay` has passed.
    void post_background_after(gui::Duration delay, gui::Runnable work);
    gui::TimePoint now() const;
    void close();

private:
    mutable std::mutex mutex_;
    gui::Dispatcher* dispatcher_;
};

struct IndexShared {
    std::shared_ptr<IndexHost> host;
    std::shared_ptr<MemoryBudget> budget = std::make_shared<MemoryBudget>();
    std::shared_ptr<gui::AsyncSemaphore> refresh_permits;
    WatcherFactory watchers;
    std::mutex roots_mutex;
    std::vector<std::shared_ptr<RootIndex>> roots;
};

// The application global; copies share one index.
class SearchIndex {
public:
    // Starts the idle pruning (every 5 s, holding the index only weakly). `watchers` may be
    // empty: then no folder is watched and only searches and staleness refresh the index.
    static SearchIndex create(gui::Dispatcher& dispatcher, WatcherFactory watchers = {});
    const std::shared_ptr<IndexShared>& shared() const { return shared_; }

private:
    struct Closer;
    std::shared_ptr<IndexShared> shared_;
    // The last copy of the application's index closes its host.
    std::shared_ptr<Closer> closer_;
};

struct PathMatch {
    std::string lowered_name;
    Path path;
    std::uint32_t depth = 0;
    std::size_t root_ordinal = 0;
    std::uint16_t score = 0;
    bool directory = false;
};
// Higher score, then shallower, then the earlier root, then the lowered name, then the path,
// then files before folders.
bool ranks_before(const PathMatch& a, const PathMatch& b);

struct QueryCursor {
    std::vector<PathMatch> matches;
    std::optional<Path> preferred;
    std::optional<std::pair<Path, bool>> found;
    std::uint64_t serial = 0;
    std::int64_t position = 0;
};

struct QueryResult {
    std::vector<std::pair<Path, bool>> paths;  // path and folder flag, in rank order
    IndexStatus status = IndexStatus::Complete;
    // The preferred path the query kept among the results.
    std::optional<Path> kept_selection;
};

// A running search's hold on its root indexes; dropping it lets them go idle.
class IndexLease {
public:
    IndexLease(std::shared_ptr<IndexHost> host, std::string query, bool recursive,
               EntryKinds kinds);
    ~IndexLease();
    IndexLease(const IndexLease&) = delete;
    IndexLease& operator=(const IndexLease&) = delete;

    std::vector<std::shared_ptr<RootIndex>> roots;
    const std::string query;
    const std::shared_ptr<Subscription> subscription = std::make_shared<Subscription>();
    const bool recursive;
    const EntryKinds kinds;

    std::mutex cursors_mutex;
    std::vector<QueryCursor> cursors;

private:
    std::shared_ptr<IndexHost> host_;
};

struct SearchRequest {
    std::vector<Path> roots;
    std::string query;
    bool recursive = true;
    EntryKinds kinds = EntryKinds::Files;
    bool show_hidden = false;
    gui::CancelToken token;
    std::optional<Path> preferred;
    // Receives each first page; may be empty. Runs on the search's thread.
    std::function<void(QueryResult)> publish;
    // Called with the lease before any refresh can wake it, so the caller can set the
    // subscription's wake handler in time.
    std::function<void(IndexLease&)> subscribed;
};

// Why a search could not start: the root's own listing failed (with the system's error, when
// there was one), or its catalog could not be made.
struct SearchFailure {
    Path root;
    std::optional<std::error_code> error;
    std::optional<std::string> store_error;
};

// The failure as the user reads it: the root's own error ("Can't search notes: no access"), or
// without one "Can't search " and the root's name; a catalog that could not be made, "Cannot
// search " with the root and the store's error. Bad UTF-8 in names reads as U+FFFD.
std::string search_failure_text(const SearchFailure& failure);

// Blocking; runs on a background thread.
std::variant<std::unique_ptr<IndexLease>, SearchFailure> open_search(
    const std::shared_ptr<IndexShared>& index, SearchRequest request);

QueryResult query_index(IndexLease& lease, const std::optional<Path>& preferred,
                        const gui::CancelToken& token);

// Starts the refresh of `root` unless one is scheduled already (which then sees `dirty`).
enum class MarkDirty : bool { No, Yes };
void schedule_refresh(const std::shared_ptr<IndexShared>& index,
                      const std::shared_ptr<RootIndex>& root, MarkDirty mark);

// The watcher callback's work: records what changed under the root (and the ignore files that
// decide it) and wakes the rescan.
void record_fs_event(const std::shared_ptr<IndexShared>& index,
                     const std::weak_ptr<RootIndex>& root, const FsEvent& event);
// Whether the recorded changes alter what the index lists; takes the recorded changes.
bool detect_changes(RootIndex& root);
// Brings the root's watches in line with the first 128 paths of `wanted`; returns the folders
// newly watched.
std::vector<Path> update_watches(const std::shared_ptr<IndexShared>& index,
                                 const std::shared_ptr<RootIndex>& root,
                                 const std::vector<Path>& wanted);
// Whether idle pruning keeps `root` now.
bool keep_root(RootIndex& root, gui::TimePoint now);
// One pruning pass over the root list.
void prune_idle_roots(IndexShared& index);

// Paths equal component by component ("a//b/" and "a/./b" are "a/b").
bool same_path(const Path& a, const Path& b);

// A listing's source of walk results, so tests can feed errors the disk will not make on cue.
using WalkSource = std::function<std::optional<WalkResult>()>;
// Overrides the walker of first listings (null restores the disk); for tests.
void set_first_listing_source_for_testing(std::function<WalkSource(const Path& root)> source);

}  // namespace zephrin::file_search::index
