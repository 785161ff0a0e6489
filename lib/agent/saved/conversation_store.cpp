#include "agent/saved/conversation_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <tuple>

#include "agent/adapter_install.h"
#include "agent/child_process.h"
#include "agent/records/strict_json.h"
#include "agent/saved/image_sweep.h"
#include "agent/saved/snapshot_text.h"
#include "agent/saved/wal_sync.h"
#include "agent/state_dir.h"
#include "agent/store_connection.h"
#include "base/bounded_json.h"
#include "base/database_file.h"
#include "base/lowercase.h"

namespace zephrin::agent {
namespace {

constexpr const char* kSelect =
    "SELECT state FROM chat_transcripts WHERE harness=?1 AND directory=?2 AND session=?3";
constexpr const char* kUpsert =
    "INSERT INTO chat_transcripts(harness,directory,session,state) VALUES(?1,?2,?3,?4) "
    "ON CONFLICT(harness,directory,session) DO UPDATE SET state=excluded.state";

constexpr const char* kSelectRowid =
    "SELECT rowid FROM chat_transcripts WHERE harness=?1 AND directory=?2 AND session=?3";

// A conversation is saved every 500 ms while a reply streams, and rewriting its whole row each
// time wrote the transcript to the log again and again (80 MB for a 400 KB reply). So the state
// column is given room to grow: after the snapshot's JSON text it holds spaces, which every
// reader of the text skips as JSON whitespace. While the new text fits, a save writes only the
// bytes from its first difference with the stored text on (and spaces over what is left of a
// longer old text), through SQLite's incremental I/O, which touches only the pages it writes.
// A text that outgrows its room is written whole with new room.
//
//   state = <compact JSON of the snapshot> <spaces up to the column's length>
struct StoredState {
    int64_t rowid = 0;
    // The column's length in bytes.
    size_t capacity = 0;
    // The snapshot's text, without the spaces after it.
    std::string text;
};

// Room for a text of `size` bytes: a quarter more, so a growing conversation is written whole
// only a few times over its life.
size_t room_for(size_t size) {
    return size + size / 4 + 4096;
}

Result<void> write_spaces(sqlite3_blob* blob, size_t from, size_t until) {
    static const std::string spaces(16384, ' ');
    while (from < until) {
        const size_t n = std::min(spaces.size(), until - from);
        if (int rc = sqlite3_blob_write(blob, spaces.data(), static_cast<int>(n),
                                        static_cast<int>(from));
            rc != SQLITE_OK)
            return Error(sqlite3_errstr(rc));
        from += n;
    }
    return {};
}

// Writes `text` over the stored column `before` in place when it fits and the row is where it
// was; otherwise writes it whole, with room, through `write_whole` (which returns the row's id).
// `in_place` is set when it wrote in place.
Result<StoredState> write_state(
    sqlite::Database& db, std::optional<StoredState> before, std::string text, bool& in_place,
    const std::function<Result<int64_t>(const std::string&)>& write_whole) {
    if (before && text.size() <= before->capacity) {
        sqlite3_blob* blob = nullptr;
        if (sqlite3_blob_open(db.handle(), "main", "chat_transcripts", "state", before->rowid, 1,
                              &blob) == SQLITE_OK &&
            static_cast<size_t>(sqlite3_blob_bytes(blob)) == before->capacity) {
            const auto diff = static_cast<size_t>(
                std::mismatch(text.begin(), text.end(), before->text.begin(), before->text.end())
                    .first -
                text.begin());
            Result<void> written;
            if (int rc = sqlite3_blob_write(blob, text.data() + diff,
                                            static_cast<int>(text.size() - diff),
                                            static_cast<int>(diff));
                rc != SQLITE_OK)
                written = Error(sqlite3_errstr(rc));
            if (written.ok())
                written = write_spaces(blob, text.size(), before->text.size());
            sqlite3_blob_close(blob);
            ZTRY(written);
            in_place = true;
            before->text = std::move(text);
            return std::move(*before);
        }
        // A failed open leaves no handle, and closing none does nothing.
        sqlite3_blob_close(blob);
    }
    StoredState stored;
    stored.capacity = room_for(text.size());
    std::string padded;
    padded.reserve(stored.capacity);
    padded += text;
    padded.resize(stored.capacity, ' ');
    stored.rowid = ZTRY(write_whole(padded));
    stored.text = std::move(text);
    return stored;
}

Result<sqlite::Database> open_conversation_file(const std::filesystem::path& state_dir) {
    std::error_code ec;
    if (!std::filesystem::exists(state_dir, ec)) {
        std::filesystem::create_directories(state_dir, ec);
        if (ec)
            return Error("Cannot create " + state_dir.string() + ": " + ec.message());
        ::chmod(state_dir.c_str(), 0700);
    }
    auto canonical = std::filesystem::canonical(state_dir, ec);
    if (ec)
        return Error("Cannot resolve " + state_dir.string() + ": " + ec.message());
    auto path = canonical / "conversations.sqlite3";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EISDIR)
        return Error("Conversation storage must be a regular file");
    if (fd < 0)
        return os_error("Cannot open " + path.string(), errno);
    struct stat st {};
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    auto db = [&]() -> Result<sqlite::Database> {
        if (!regular)
            return Error("Conversation storage must be a regular file");
        auto db = ZTRY(
            sqlite::Database::open(path, sqlite::OpenMode::ReadWrite,
                                   sqlite::OpenOptions{.single_thread = true, .no_follow = true}));
        db.set_busy_timeout(5000);
        auto migrate = [&]() -> Result<void> {
            auto version = ZTRY(db.prepare("PRAGMA user_version", sqlite::Reuse::Once));
            int64_t v = ZTRY(version.step()) ? version.column_int64(0) : 0;
            if (v > 1)
                return Error(
                    "This conversation store uses a newer format; update Zephrin before opening "
                    "it");
            ZTRY(db.exec(
                "CREATE TABLE IF NOT EXISTS chat_transcripts(harness TEXT NOT NULL,directory TEXT "
                "NOT NULL,"
                "session TEXT NOT NULL,state TEXT NOT NULL,PRIMARY KEY(harness,directory,session));"
                "CREATE TABLE IF NOT EXISTS chat_attachments(file TEXT PRIMARY KEY, bytes BLOB NOT "
                "NULL);"
                "PRAGMA user_version=1;"));
            (void)ZTRY(
                db.prepare("SELECT harness,directory,session,state FROM chat_transcripts LIMIT 0",
                           sqlite::Reuse::Once));
            (void)ZTRY(db.prepare(kUpsert));
            return {};
        };
        ZTRY(sqlite::in_transaction(db, sqlite::Begin::Immediate, migrate));
        // Every commit syncs the log before it returns: a saved conversation survives a crash of
        // the whole machine, not only a kill of the application.
        ZTRY(db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"));
        // The store's WalSync checkpoints a grown log off the turn's path.
        ZTRY(db.exec("PRAGMA wal_autocheckpoint=" +
                     std::to_string(WalSync::kWriterCheckpointPages)));
        return db;
    }();
    ::close(fd);
    return db;
}

// A file that is not a readable store is never rebuilt over, and its error says so.
Result<sqlite::Database> open_conversation_store(const std::filesystem::path& state_dir) {
    auto db = open_conversation_file(state_dir);
    if (!db)
        return unreadable_store_error(std::move(db).error(), kConversationsUnreadable);
    return db;
}

Result<void> write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return os_error("Cannot write an image", errno);
        done += static_cast<size_t>(n);
    }
    return {};
}

