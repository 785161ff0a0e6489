#include "watch/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/panic.h"

namespace zephrin::watch {

namespace {

constexpr const char* kTarget = "zephrin::watch";

// One mask for every watch: inotify keys watches by inode within an instance, and a second
// inotify_add_watch with another mask would replace the first subscriber's mask. Attribute
// changes stay out (a chmod or a new hard link changes no content), and entries unlinked while
// still open stop reporting.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                           IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK;

// How long a rename's first half waits for its second before it counts as a removal. The kernel
// queues both halves together, so this only matters when a read ended between them.
constexpr int kMovePairWaitMs = 5;

std::string read_limit(const char* name) {
    std::ifstream in(std::string("/proc/sys/fs/inotify/") + name);
    std::string value;
    if (!(in >> value))
        return "unknown";
    return value;
}

}  // namespace

struct Subscriber {
    std::filesystem::path path;
    Callback callback;
    int wd{-1};
    EntryKind entry{EntryKind::File};
    // Held while the callback runs; recursive because a callback may drop its own subscription.
    std::recursive_mutex call_mutex;
    // Cleared under `call_mutex` by `reset`, so no call starts after it returns.
    bool alive{true};
    // Set when the watch ended (an `Error` event went out).
    std::atomic<bool> ended{false};
};

struct WatcherState {
    int fd{-1};
    int wake_fd{-1};
    std::atomic<bool> stopping{false};
    std::thread::id thread_id;

    mutable std::mutex mutex;
    std::map<int, std::vector<std::shared_ptr<Subscriber>>> watches;

    ~WatcherState() {
        if (fd >= 0)
            ::close(fd);
        if (wake_fd >= 0)
            ::close(wake_fd);
    }

    // Drops `subscriber` from its watch; the last one out removes the watch. Caller holds `mutex`.
    void detach_locked(const std::shared_ptr<Subscriber>& subscriber) {
        auto it = watches.find(subscriber->wd);
        if (it == watches.end())
            return;
        std::erase(it->second, subscriber);
        if (it->second.empty()) {
            ::inotify_rm_watch(fd, it->first);
            watches.erase(it);
        }
    }

    // The subscribers of `wd` now; empty when nobody watches it any more.
    std::vector<std::shared_ptr<Subscriber>> subscribers_locked(int wd) const {
        auto it = watches.find(wd);
        return it == watches.end() ? std::vector<std::shared_ptr<Subscriber>>{} : it->second;
    }
};

namespace {

void run_loop(WatcherState& state);

struct Delivery {
    std::shared_ptr<Subscriber> subscriber;
    Event event;
};

// A rename's first half, waiting for its second.
struct PendingMove {
    int wd;
    std::string name;
    uint32_t cookie;
    EntryKind entry;
};

Event make_event(EventKind kind, std::filesystem::path path, EntryKind entry,
                 std::optional<std::filesystem::path> to = std::nullopt) {
    Event e;
    e.kind = kind;
    e.path = std::move(path);
    e.to = std::move(to);
    e.entry = entry;
    return e;
}

EntryKind entry_of(uint32_t mask) {
    return (mask & IN_ISDIR) ? EntryKind::Folder : EntryKind::File;
}

void call(const Delivery& d) {
    std::lock_guard lock(d.subscriber->call_mutex);
    if (!d.subscriber->alive)
        return;
    try {
        d.subscriber->callback(d.event);
    } catch (const std::exception& e) {
        log::error(kTarget, "watch callback for {} failed: {}", d.subscriber->path.string(),
                   e.what());
    }
}

// Turns the raw events of one read into deliveries. Runs with the state's mutex held.
class Translator {
public:
    explicit Translator(WatcherState& state) : state_(state) {}

    void add(const inotify_event& e) {
        std::string name = e.len > 0 ? std::string(e.name) : std::string();
        if (pending_) {
            if ((e.mask & IN_MOVED_TO) && e.cookie == pending_->cookie) {
                finish_move(e.wd, name);
                return;
            }
            flush_pending();
        }
        if (e.mask & IN_Q_OVERFLOW) {
            for (const auto& [wd, subs] : state_.watches)
                for (const auto& s : subs)
                    out.push_back({s, make_event(EventKind::Rescan, s->path, s->entry)});
            return;
        }
        if (e.mask & IN_MOVED_FROM) {
            pending_ = PendingMove{e.wd, name, e.cookie, entry_of(e.mask)};
            return;
        }
        if (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
            end_watch(e);
            return;
        }
        EventKind kind;
        if (e.mask & (IN_CREATE | IN_MOVED_TO))
            kind = EventKind::Created;
        else if (e.mask & IN_DELETE)
            kind = EventKind::Deleted;
        else if (e.mask & (IN_MODIFY | IN_CLOSE_WRITE))
            kind = EventKind::Modified;
        else
            return;
        for (const auto& s : state_.subscribers_locked(e.wd)) {
            auto path = name.empty() ? s->path : s->path / name;
            out.push_back({s, make_event(kind, std::move(path), entry_of(e.mask))});
        }
    }

