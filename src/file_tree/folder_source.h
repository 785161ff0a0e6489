#pragma once

// FolderSource: the shared record of the folder one tree shows and watches. The tree, its loader
// task, the loader's background refresh jobs and the watcher's event handler (on the watcher's
// own thread) hold it by shared pointer. What crosses threads sits behind its own lock:
//
//   pending      the changes the watcher saw since the loader last ran (changed paths, rescan)
//   watcher      the running change watcher and the folders it watches
//   zip cache    the ZIP files listings read, at most four
//
// and the wake channel, to which anyone sends without waiting (a waiting wake-up already covers
// a new one). Dropping the last holder stops the watcher; the tree drops old sources on a cleanup
// thread so that this never blocks the main thread.
//
// A `FolderWatch` is what watching a folder yields: the resolved root with its running watcher,
// ready to become a tree's source.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "file_tree/folder_entry.h"
#include "gui/executor/channel.h"

namespace zephrin::archive {
struct ZipFolder;
}

namespace zephrin::file_tree {

// Whether listings of a source apply ignore rules and hide ".git" (the sidebar and the folder
// chooser) or list everything with the newest folders first (a Files pane).
enum class Listing : uint8_t { Filtered, Plain };

// What the tree needs to know of one watcher report.
struct WatchEvent {
    enum class Kind : uint8_t {
        // A file was read: nothing changed.
        Access,
        // Only a file's contents changed: its folder's listing did not.
        ContentModified,
        Other,
    };
    Kind kind{Kind::Other};
    // The watcher lost track (an overflowed queue): everything shown must be listed again.
    bool needs_rescan{false};
    std::vector<Path> paths;
};

// The paths whose folder listings may be stale; `rescan` means all of them, `changed` then empty.
struct PendingChanges {
    std::set<Path> changed;
    bool rescan{false};
};

// The change watcher a source runs, behind a seam so the tree does not care which service
// delivers the events. Non-recursive: each shown folder is watched on its own.
class FolderWatcher {
public:
    virtual ~FolderWatcher();
    virtual Result<void> watch(const Path& folder) = 0;
    virtual void unwatch(const Path& folder) = 0;
};
// Starts a watcher that calls `on_event` on its own thread for every report (an error for a lost
// watch), or fails.
using WatcherFactory = std::function<Result<std::unique_ptr<FolderWatcher>>(
    std::function<void(const Result<WatchEvent>&)> on_event)>;
// The factory new sources use; until one is installed, sources do not follow the disk.
void set_watcher_factory(WatcherFactory factory);

// More changed paths than this between two loader passes turn into one full rescan.
inline constexpr size_t kMaxChangedPaths = 256;
// ZIP files a source keeps read.
inline constexpr size_t kZipCacheSize = 4;

class FolderSource {
public:
    FolderSource(Path root, Listing listing);
    ~FolderSource();
    FolderSource(const FolderSource&) = delete;
    FolderSource& operator=(const FolderSource&) = delete;

    const Path& root() const { return root_; }
    Listing listing() const { return listing_; }

    // Any thread, never waits.
    void wake() const;
    // The loader's end of the wake channel; there is one, taken once.
    std::optional<gui::Receiver<int>> take_wake_receiver();

    // The watcher's report (its thread): records what may be stale, then wakes the loader.
    void handle_watch_event(const Result<WatchEvent>& event);
    // Takes and empties the pending changes (the loader, each pass).
    PendingChanges take_changes();

    // Starts the watcher on the root alone; false when none could be started.
    Result<void> start_watcher();
    bool has_watcher() const;
    // Points the watcher at exactly these folders (a folder inside a ZIP stands for the folder
    // holding the ZIP); folders that fail are tried again next time. Background thread.
    void watch_folders(const std::vector<Path>& folders);

    // The ZIP file at `archive` read (again when it changed on disk), or the user's text.
    // Background thread; one ZIP is read at a time per source.
    Result<std::shared_ptr<const archive::ZipFolder>> zip_folder(const Path& archive);

private:
    const Path root_;
    const Listing listing_;
    // Before `wake_`: the sender's initialiser fills it.
    std::optional<gui::Receiver<int>> wake_receiver_;
    gui::Sender<int> wake_;

    mutable std::mutex pending_mutex_;
    PendingChanges pending_;

    // Taken before `watcher_mutex_` when both are held.
    std::mutex watched_mutex_;
    std::set<Path> watched_;
    mutable std::mutex watcher_mutex_;
    std::unique_ptr<FolderWatcher> watcher_;

    std::mutex zip_mutex_;
    std::vector<std::pair<Path, std::shared_ptr<const archive::ZipFolder>>> zips_;
};

using SharedSource = std::shared_ptr<FolderSource>;

// A watched folder, ready to become a tree's root.
struct FolderWatch {
    SharedSource source;
};

// The folder's entries in display order, from disk or from inside a ZIP under the root; or the
// user's text. Blocking: never on the main thread except for the two synchronous relists the tree
// makes after its own changes.
FolderListing list_folder(FolderSource& source, const Path& folder);

// Watching a folder for a tree (blocking). `watch_folder` resolves the folder (which must be a
// readable directory) and starts its watcher; `watch_typed_folder` first resolves what the user
// typed ("~" for home) against `base`.
Result<FolderWatch> watch_folder(const Path& folder, Listing listing);
Result<FolderWatch> watch_typed_folder(const std::string& typed, const Path& base, Listing listing);

// A typed path made absolute and canonical: "~" expanded, joined onto `base`.
Result<Path> resolve_path(const std::string& typed, const Path& base);
// A leading "~" component replaced by HOME ("Home directory is unavailable").
Result<Path> expand_home_path(const std::string& typed);

}  // namespace zephrin::file_tree

namespace zephrin::file_tree {

// Whether a folder's ignore rules exclude an entry of it (its name and kind).
using IgnoreMatcher = std::function<bool(const std::string& name, bool is_dir)>;
// The matcher for a listed folder, or none; `root` bounds where ignore files are looked for.
using IgnoreMatcherFactory = std::function<IgnoreMatcher(const Path& folder, const Path& root)>;
// The factory filtered listings use; until one is installed nothing counts as ignored.
void set_ignore_matcher_factory(IgnoreMatcherFactory factory);

}  // namespace zephrin::file_tree
