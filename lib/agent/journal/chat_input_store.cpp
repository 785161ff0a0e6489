/*
 * Keeps queued input, drafts and sent messages in one SQLite file, and removes what has grown old.
 * Opening the store sets its limits, creates the tables and drops expired rows; later work borrows
 * the connection through with_chat_input_store. The purge goes further than the cleanup at
 * opening: it spares rows tied to recovery ids the caller still refers to, clears merge records
 * nothing points at, and then trims the draft cache to the keys left in the table.
 */
#include "agent/journal/chat_input_store.h"

#include <chrono>
#include <mutex>
#include <optional>

#include "agent/child_process.h"
#include "agent/journal/draft_cache.h"
#include "agent/state_dir.h"
#include "agent/store_connection.h"
#include "base/database_file.h"

namespace zephrin::agent {
namespace {

// Ages in seconds, the unit of updated_at: 30 * 86,400 = 2,592,000.
constexpr int64_t kThirtyDays = 2'592'000;
constexpr int64_t kOneDay = 86'400;

}  // namespace

int64_t unix_now() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    // A clock set before 1970 counts as 0, so the time is never negative.
    return secs < 0 ? 0 : secs;
}

namespace {

Result<sqlite::Database> open_chat_input_file(const std::filesystem::path& state_dir) {
    // Through the store-file check: the file is created 0600 (SQLite gives its journal files the
    // same mode) and a planted link or device never becomes the store.
    auto db = ZTRY(open_database_file(state_dir / "chats.sqlite3"));
    db.set_busy_timeout(5000);
    // Runs before the CREATE statements below, while the file still holds only the tables it came
    // with.
    ZTRY(
        require_known_tables(db, {"chat_queues", "chat_drafts", "merged_drafts", "sent_messages"}));
    // startup_merges is a snapshot of merged_drafts as this connection found it. Being a TEMP
    // table, it is private to the connection and ends with it; purge_stale_chat_input compares
    // against it to tell old merge records from those written since.
    ZTRY(db.exec(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
        "CREATE TABLE IF NOT EXISTS chat_queues (id TEXT PRIMARY KEY, session TEXT, queue TEXT NOT "
        "NULL, "
        "updated_at INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS chat_drafts (harness TEXT NOT NULL, directory TEXT NOT NULL, "
        "session TEXT NOT "
        "NULL, state TEXT NOT NULL, empty INTEGER NOT NULL, updated_at INTEGER NOT NULL, PRIMARY "
        "KEY (harness, "
        "directory, session));"
        "CREATE TABLE IF NOT EXISTS merged_drafts (id TEXT PRIMARY KEY, revision INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS sent_messages (label TEXT NOT NULL, chat TEXT NOT NULL, "
        "sent_at INTEGER NOT "
        "NULL, PRIMARY KEY (label, chat));"
        "CREATE TEMP TABLE startup_merges AS SELECT id,revision FROM merged_drafts;"));
    {
        // The limit is given in pages, so it is derived from the page size: 268,435,456 / 4096 =
        // 65,536 pages. SQLite holds it per connection, so it has to be set at every opening.
        auto page = ZTRY(db.prepare("PRAGMA page_size", sqlite::Reuse::Once));
        int64_t page_size = 4096;
        if (ZTRY(page.step()))
            page_size = page.column_int64(0);
        // The size is a divisor below, so zero must not reach it.
        if (page_size <= 0)
            page_size = 4096;
        ZTRY(db.exec("PRAGMA max_page_count=" + std::to_string(268'435'456 / page_size)));
    }
    int64_t now = unix_now();
    {
        auto st =
            ZTRY(db.prepare("DELETE FROM chat_queues WHERE updated_at < ?1", sqlite::Reuse::Once));
        st.bind(1, now - kThirtyDays);
        ZTRY(st.run());
    }
    {
        // An empty draft goes after one day, any other after thirty.
        auto st = ZTRY(db.prepare(
            "DELETE FROM chat_drafts WHERE updated_at < ?1 OR (empty AND updated_at < ?2)",
            sqlite::Reuse::Once));
        st.bind(1, now - kThirtyDays).bind(2, now - kOneDay);
        ZTRY(st.run());
    }
    return db;
}

}  // namespace