// Puts stored attachment bytes back into the image folder without replacing any file.
Result<void> restore_image_file(const std::string& name, std::string_view bytes) {
    auto folder = ZTRY(image_folder());
    auto target = folder / name;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0)
        return {};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return Error("Cannot create " + folder.string() + ": " + ec.message());
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 65536 && fd < 0; ++attempt) {
        temp = folder / (".tmp" + random_suffix());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return os_error("Cannot create " + temp.string(), errno);
    }
    if (fd < 0)
        return Error("too many temporary files exist");
    auto written = write_all(fd, bytes);
    if (written.ok()) {
        while (::fsync(fd) != 0) {
            if (errno != EINTR) {
                written = os_error("Cannot sync " + temp.string(), errno);
                break;
            }
        }
    }
    ::close(fd);
    if (written.ok() && ::link(temp.c_str(), target.c_str()) != 0 && errno != EEXIST)
        written = os_error("Cannot link " + target.string(), errno);
    ::unlink(temp.c_str());
    return written;
}

Result<Snapshot> read_snapshot(AgentStores& stores, sqlite::Database& db, const std::string& text) {
    Json value;
    try {
        value = parse_saved_json<Json>(text);
    } catch (const std::exception& ex) {
        return Error(ex.what()).context("Unreadable saved conversation");
    }
    auto version = value.is_object() ? value.find("version") : value.end();
    if (!value.is_object() || version == value.end() || !version->is_number_integer() ||
        version->get<int64_t>() != 1)
        return Error(
            "This conversation snapshot uses an unsupported format; update Zephrin to open it");
    auto items = value.find("items");
    std::string items_text =
        items == value.end() ? "null" : items->dump(-1, ' ', false, Json::error_handler_t::replace);
    auto lookup = ZTRY(db.prepare("SELECT bytes FROM chat_attachments WHERE file=?1"));
    for (const auto& name : find_attachment_names(items_text)) {
        lookup.reset();
        lookup.bind(1, name);
        if (!ZTRY(lookup.step()))
            continue;
        std::string bytes = lookup.column_blob(0);
        if (content_name(bytes) != name)
            return Error("Saved attachment checksum mismatch");
        ZTRY(restore_image_file(name, bytes));
    }
    if (items != value.end() && items->is_array()) {
        static const Json::json_pointer images_ptr("/User/images");
        for (const auto& item : *items) {
            if (!item.contains(images_ptr))
                continue;
            const Json& images = item.at(images_ptr);
            if (!images.is_array())
                continue;
            for (const auto& image : images) {
                auto opened = ImageAttachment::deserialize(stores, RecordView(image));
                if (!opened.ok())
                    return opened.error().context(
                        "A saved conversation attachment is unavailable; its reference has been "
                        "retained");
            }
        }
    }
    return snapshot_from_value(stores, value);
}