    bool has_pending() const { return pending_.has_value(); }

    // A rename whose second half never came: the entry went somewhere nobody watches.
    void flush_pending() {
        if (!pending_)
            return;
        for (const auto& s : state_.subscribers_locked(pending_->wd))
            out.push_back(
                {s, make_event(EventKind::Deleted, s->path / pending_->name, pending_->entry)});
        pending_.reset();
    }

    std::vector<Delivery> out;

private:
    void finish_move(int to_wd, const std::string& to_name) {
        auto from_subs = state_.subscribers_locked(pending_->wd);
        auto to_subs = state_.subscribers_locked(to_wd);
        // The paths are each subscriber's own: the two folders may be known under other paths.
        std::optional<std::filesystem::path> from_path, to_path;
        if (!from_subs.empty())
            from_path = from_subs.front()->path / pending_->name;
        if (!to_subs.empty())
            to_path = to_subs.front()->path / to_name;
        for (const auto& s : from_subs)
            out.push_back({s, make_event(EventKind::Moved, s->path / pending_->name,
                                         pending_->entry, to_path)});
        for (const auto& s : to_subs) {
            if (std::find(from_subs.begin(), from_subs.end(), s) != from_subs.end())
                continue;
            // Seen from the destination alone, the entry arrived; with both ends known it moved.
            if (from_path)
                out.push_back({s, make_event(EventKind::Moved, *from_path, pending_->entry,
                                             s->path / to_name)});
            else
                out.push_back(
                    {s, make_event(EventKind::Created, s->path / to_name, pending_->entry)});
        }
        pending_.reset();
    }

    void end_watch(const inotify_event& e) {
        auto it = state_.watches.find(e.wd);
        if (it == state_.watches.end())
            return;  // already ended, or removed by its last subscriber
        WatchEnd end = (e.mask & IN_DELETE_SELF) ? WatchEnd::Deleted
                       : (e.mask & IN_MOVE_SELF) ? WatchEnd::Moved
                                                 : WatchEnd::Unwatched;
        for (const auto& s : it->second) {
            const char* what = s->entry == EntryKind::Folder ? "folder" : "file";
            std::string message =
                end == WatchEnd::Deleted ? fmt::format("Watched {} was deleted", what)
                : end == WatchEnd::Moved ? fmt::format("Watched {} was moved", what)
                                         : fmt::format("Watched {} is no longer watched", what);
            s->ended = true;
            Event error = make_event(EventKind::Error, s->path, s->entry);
            error.end = end;
            error.message = message + ": " + s->path.string();
            out.push_back({s, std::move(error)});
        }
        // A moved inode stays watched by the kernel at its new place; the path it was subscribed
        // under no longer leads there, so the watch goes.
        if (!(e.mask & (IN_IGNORED | IN_DELETE_SELF)))
            ::inotify_rm_watch(state_.fd, e.wd);
        state_.watches.erase(it);
    }