Result<sqlite::Database> open_chat_input_store(const std::filesystem::path& state_dir) {
    auto db = open_chat_input_file(state_dir);
    if (!db)
        return unreadable_store_error(std::move(db).error(), kChatInputUnreadable);
    return db;
}

namespace {

// A type of its own, because stores.get selects the connection by type; both overloads below ask
// for this one.
struct ChatInputConnection : StoreConnection {
    ChatInputConnection()
        : StoreConnection(
              [](const std::filesystem::path& dir) { return open_chat_input_store(dir); }) {}
};

}  // namespace

Result<void> with_chat_input_store(AgentStores& stores,
                                   const std::function<Result<void>(sqlite::Database&)>& work) {
    return stores.get<ChatInputConnection>().with(work);
}

Result<void> with_chat_input_store(
    AgentStores& stores, const std::function<Result<void>(sqlite::Database&, uint64_t)>& work) {
    ChatInputConnection& connection = stores.get<ChatInputConnection>();
    // opened() is read inside the callback, when the database is already in hand, not before
    // with() is called.
    return connection.with([&](sqlite::Database& db) { return work(db, connection.opened()); });
}

std::optional<DraftKey> draft_key(const ChatState& chat) {
    DraftKey key;
    key.harness = std::string(harness_display_name(chat.harness));
    key.directory = utf8_lossy(chat.directory.native());
    if (chat.session) {
        key.session = *chat.session;
    } else if (chat.recovery) {
        // The prefix keeps a recovery id apart from a plain session id, which cannot contain a
        // colon: recovery id r1 gives draft:r1. Once the chat has a session, that takes precedence
        // and the key changes.
        key.session = "draft:" + chat.recovery->id;
    } else {
        return std::nullopt;
    }
    return key;
}

// The deletions share one transaction, so a failure part way undoes them together. The ids in
// `referenced` protect old queues and drafts from the age limits; what survives then decides which
// merge records are still needed.
Result<void> purge_stale_chat_input(AgentStores& stores, const std::set<std::string>& referenced) {
    std::set<DraftKey> remaining;
    ZTRY(with_chat_input_store(stores, [&](sqlite::Database& db) -> Result<void> {
        ZTRY(sqlite::in_transaction(db, sqlite::Begin::Deferred, [&]() -> Result<void> {
            // The TEMP table outlives this call on the same connection, so ids from an earlier
            // purge are cleared first.
            ZTRY(
                db.exec("CREATE TEMP TABLE IF NOT EXISTS recovery_references(id TEXT PRIMARY KEY); "
                        "DELETE FROM recovery_references;"));
            auto insert = ZTRY(db.prepare("INSERT OR IGNORE INTO recovery_references VALUES(?1)",
                                          sqlite::Reuse::Once));
            for (const auto& id : referenced) {
                // SQLite refuses to bind to a statement that has been stepped and not reset.
                insert.reset();
                insert.bind(1, id);
                ZTRY(insert.run());
            }
            int64_t now = unix_now();
            auto queues =
                ZTRY(db.prepare("DELETE FROM chat_queues WHERE updated_at<?1 AND id NOT IN (SELECT "
                                "id FROM recovery_references)",
                                sqlite::Reuse::Once));
            queues.bind(1, now - kThirtyDays);
            ZTRY(queues.run());
            auto drafts = ZTRY(db.prepare(
                "DELETE FROM chat_drafts WHERE (updated_at<?1 OR (empty AND updated_at<?2)) AND "
                "json_extract(state,'$.recovery.id') NOT IN (SELECT id FROM recovery_references)",
                sqlite::Reuse::Once));
            drafts.bind(1, now - kThirtyDays).bind(2, now - kOneDay);
            ZTRY(drafts.run());
            // Must follow the two deletions, so that only surviving drafts and queues add their
            // ids. A merge record goes only if no id refers to it and its revision is still the
            // one in the snapshot: one seen at 3 and now at 4 stays. The last statement then drops
            // the outdated snapshot row, so that record is kept for as long as this connection
            // lives.
            return db.exec(
                "INSERT OR IGNORE INTO recovery_references SELECT "
                "json_extract(state,'$.recovery.id') FROM "
                "chat_drafts WHERE json_extract(state,'$.recovery.id') IS NOT NULL;"
                "INSERT OR IGNORE INTO recovery_references SELECT id FROM chat_queues;"
                "DELETE FROM merged_drafts WHERE id NOT IN (SELECT id FROM recovery_references) "
                "AND EXISTS(SELECT 1 "
                "FROM startup_merges s WHERE s.id=merged_drafts.id AND "
                "s.revision=merged_drafts.revision);"
                "DELETE FROM startup_merges WHERE NOT EXISTS(SELECT 1 FROM merged_drafts m WHERE "
                "m.id=startup_merges.id AND m.revision=startup_merges.revision);");
        }));
        auto keys = ZTRY(
            db.prepare("SELECT harness,directory,session FROM chat_drafts", sqlite::Reuse::Once));
        while (ZTRY(keys.step()))
            remaining.insert({keys.column_text(0), keys.column_text(1), keys.column_text(2)});
        return {};
    }));
    // Reached only when the store work succeeded; on a failure the cache keeps its entries.
    stores.get<DraftStateCache>().retain_keys(remaining);
    return {};
}