Result<void> store_attachment(sqlite::Database& db, const ImageAttachment& image) {
    auto st = ZTRY(db.prepare("INSERT OR IGNORE INTO chat_attachments(file,bytes) VALUES(?1,?2)"));
    st.bind(1, content_name(image.data())).bind_blob(2, image.data());
    ZTRY(st.run());
    if (image.edit && image.edit->source)
        ZTRY(store_attachment(db, *image.edit->source));
    return {};
}

void add_missing(std::vector<Message>& messages, const std::vector<Message>& live,
                 const std::set<std::string>& ids) {
    std::set<std::string> have;
    for (const auto& m : messages)
        have.insert(m.id);
    for (const auto& m : live) {
        if (ids.count(m.id) && !have.count(m.id)) {
            messages.push_back(m);
            have.insert(m.id);
        }
    }
}

}  // namespace

std::set<std::string> find_attachment_names(std::string_view text) {
    std::set<std::string> found, out;
    scan_image_names(text, found);
    for (const std::string& name : found)
        out.insert(ascii_lowercase(name));
    return out;
}

namespace {

// What of a conversation's row a save carries over from the stored one (the generation rule),
// as this process last wrote it.
struct WrittenRow {
    // The store's data version when it was written: another connection's commit changes it.
    int64_t data_version = 0;
    std::optional<RunStatus> run;
    std::vector<OwnedWork> work;
    std::vector<OwnedWork> unconfirmed_work;
    std::vector<RunStatus> unresolved_runs;
    Json extra;
};

struct ConversationConnection : StoreConnection {
    ConversationConnection()
        : StoreConnection(
              [](const std::filesystem::path& dir) { return open_conversation_store(dir); }) {}
    // Used under the connection's lock. A conversation is saved several times a turn, and
    // reading its whole stored row back each time costs more than writing it: while nobody else
    // wrote to the store, the row is the one this process wrote, so its parts are taken from
    // here.
    std::map<std::tuple<std::string, std::string, std::string>, WrittenRow> written;
    // The texts of the conversations saved last, each written anew only where it changed. Kept
    // for a few conversations: the ones a user talks to at a time.
    struct RecentText {
        uint64_t used = 0;
        SnapshotText text;
        // The row's column as the last save of this process left it; none until one did.
        std::optional<StoredState> stored;
    };
    static constexpr size_t kRecentTexts = 8;
    std::map<std::tuple<std::string, std::string, std::string>, RecentText> texts;
    uint64_t saves = 0;
    RecentText& recent_of(const std::tuple<std::string, std::string, std::string>& key) {
        RecentText& recent = texts[key];
        recent.used = ++saves;
        if (texts.size() > kRecentTexts) {
            auto oldest = std::min_element(
                texts.begin(), texts.end(),
                [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
            texts.erase(oldest);
        }
        return recent;
    }
    // Set by a save that wrote its row in place: SQLite counts no change for that, and the log
    // must still be synced.
    bool wrote_in_place = false;
    // Set by a save that records the end of a reply: the log its saves grew is folded back once
    // it is synced, instead of staying at its largest size while the chat rests.
    bool reply_ended = false;
    // Declared after the connection's base, so it is destroyed first and syncs what the
    // connection committed while the connection is still open.
    WalSync sync;
};

// Who writes through the connection: the snapshot save keeps its record of the rows it wrote;
// any other writer may change a row behind it, so the record goes.
enum class Writer : uint8_t { SnapshotSave, Other };

Result<void> with_connection(AgentStores& stores, Writer writer,
                             const std::function<Result<void>(sqlite::Database&)>& work) {
    ConversationConnection& connection = stores.get<ConversationConnection>();
    return connection.with([&](sqlite::Database& db) -> Result<void> {
        int64_t before = sqlite3_total_changes64(db.handle());
        connection.wrote_in_place = false;
        connection.reply_ended = false;
        Result<void> done = work(db);
        if (sqlite3_total_changes64(db.handle()) == before && !connection.wrote_in_place)
            return done;
        if (writer == Writer::Other)
            connection.written.clear();
        // Anything written is synced behind the caller.
        if (sqlite3_get_autocommit(db.handle())) {
            if (const char* file = sqlite3_db_filename(db.handle(), "main"); file && *file) {
                connection.sync.committed(file);
                if (done.ok() && connection.reply_ended)
                    connection.sync.fold_back();
            }
        }
        return done;
    });
}

}  // namespace

Result<void> with_conversation_store(AgentStores& stores,
                                     const std::function<Result<void>(sqlite::Database&)>& work) {
    return with_connection(stores, Writer::Other, work);
}

void wait_conversations_durable(AgentStores& stores) {
    stores.get<ConversationConnection>().sync.wait_durable();
}

void wait_conversations_settled(AgentStores& stores) {
    stores.get<ConversationConnection>().sync.wait_settled();
}

void fold_conversation_log(AgentStores& stores) {
    WalSync& sync = stores.get<ConversationConnection>().sync;
    sync.fold_back();
    sync.wait_settled();
}

uint64_t conversation_log_syncs(AgentStores& stores) {
    return stores.get<ConversationConnection>().sync.syncs();
}

uint64_t conversation_log_checkpoints(AgentStores& stores) {
    return stores.get<ConversationConnection>().sync.checkpoints();
}

namespace {

// The identity a reopened chat saves: the one it was reopened from, with what the connection
// added since.
Identity merged_identity(const Identity& base, const Identity& live,
                         const std::vector<JournalItem>& items) {
    Identity merged = base;
    std::set<std::string> item_ids;
    for (const auto& item : items)
        item_ids.insert(journal_item_id(item));
    add_missing(merged.messages, live.messages, item_ids);
    for (const auto& [key, blocks] : live.prompts)
        merged.prompts.emplace(key, blocks);
    for (const auto& [key, target] : live.aliases) {
        if (item_ids.count(target))
            merged.aliases.emplace(key, target);
    }
    merged.controls.insert(live.controls.begin(), live.controls.end());
    return merged;
}

// The members of a snapshot after its entries and identity, as a source gives them.
Snapshot run_and_work_of(const TranscriptSource& source) {
    Snapshot s;
    s.run = source.run;
    s.work = source.work;
    std::stable_sort(s.work.begin(), s.work.end(),
                     [](const OwnedWork& a, const OwnedWork& b) { return a.id < b.id; });
    return s;
}

// Stores a snapshot given as its entries, its identity and the rest (whose own entries and
// identity are left empty), applying the generation rule against the stored one.
Result<void> store_parts(AgentStores& stores, const ChatState& chat,
                         const std::vector<JournalItem>& items, const Identity& identity,
                         Snapshot snapshot) {
    if (!chat.session)
        return {};
    std::string harness(harness_display_name(chat.harness));
    std::string directory = utf8_lossy(chat.directory.native());
    ConversationConnection& connection = stores.get<ConversationConnection>();
    auto key = std::make_tuple(harness, directory, *chat.session);
    return with_connection(stores, Writer::SnapshotSave, [&](sqlite::Database& db) -> Result<void> {
        // Immediate: a transaction that reads first and writes later cannot wait for the write
        // lock (SQLite fails the write at once rather than risk a deadlock), so a checkpoint
        // folding the log at that moment would fail the save.
        auto tx = ZTRY(sqlite::Transaction::begin_immediate(db));
        const int64_t version = ZTRY(db.data_version());
        std::optional<RunStatus> stored_run;
        auto work = [&]() -> Result<bool> {
            std::optional<WrittenRow> stored;
            bool from_cache = false;
            if (auto it = connection.written.find(key);
                it != connection.written.end() && it->second.data_version == version) {
                stored = it->second;
                from_cache = true;
            } else {
                connection.written.erase(key);
                auto select = ZTRY(db.prepare(kSelect));
                select.bind(1, harness).bind(2, directory).bind(3, *chat.session);
                if (ZTRY(select.step())) {
                    auto read = ZTRY(read_snapshot(stores, db, select.column_text(0)));
                    stored = WrittenRow{version,
                                        std::move(read.run),
                                        std::move(read.work),
                                        std::move(read.unconfirmed_work),
                                        std::move(read.unresolved_runs),
                                        std::move(read.extra)};
                }
            }
            if (stored) {
                stored_run = stored->run;
                uint64_t generation = snapshot.run ? snapshot.run->generation : 0;
                if (stored->run && stored->run->generation > generation)
                    return false;
                snapshot.unconfirmed_work = std::move(stored->unconfirmed_work);
                snapshot.unresolved_runs = std::move(stored->unresolved_runs);
                snapshot.extra = std::move(stored->extra);
                if (stored->run && stored->run->generation < generation) {
                    for (auto& w : stored->work)
                        snapshot.unconfirmed_work.push_back(std::move(w));
                    if (stored->run->unresolved())
                        snapshot.unresolved_runs.push_back(*stored->run);
                }
            }
            for (const auto& item : items) {
                if (auto* user = std::get_if<journal_item::User>(&item)) {
                    for (const auto& image : user->images)
                        ZTRY(store_attachment(db, image));
                }
            }
            auto& recent = connection.recent_of(key);
            auto text = ZTRY(recent.text.serialize(stores, items, identity, snapshot));
            // The column as this process left it is only known while the row is still its own.
            std::optional<StoredState> before;
            if (from_cache)
                before = std::move(recent.stored);
            bool in_place = false;
            recent.stored = ZTRY(
                write_state(db, std::move(before), std::move(text), in_place,
                            [&](const std::string& padded) -> Result<int64_t> {
                                auto upsert = ZTRY(db.prepare(kUpsert));
                                upsert.bind(1, harness)
                                    .bind(2, directory)
                                    .bind(3, *chat.session)
                                    .bind(4, padded);
                                ZTRY(upsert.run());
                                auto rowid = ZTRY(db.prepare(kSelectRowid));
                                rowid.bind(1, harness).bind(2, directory).bind(3, *chat.session);
                                if (!ZTRY(rowid.step()))
                                    return Error("The saved conversation is gone");
                                return rowid.column_int64(0);
                            }));
            connection.wrote_in_place = connection.wrote_in_place || in_place;
            return true;
        };
        // A snapshot of an older generation than the stored one is not written.
        auto wrote = work();
        if (!wrote.ok()) {
            connection.written.erase(key);
            return wrote.error();
        }
        if (!*wrote)
            return {};
        if (auto committed = tx.commit(); !committed.ok()) {
            connection.written.erase(key);
            return committed;
        }
        // A reply ends where a run stored as under way is stored at rest.
        const auto at_rest = [](const std::optional<RunStatus>& run) {
            return !run || run->phase == RunPhase::Idle;
        };
        connection.reply_ended = !at_rest(stored_run) && at_rest(snapshot.run);
        connection.written[key] = WrittenRow{version,
                                             snapshot.run,
                                             snapshot.work,
                                             snapshot.unconfirmed_work,
                                             snapshot.unresolved_runs,
                                             snapshot.extra};
        return {};
    });
}

}  // namespace

Snapshot build_snapshot(const TranscriptSource& source) {
    Snapshot s = run_and_work_of(source);
    s.items = *source.items;
    s.identity = source.base ? merged_identity(*source.base, *source.live, s.items) : *source.live;
    return s;
}

Result<void> save_transcript(AgentStores& stores, const ChatState& chat,
                             const TranscriptSource& source) {
    if (!chat.session)
        return {};
    if (!source.base)
        return store_parts(stores, chat, *source.items, *source.live, run_and_work_of(source));
    const Identity merged = merged_identity(*source.base, *source.live, *source.items);
    return store_parts(stores, chat, *source.items, merged, run_and_work_of(source));
}

Result<void> store_snapshot(AgentStores& stores, const ChatState& chat, Snapshot snapshot) {
    std::vector<JournalItem> items = std::move(snapshot.items);
    Identity identity = std::move(snapshot.identity);
    return store_parts(stores, chat, items, identity, std::move(snapshot));
}

Result<std::optional<Snapshot>> load_transcript(AgentStores& stores, const ChatState& chat) {
    if (!chat.session)
        return std::optional<Snapshot>();
    std::optional<Snapshot> out;
    ZTRY(with_conversation_store(stores, [&](sqlite::Database& db) -> Result<void> {
        auto select = ZTRY(db.prepare(kSelect));
        select.bind(1, std::string(harness_display_name(chat.harness)))
            .bind(2, utf8_lossy(chat.directory.native()))
            .bind(3, *chat.session);
        if (!ZTRY(select.step()))
            return {};
        out = ZTRY(read_snapshot(stores, db, select.column_text(0)));
        return {};
    }));
    return out;
}

}  // namespace zephrin::agent