    WatcherState& state_;
    std::optional<PendingMove> pending_;
};

// Waits until the inotify instance or the wake-up has something; false once stopping.
bool wait_readable(WatcherState& state, int timeout_ms) {
    pollfd fds[2] = {{state.fd, POLLIN, 0}, {state.wake_fd, POLLIN, 0}};
    for (;;) {
        int n = ::poll(fds, 2, timeout_ms);
        if (n < 0 && errno == EINTR)
            continue;
        if (state.stopping)
            return false;
        return n > 0 && (fds[0].revents & POLLIN);
    }
}

}  // namespace

Error watch_error(const std::filesystem::path& path, int code) {
    std::string what = "Cannot watch " + path.string();
    if (code == ENOSPC)
        return Error(
            fmt::format("{}: the limit of watched files and folders is reached "
                        "(fs.inotify.max_user_watches = {})",
                        what, read_limit("max_user_watches")));
    return os_error(what, code);
}

Result<std::shared_ptr<Watcher>> Watcher::start() {
    auto state = std::make_shared<WatcherState>();
    state->fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (state->fd < 0) {
        int code = errno;
        if (code == EMFILE)
            return Error(
                fmt::format("Cannot start the file watcher: the limit of inotify "
                            "instances is reached (fs.inotify.max_user_instances = {})",
                            read_limit("max_user_instances")));
        return os_error("Cannot start the file watcher", code);
    }
    state->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wake_fd < 0)
        return os_error("Cannot start the file watcher", errno);
    std::shared_ptr<Watcher> watcher(new Watcher());
    watcher->state_ = state;
    try {
        // The thread keeps the state alive until it has seen `stopping`.
        std::thread thread([state] {
            set_current_thread_name("zephrin-watch");
            run_loop(*state);
        });
        state->thread_id = thread.get_id();
        watcher->thread_ = std::move(thread);
    } catch (const std::system_error& e) {
        return Error(e.what()).context("Cannot start the file watcher");
    }
    return watcher;
}

Watcher::~Watcher() {
    state_->stopping = true;
    uint64_t one = 1;
    (void)!::write(state_->wake_fd, &one, sizeof one);
    if (!thread_.joinable())
        return;
    // Dropped from one of its own callbacks: the thread ends by itself after that callback.
    if (std::this_thread::get_id() == thread_.get_id())
        thread_.detach();
    else
        thread_.join();
}

namespace {

void run_loop(WatcherState& state) {
    alignas(inotify_event) char buffer[65536];
    for (;;) {
        if (!wait_readable(state, -1))
            return;
        std::vector<Delivery> deliveries;
        {
            std::unique_lock lock(state.mutex);
            Translator translator(state);
            for (;;) {
                ssize_t n = ::read(state.fd, buffer, sizeof buffer);
                if (n > 0) {
                    for (char* p = buffer; p < buffer + n;) {
                        auto* e = reinterpret_cast<inotify_event*>(p);
                        p += sizeof(inotify_event) + e->len;
                        translator.add(*e);
                    }
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (!translator.has_pending())
                    break;
                // The second half of a rename may still be on its way.
                lock.unlock();
                bool more = wait_readable(state, kMovePairWaitMs);
                lock.lock();
                if (!more) {
                    translator.flush_pending();
                    break;
                }
            }
            deliveries = std::move(translator.out);
        }
        for (const auto& d : deliveries) {
            if (state.stopping)
                return;
            call(d);
        }
    }
}

}  // namespace

Result<Subscription> Watcher::subscribe(const std::filesystem::path& path, Callback callback) {
    auto subscriber = std::make_shared<Subscriber>();
    subscriber->path = path;
    subscriber->callback = std::move(callback);
    std::lock_guard lock(state_->mutex);
    int wd = ::inotify_add_watch(state_->fd, path.c_str(), kMask);
    if (wd < 0)
        return watch_error(path, errno);
    subscriber->wd = wd;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        subscriber->entry = EntryKind::Folder;
    state_->watches[wd].push_back(subscriber);
    return Subscription(state_, std::move(subscriber));
}

std::size_t Watcher::watch_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->watches.size();
}

Subscription::Subscription(std::weak_ptr<WatcherState> state,
                           std::shared_ptr<Subscriber> subscriber)
    : state_(std::move(state)), subscriber_(std::move(subscriber)) {}

Subscription::~Subscription() {
    reset();
}

Subscription::Subscription(Subscription&& other) noexcept
    : state_(std::move(other.state_)), subscriber_(std::move(other.subscriber_)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        subscriber_ = std::move(other.subscriber_);
    }
    return *this;
}

bool Subscription::active() const {
    return subscriber_ && !subscriber_->ended;
}

const std::filesystem::path& Subscription::path() const {
    static const std::filesystem::path none;
    return subscriber_ ? subscriber_->path : none;
}

void Subscription::reset() {
    auto subscriber = std::exchange(subscriber_, nullptr);
    if (!subscriber)
        return;
    if (auto state = state_.lock(); state && !subscriber->ended) {
        std::lock_guard lock(state->mutex);
        state->detach_locked(subscriber);
    }
    state_.reset();
    // Waits for a call in progress on the watcher thread (or passes at once inside it).
    std::lock_guard lock(subscriber->call_mutex);
    subscriber->alive = false;
}

}  // namespace zephrin::watch
