#pragma once

// The folders the user opened most recently (at most 100, newest first), kept in history.sqlite3.
// One thread, "recent-directories", owns the connection; everyone else talks to it through the
// request queue of the `RecentDirectories` global and never waits for disk work: a record is sent
// and forgotten, a list answer arrives on a one-shot channel the requester awaits. The thread
// starts with the service and opens the store; once no request has come for the idle span it
// closes the connection and ends, and the next request starts it again (a store that could not be
// opened stays unavailable for the run). One thread at a time serves the queue, so requests are
// still served in arrival order.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/result.h"
#include "base/sqlite.h"
#include "gui/executor/channel.h"

namespace zephrin::recent_directories {

// The answer to a list request: the paths newest first, or the error's text.
using ListReply = Result<std::vector<std::string>>;

struct RecordRequest {
    std::filesystem::path path;
};
struct ListRequest {
    gui::Sender<ListReply> reply;
};
using Request = std::variant<RecordRequest, ListRequest>;

// The store itself: only ever used by the thread that owns it.
class RecentDirectoriesStore {
public:
    // Opens (creating) history.sqlite3 through the store-file check. On failure the store stays
    // usable but unavailable: every request is answered with the kept open error.
    static RecentDirectoriesStore open(const std::filesystem::path& path);
    // A store whose open failed earlier with `open_error`, without trying (or telling) again.
    static RecentDirectoriesStore unavailable(std::string open_error);
    // The open error of an unavailable store.
    std::optional<std::string> open_error() const;

    // Remembers a folder at `now_ms` (milliseconds since 1970). Returns the failure, if any.
    Result<void> record(const std::filesystem::path& path, int64_t now_ms);
    // The stored folders that still exist as folders, newest first.
    Result<std::vector<std::string>> list();

private:
    std::optional<sqlite::Database> db_;
    std::string open_error_;
};

// The application global: the request queue and the thread serving it.
class RecentDirectories {
public:
    // How long the thread waits without a request before it ends.
    static constexpr std::chrono::milliseconds kIdleEnd{5000};

    // Starts the thread on `path`; an error when the thread cannot be started.
    static Result<std::unique_ptr<RecentDirectories>> start(const std::filesystem::path& path);
    ~RecentDirectories();

    // Queues a folder to remember; dropped once quitting began.
    void record(std::filesystem::path path);
    // Queues a list request; the answer arrives on `reply`.
    void list(gui::Sender<ListReply> reply);
    // Stops taking requests; the thread finishes the queued ones and ends. Joining waits for it
    // (and serves them itself when no thread could be started).
    void close();
    void join();

    // How long the thread stays without requests; for tests.
    void set_idle_end(std::chrono::milliseconds idle);
    // Whether a thread serves the queue now; for tests.
    bool thread_running() const;

private:
    struct Queue {
        std::filesystem::path path;
        mutable std::mutex mutex;
        std::condition_variable ready;
        std::deque<Request> requests;
        bool closed{false};
        bool running{false};  // a thread serves the queue; cleared by that thread as it ends
        std::chrono::milliseconds idle_end{kIdleEnd};
        std::optional<std::string> open_error;  // kept from a failed open, for the run
    };
    explicit RecentDirectories(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
    void send(Request request);
    // Starts a thread serving the queue; `running` is already set.
    void start_thread();
    static void serve(Queue& queue);
    static void serve_on_own_thread(Queue& queue);

    std::shared_ptr<Queue> queue_;
    std::thread thread_;
};

// The global as the application installs it; empty when the thread could not start.
struct RecentDirectoriesGlobal {
    std::shared_ptr<RecentDirectories> service;
};

// Milliseconds since 1970 by the wall clock.
Result<int64_t> now_ms();

}  // namespace zephrin::recent_directories

namespace gui {
class App;
}

namespace zephrin::recent_directories {

// Starts the thread on history.sqlite3 in the state directory and installs the global. When the
// state directory is unavailable or the thread cannot start, says so on standard error
// ("Recent directories unavailable: …") and installs nothing: every request is then skipped.
void start_at_launch(gui::App& app, const Result<std::filesystem::path>& state_dir);

// Remembers a folder through the global, when there is one. Never waits.
void record_recent_directory(gui::App& app, std::filesystem::path path);

}  // namespace zephrin::recent_directories