Result<std::vector<SentMessage>> load_sent_messages(AgentStores& stores) {
    std::vector<SentMessage> out;
    auto r = with_chat_input_store(stores, [&](sqlite::Database& db) -> Result<void> {
        // Newest first: sending again replaces the row, which gives it a new, highest rowid.
        auto st =
            ZTRY(db.prepare("SELECT label, chat, sent_at FROM sent_messages ORDER BY rowid DESC"));
        while (ZTRY(st.step())) {
            // One chat that cannot be read fails the whole load, and the rows gathered so far are
            // not returned.
            auto chat = ZTRY(ChatState::deserialize_json(stores, st.column_text(1)));
            int64_t at = st.column_int64(2);
            out.push_back(
                {st.column_text(0), std::move(chat), at < 0 ? 0 : static_cast<uint64_t>(at)});
        }
        return {};
    });
    if (!r.ok())
        return Error(r.error().to_string());
    return out;
}

Result<void> record_sent_message(AgentStores& stores, const std::string& label,
                                 const ChatState& chat) {
    // The serialized chat is part of the primary key, so only the fields that identify the session
    // are copied; a change in the chat's other fields is not carried into the key.
    ChatState bare;
    bare.harness = chat.harness;
    bare.directory = chat.directory;
    bare.session = chat.session;
    auto text = ZTRY(bare.serialize(stores));
    return with_chat_input_store(stores, [&](sqlite::Database& db) -> Result<void> {
        // Insert and trim commit together, so a failed trim also takes back the new row.
        return sqlite::in_transaction(db, sqlite::Begin::Deferred, [&]() -> Result<void> {
            auto insert = ZTRY(db.prepare(
                "INSERT OR REPLACE INTO sent_messages(label, chat, sent_at) VALUES (?1, ?2, ?3)"));
            insert.bind(1, label).bind(2, text).bind(3, unix_now());
            ZTRY(insert.run());
            // Everything older than the newest ones kept, found through the rowid: a search
            // instead of a pass over the whole table at every sent message.
            auto trim = ZTRY(db.prepare(
                "DELETE FROM sent_messages WHERE rowid <= (SELECT rowid FROM sent_messages ORDER "
                "BY rowid DESC LIMIT 1 OFFSET ?1)"));
            // OFFSET 300 lands on the 301st newest row, and that one and all older go: with rowids
            // 1 to 301, only 1 is deleted. With 300 rows or fewer the subquery is NULL, the
            // comparison is not true and nothing is deleted.
            trim.bind(1, 300);
            return trim.run();
        });
    });
}

}  // namespace zephrin::agent
