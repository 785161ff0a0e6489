/*
 * Keeps the list of recently opened folders behind a request queue, so that callers do not wait
 * for the database. Senders append under the queue's mutex and wake or start the serving thread,
 * which takes one request at a time and works on the store with the mutex released. The `running`
 * flag, changed only under that mutex once the service is up, decides who starts a thread and
 * keeps it to one. Shutdown closes the queue first and joins second, which drains what is left.
 * The free functions at the end connect the service to the application as an optional global.
 */
#include "recent_directories/recent_directories.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "base/panic.h"
#include "recent_directories/texts.h"

namespace zephrin::recent_directories {

Result<int64_t> now_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    // Checked before the conversion so that a negative time is reported as an error and does not
    // reach the store as a timestamp.
    if (since.count() < 0)
        return Error("The system clock is before 1970");
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

Result<std::unique_ptr<RecentDirectories>> RecentDirectories::start(
    const std::filesystem::path& path) {
    auto queue = std::make_shared<Queue>();
    queue->path = path;
    // Set before the thread exists, so a request sent right after the start only notifies and does
    // not launch a second thread.
    queue->running = true;
    std::unique_ptr<RecentDirectories> service(new RecentDirectories(queue));
    try {
        // The lambda holds its own shared pointer, which keeps the queue alive for as long as the
        // thread uses it.
        service->thread_ = std::thread([queue] { serve_on_own_thread(*queue); });
    } catch (const std::system_error& e) {
        return Error(e.what());
    }
    return service;
}

RecentDirectories::~RecentDirectories() {
    // Closing has to come first: it ends the thread's wait at once, whereas joining an open queue
    // would last until the idle span runs out. Destroying a thread that is still joinable would
    // terminate the program.
    close();
    join();
}

void RecentDirectories::send(Request request) {
    bool start = false;
    {
        std::lock_guard lock(queue_->mutex);
        if (queue_->closed)
            return;
        queue_->requests.push_back(std::move(request));
        // Claimed in the same locked section as the push. The serving thread clears the flag under
        // this lock only when the queue is empty, so either it sees the new request or this sender
        // sees that a thread is needed. Of several senders, just one gets `start`.
        start = !queue_->running;
        queue_->running = true;
    }
    if (start)
        start_thread();
    else
        queue_->ready.notify_one();
}

// A thread that ended for idleness has cleared `running` and is past its last touch of the
// queue, so joining it is brief. When the system refuses a thread the requests stay queued: the
// next request tries again, and joining serves them.
void RecentDirectories::start_thread() {
    // Assigning to a thread object that is still joinable would terminate the program, so the
    // ended thread is joined first.
    if (thread_.joinable())
        thread_.join();
    try {
        thread_ = std::thread([queue = queue_] { serve_on_own_thread(*queue); });
    } catch (const std::system_error&) {
        std::lock_guard lock(queue_->mutex);
        queue_->running = false;
    }
}

void RecentDirectories::record(std::filesystem::path path) {
    send(RecordRequest{std::move(path)});
}

void RecentDirectories::list(gui::Sender<ListReply> reply) {
    send(ListRequest{std::move(reply)});
}

void RecentDirectories::close() {
    {
        // Taken even for a single flag: without it the change could fall between the thread's
        // check and its sleep, and the notification would be missed.
        std::lock_guard lock(queue_->mutex);
        queue_->closed = true;
    }
    queue_->ready.notify_one();
}

void RecentDirectories::join() {
    if (thread_.joinable())
        thread_.join();
    bool left_over = false;
    {
        std::lock_guard lock(queue_->mutex);
        // Requests can remain here only if no thread was there to drain them. The lock is released
        // before serving, because serve takes the same mutex.
        left_over = queue_->closed && !queue_->requests.empty();
    }
    // Runs on the calling thread without renaming it. As the queue is closed, the wait inside
    // returns at once and the call ends when the queue is empty.
    if (left_over)
        serve(*queue_);
}

void RecentDirectories::set_idle_end(std::chrono::milliseconds idle) {
    std::lock_guard lock(queue_->mutex);
    // Applies from the next wait; one already in progress keeps its deadline.
    queue_->idle_end = idle;
}

bool RecentDirectories::thread_running() const {
    std::lock_guard lock(queue_->mutex);
    return queue_->running;
}

void RecentDirectories::serve_on_own_thread(Queue& queue) {
    set_current_thread_name("recent-directories");
    serve(queue);
}

// The thread "recent-directories": owns the connection and handles requests in arrival order,
// so a list answer sees every record sent before it. Ends, closing the connection, once closed
// and drained, or once no request came for the idle span.
void RecentDirectories::serve(Queue& queue) {
    std::optional<std::string> failed;
    {
        std::lock_guard lock(queue.mutex);
        failed = queue.open_error;
    }
    // Each new thread opens the store again, unless an earlier open failed; then the kept error is
    // reused and the file is not tried again.
    RecentDirectoriesStore store = failed ? RecentDirectoriesStore::unavailable(*failed)
                                          : RecentDirectoriesStore::open(queue.path);
    if (!failed) {
        if (auto error = store.open_error()) {
            std::lock_guard lock(queue.mutex);
            queue.open_error = std::move(error);
        }
    }
    for (;;) {
        Request request;
        {
            std::unique_lock lock(queue.mutex);
            queue.ready.wait_for(lock, queue.idle_end,
                                 [&] { return queue.closed || !queue.requests.empty(); });
            // Covers both ways to end, idle timeout and closed with nothing left. A closed queue
            // that still holds requests goes on being served.
            if (queue.requests.empty()) {
                queue.running = false;
                return;
            }
            request = std::move(queue.requests.front());
            queue.requests.pop_front();
        }
        if (auto* list = std::get_if<ListRequest>(&request)) {
            // A requester that went away simply misses the answer.
            (void)list->reply.try_send(store.list());
        } else {
            auto& record = std::get<RecordRequest>(request);
            // The timestamp is taken when the request is served, not when it was sent. A clock
            // error becomes the outcome and is printed like a failed save.
            auto now = now_ms();
            auto outcome = now ? store.record(record.path, *now) : Result<void>(now.error());
            if (!outcome)
                std::fprintf(stderr, "%s%s\n", std::string(texts::kCannotSave).c_str(),
                             outcome.error().to_string().c_str());
        }
    }
}

}  // namespace zephrin::recent_directories

#include "gui/app/app.h"

namespace zephrin::recent_directories {

void start_at_launch(gui::App& app, const Result<std::filesystem::path>& state_dir) {
    // A missing state directory is turned into the same result type, so both failures share the
    // message below.
    auto started = state_dir ? RecentDirectories::start(*state_dir / texts::kFileName)
                             : Result<std::unique_ptr<RecentDirectories>>(state_dir.error());
    if (!started) {
        std::fprintf(stderr, "%s%s\n", std::string(texts::kUnavailable).c_str(),
                     started.error().to_string().c_str());
        return;
    }
    app.set_global(
        RecentDirectoriesGlobal{std::shared_ptr<RecentDirectories>(std::move(*started))});
}

void record_recent_directory(gui::App& app, std::filesystem::path path) {
    if (const auto* global = app.try_global<RecentDirectoriesGlobal>(); global && global->service)
        global->service->record(std::move(path));
}

}  // namespace zephrin::recent_directories
