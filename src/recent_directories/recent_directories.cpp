#include "recent_directories/recent_directories.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <system_error>

#include "base/database_file.h"
#include "base/utf8.h"
#include "recent_directories/texts.h"

namespace zephrin::recent_directories {

namespace {

constexpr std::string_view kSchema =
    "PRAGMA trusted_schema = OFF;\n        CREATE TABLE IF NOT EXISTS recent_directories (\n"
    "            path TEXT PRIMARY KEY NOT NULL,\n            opened_at INTEGER NOT NULL\n"
    "        );";
constexpr std::string_view kList =
    "SELECT path FROM recent_directories ORDER BY opened_at DESC LIMIT 100";
// The newest record always sorts first, even when the clock went back or two records share a
// millisecond: its time is at least one more than the largest stored one.
constexpr std::string_view kInsert =
    "INSERT INTO recent_directories (path, opened_at)\n         VALUES (?1, MAX(?2, "
    "COALESCE((SELECT MAX(opened_at) + 1 FROM recent_directories), 0)))\n         ON "
    "CONFLICT(path) DO UPDATE SET opened_at = excluded.opened_at";
constexpr std::string_view kPrune =
    "DELETE FROM recent_directories WHERE path NOT IN\n        (SELECT path FROM "
    "recent_directories ORDER BY opened_at DESC LIMIT 100)";

bool is_directory(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec) && !ec;
}

}  // namespace

RecentDirectoriesStore RecentDirectoriesStore::open(const std::filesystem::path& path) {
    RecentDirectoriesStore store;
    auto db = open_database_file(path);
    if (!db) {
        store.open_error_ = db.error().to_string();
        return store;
    }
    db->set_busy_timeout(250);
    if (auto known = require_known_tables(*db, {"recent_directories"}); !known) {
        store.open_error_ = known.error().to_string();
        return store;
    }
    if (auto schema = db->exec(kSchema); !schema) {
        store.open_error_ = schema.error().to_string();
        return store;
    }
    store.db_.emplace(std::move(*db));
    return store;
}

Result<void> RecentDirectoriesStore::record(const std::filesystem::path& path, int64_t now_ms) {
    if (!db_)
        return Error(open_error_);
    std::error_code ec;
    auto canonical = std::filesystem::canonical(path, ec);
    if (ec)
        return Error(ec.message());
    if (!std::filesystem::is_directory(canonical, ec) || ec)
        return Error(std::string(texts::kNotADirectory));
    const std::string& text = canonical.native();
    if (!utf8::is_valid(text))
        return Error(std::string(texts::kNotUtf8));
    auto tx = ZTRY(sqlite::Transaction::begin_deferred(*db_));
    auto insert = ZTRY(db_->prepare(kInsert));
    insert.bind(1, text).bind(2, now_ms);
    ZTRY(insert.run());
    auto prune = ZTRY(db_->prepare(kPrune));
    ZTRY(prune.run());
    return tx.commit();
}

Result<std::vector<std::string>> RecentDirectoriesStore::list() {
    if (!db_)
        return Error(open_error_);
    auto query = ZTRY(db_->prepare(kList));
    std::vector<std::string> paths;
    while (ZTRY(query.step())) {
        std::string path = query.column_text(0);
        // A folder removed since it was recorded is left out but kept until pruned.
        if (is_directory(path))
            paths.push_back(std::move(path));
    }
    return paths;
}

Result<int64_t> now_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0)
        return Error("The system clock is before 1970");
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

Result<std::unique_ptr<RecentDirectories>> RecentDirectories::start(
    const std::filesystem::path& path) {
    auto queue = std::make_shared<Queue>();
    std::unique_ptr<RecentDirectories> service(new RecentDirectories(queue));
    try {
        service->thread_ = std::thread(run, queue, path);
    } catch (const std::system_error& e) {
        return Error(e.what());
    }
    return service;
}

RecentDirectories::~RecentDirectories() {
    close();
    join();
}

void RecentDirectories::send(Request request) {
    {
        std::lock_guard lock(queue_->mutex);
        if (queue_->closed)
            return;
        queue_->requests.push_back(std::move(request));
    }
    queue_->ready.notify_one();
}

void RecentDirectories::record(std::filesystem::path path) {
    send(RecordRequest{std::move(path)});
}

void RecentDirectories::list(gui::Sender<ListReply> reply) {
    send(ListRequest{std::move(reply)});
}

void RecentDirectories::close() {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->closed = true;
    }
    queue_->ready.notify_one();
}

void RecentDirectories::join() {
    if (thread_.joinable())
        thread_.join();
}

// The thread "recent-directories": owns the connection and handles requests in arrival order,
// so a list answer sees every record sent before it. Ends, closing the connection, once closed
// and drained.
void RecentDirectories::run(std::shared_ptr<Queue> queue, std::filesystem::path path) {
    pthread_setname_np(pthread_self(), "recent-directories");
    auto store = RecentDirectoriesStore::open(path);
    for (;;) {
        Request request;
        {
            std::unique_lock lock(queue->mutex);
            queue->ready.wait(lock, [&] { return queue->closed || !queue->requests.empty(); });
            if (queue->requests.empty())
                return;
            request = std::move(queue->requests.front());
            queue->requests.pop_front();
        }
        if (auto* list = std::get_if<ListRequest>(&request)) {
            // A requester that went away simply misses the answer.
            (void)list->reply.try_send(store.list());
        } else {
            auto& record = std::get<RecordRequest>(request);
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
