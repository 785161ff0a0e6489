#pragma once

// The one file-system watcher of the application: a single inotify instance read by a single
// thread, "zephrin-watch", shared by everything that follows the disk (open documents, the file
// tree, the search index, the usage reader). Sharing matters because the kernel limits watches
// per user (fs.inotify.max_user_watches) and instances per user (fs.inotify.max_user_instances);
// two hundred documents in one folder cost one watch here, not two hundred.
//
// A subscription watches one path (a file or a folder, not recursively). Watches are counted per
// inode: subscriptions to the same inode share its watch, and the last one to go removes it.
// Events of a folder's entries carry the entry's path; events of the watched inode itself carry
// the subscribed path.
//
// Callbacks run on the watcher thread, one at a time, and must return quickly: forward the event
// to a channel and return. Once a `Subscription` is destroyed or reset its callback is never
// called again; when that happens on another thread while the callback runs, the destructor waits
// for the callback to return. A callback may drop its own or any other subscription, and may
// subscribe again.
//
// When the watched inode itself is deleted, moved away or unwatched by the kernel (an unmount),
// the subscription receives one `Error` event and goes inactive: the path now names something
// else or nothing, so the subscriber subscribes again once the path is back (a folder deleted and
// recreated is a new inode). `Rescan` means the kernel dropped events (its queue overflowed):
// whatever the subscriber derived from earlier events must be read again from the disk.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/result.h"

namespace zephrin::watch {

enum class EventKind {
    Created,   // an entry appeared in the watched folder (also: moved in from elsewhere)
    Deleted,   // an entry left the watched folder (also: moved out to an unwatched place)
    Modified,  // content written: the watched file, or a file in the watched folder
    Moved,     // an entry was renamed; `path` is where it was, `to` where it is now
    Rescan,    // events were lost: read everything again
    Error,     // the watch ended (see `message`); the subscription is now inactive
};

enum class EntryKind { File, Folder };

// Why a watch ended, for subscribers that react differently to each.
enum class WatchEnd { None, Deleted, Moved, Unwatched };

struct Event {
    EventKind kind{EventKind::Modified};
    std::filesystem::path path;
    // `Moved` only: the entry's new path.
    std::optional<std::filesystem::path> to;
    EntryKind entry{EntryKind::File};
    // `Error` only: the reason and its text ("Watched folder was deleted: /a/b").
    WatchEnd end{WatchEnd::None};
    std::string message;
};

using Callback = std::function<void(const Event&)>;

class Watcher;
struct WatcherState;
struct Subscriber;

// Ownership of one watch. Move-only; destruction or `reset` unwatches.
class Subscription {
public:
    Subscription() = default;
    ~Subscription();
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // False once reset, moved from, or ended by an `Error` event.
    bool active() const;
    const std::filesystem::path& path() const;
    void reset();

private:
    friend class Watcher;
    Subscription(std::weak_ptr<WatcherState> state, std::shared_ptr<Subscriber> subscriber);
    std::weak_ptr<WatcherState> state_;
    std::shared_ptr<Subscriber> subscriber_;
};

class Watcher {
public:
    // Opens the inotify instance and starts the thread. Fails with a text naming the limit that
    // ran out (fs.inotify.max_user_instances) or the system's reason.
    static Result<std::shared_ptr<Watcher>> start();
    // Stops and joins the thread: may block for as long as a running callback takes, so the
    // application releases its watcher on a cleanup thread. Subscriptions outliving it go quiet.
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Watches `path` (links followed). Fails when the path cannot be watched: missing,
    // unreadable, or the per-user watch limit reached, in which case the text names
    // fs.inotify.max_user_watches and its value.
    Result<Subscription> subscribe(const std::filesystem::path& path, Callback callback);

    // The number of inotify watches held now (one per distinct inode subscribed).
    std::size_t watch_count() const;

private:
    Watcher() = default;
    std::shared_ptr<WatcherState> state_;
    std::thread thread_;
};

// The text for a failed watch of `path` with errno `code`; names the kernel limit that ran out.
Error watch_error(const std::filesystem::path& path, int code);

}  // namespace zephrin::watch
