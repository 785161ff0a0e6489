/*
 * Runs the chat input store against real SQLite files in a temporary folder and checks what it
 * creates, refuses, purges and remembers. The fixture points ZEPHRIN_STATE_DIR at that folder, so
 * calls made through `stores` and the second connections from raw() meet in the same file. The
 * usual course is one empty store call to create the tables, rows planted by plain SQL with a
 * chosen age, then an open or a purge and a count of what is left. Because the store follows the
 * state folder, switching the variable away and back is enough to make it open the file again.
 */
#include "agent/journal/chat_input_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <thread>
#include <tuple>

#include "agent/journal/draft_cache.h"
#include "agent/journal/drafts.h"
#include "base/testing/env.h"
#include "base/testing/wait.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

// The order of the members matters: `env` is built from `root`, so `root` must come first.
// Destruction runs backwards, so `stores` goes while the folder and the variable are still in
// place.
class ChatInputStoreTest : public ::testing::Test {
protected:
    TempDir root{"chat-store"};
    ScopedEnv env{"ZEPHRIN_STATE_DIR", (root / "state").string()};
    AgentStores stores;

    // A connection apart from the store's own, so a count made through it sees committed rows. The
    // path is fixed to the first state folder and does not follow a changed variable.
    sqlite::Database raw() { return *sqlite::Database::open(root / "state/chats.sqlite3"); }
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // line.
    void exec(const std::string& sql) { ASSERT_TRUE(raw().exec(sql).ok()) << sql; }
    // Reads the first column of the first row, so the query has to yield a row even when nothing
    // matches, as count(*) does.
    int64_t count(const std::string& sql) {
        auto db = raw();
        auto st = *db.prepare(sql);
        (void)*st.step();
        return st.column_int64(0);
    }
    // Forces the next store access to open the file again, as a new process would.
    void reopen() {
        // The override lasts until this function returns. The empty call inside it moves `stores`
        // to the other folder; once the variable is back, the next access finds the folder changed
        // again and opens the first file anew.
        ScopedEnv other("ZEPHRIN_STATE_DIR", (root / "elsewhere").string());
        ASSERT_TRUE(with_chat_input_store(stores, [](sqlite::Database&) -> Result<void> {
                        return {};
                    }).ok());
    }
    // The store's size cap in pages, as the store's own connection sees it (0 when it fails).
    int64_t max_page_count() {
        // SQLite keeps max_page_count per connection and not in the file, so asking through raw()
        // would give that connection's default and not the store's cap.
        int64_t pages = 0;
        EXPECT_TRUE(with_chat_input_store(stores, [&](sqlite::Database& db) -> Result<void> {
                        auto st = ZTRY(db.prepare("PRAGMA max_page_count"));
                        (void)ZTRY(st.step());
                        pages = st.column_int64(0);
                        return {};
                    }).ok());
        return pages;
    }
};

TEST_F(ChatInputStoreTest, FirstUseCreatesFolderAndTables) {
    ASSERT_TRUE(
        with_chat_input_store(stores, [](sqlite::Database&) -> Result<void> { return {}; }).ok());
    EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
                    "('chat_queues','chat_drafts','merged_drafts','sent_messages')"),
              4);
    const int64_t pages = max_page_count();
    // 256 MiB in pages of 4096 bytes, SQLite's default size: 268435456 / 4096 = 65536.
    EXPECT_EQ(pages, 268435456 / 4096);
}

TEST_F(ChatInputStoreTest, TheStoreAndItsJournalAreTheUsersAlone) {
    // The insert makes SQLite create the -wal and -shm files, which stay beside the database as
    // long as the store's connection is open.
    ASSERT_TRUE(with_chat_input_store(stores, [](sqlite::Database& db) -> Result<void> {
                    return db.exec("INSERT INTO merged_drafts VALUES('a',1)");
                }).ok());
    for (const char* name : {"chats.sqlite3", "chats.sqlite3-wal", "chats.sqlite3-shm"}) {
        struct stat st {};
        ASSERT_EQ(::lstat((root / "state" / name).c_str(), &st), 0) << name;
        // The mask drops the file type bits and leaves the permissions: read and write for the
        // owner, nothing for group and others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

TEST_F(ChatInputStoreTest, APlantedLinkOrFifoNeverBecomesTheStore) {
    std::filesystem::create_directories(root / "state");
    std::filesystem::create_directories(root / "outside");
    // The link's target does not exist. An open that followed the link would create it, so the
    // empty `outside` folder below shows that the link was not followed.
    std::filesystem::create_symlink(root / "outside" / "chats.sqlite3",
                                    root / "state" / "chats.sqlite3");
    auto linked =
        with_chat_input_store(stores, [](sqlite::Database&) -> Result<void> { return {}; });
    EXPECT_FALSE(linked.ok());
    EXPECT_TRUE(std::filesystem::is_empty(root / "outside"));
    std::filesystem::remove(root / "state" / "chats.sqlite3");
    ASSERT_EQ(::mkfifo((root / "state" / "chats.sqlite3").c_str(), 0600), 0);
    // Moves `stores` away from the folder whose open failed, so that the next call tries the path
    // afresh and meets the fifo. A plain open of a fifo can wait for a peer without end, so the
    // test also needs that call to return.
    reopen();
    auto fifo = with_chat_input_store(stores, [](sqlite::Database&) -> Result<void> { return {}; });
    ASSERT_FALSE(fifo.ok());
    EXPECT_NE(fifo.error().to_string().find("Database must be a regular file"), std::string::npos)
        << fifo.error().to_string();
}

TEST_F(ChatInputStoreTest, AStoreOfAnotherProgramIsLeftAsItIs) {
    std::filesystem::create_directories(root / "state");
    {
        // The inner scope closes this connection before the bytes are read, so `before` holds the
        // finished file.
        auto other = sqlite::Database::open(root / "state/chats.sqlite3");
        ASSERT_TRUE(other.ok());
        ASSERT_TRUE(
            other->exec("CREATE TABLE messages (body); INSERT INTO messages VALUES ('x')").ok());
    }
    auto read_all = [&] {
        std::ifstream in(root / "state/chats.sqlite3", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = read_all();
    auto opened =
        with_chat_input_store(stores, [](sqlite::Database&) -> Result<void> { return {}; });
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.error().to_string().find("original data has been retained"), std::string::npos)
        << opened.error().to_string();
    // Comparing all bytes also catches a changed header or journal mode, which a look at the
    // tables alone would miss. It comes before count(), which opens the file itself.
    EXPECT_EQ(read_all(), before);
    EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE name='chat_queues'"), 0);
}

// Bytes that are no database: the chat says what is wrong and that the file is kept.
TEST_F(ChatInputStoreTest, ANonDatabaseIsNamedUnreadableAndKept) {
    std::filesystem::create_directories(root / "state");
    // A SQLite file begins with the text "SQLite format 3"; this run of one repeated byte does
    // not, which leads to SQLite's own message "file is not a database" in the expected error.
    const std::string junk(4096, '\x7f');
    std::ofstream(root / "state/chats.sqlite3", std::ios::binary) << junk;
    auto opened =
        with_chat_input_store(stores, [](sqlite::Database&) -> Result<void> { return {}; });
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().to_string(),
              "Saved chat input is unreadable: file is not a database; original data has been "
              "retained");
    std::ifstream in(root / "state/chats.sqlite3", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), junk);
}

TEST_F(ChatInputStoreTest, PurgeAtOpen) {
    ASSERT_TRUE(
        with_chat_input_store(stores, [](sqlite::Database&) -> Result<void> { return {}; }).ok());
    // 2592000 seconds are 30 days and 86400 are one day. The rows lie 60 seconds to either side of
    // a limit, so a slow run does not push `edge` over it. Drafts `a` and `b` have the same age
    // and differ in the `empty` column: `a` (1) falls under the one-day limit and goes, `b` (0)
    // has 30 days and stays.
    int64_t now = unix_now();
    auto at = [&](int64_t age) { return std::to_string(now - age); };
    exec("INSERT INTO chat_queues VALUES('old',NULL,'{}'," + at(2592000 + 60) + ")");
    exec("INSERT INTO chat_queues VALUES('edge',NULL,'{}'," + at(2592000 - 60) + ")");
    exec("INSERT INTO chat_drafts VALUES('Codex','/d','a','{}',1," + at(86400 + 60) + ")");
    exec("INSERT INTO chat_drafts VALUES('Codex','/d','b','{}',0," + at(86400 + 60) + ")");
    // The tables had to exist before rows could be planted, so the store was opened once already;
    // the purge under test is the one of this second open.
    reopen();
    ASSERT_TRUE(
        with_chat_input_store(stores, [](sqlite::Database&) -> Result<void> { return {}; }).ok());
    EXPECT_EQ(count("SELECT count(*) FROM chat_queues"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM chat_queues WHERE id='edge'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM chat_drafts"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM chat_drafts WHERE session='b'"), 1);
}

TEST_F(ChatInputStoreTest, PeriodicPurgeSparesReferencedInput) {
    ASSERT_TRUE(
        with_chat_input_store(stores, [](sqlite::Database&) -> Result<void> { return {}; }).ok());
    // 40 days is past the 30-day limit. The rows are planted after the store was opened, so the
    // purge at open cannot have taken them and the counts show the work of the periodic purge
    // alone.
    std::string old = std::to_string(unix_now() - 40 * 86400);
    exec("INSERT INTO chat_queues VALUES('kept',NULL,'{}'," + old + ")");
    exec("INSERT INTO chat_queues VALUES('gone',NULL,'{}'," + old + ")");
    // A draft row is matched by the recovery id inside its stored JSON and not by its session:
    // `s1` names `kept` and survives, `s2` names `gone` and is deleted.
    exec("INSERT INTO chat_drafts VALUES('Codex','/d','s1','{\"recovery\":{\"id\":\"kept\"}}',0," +
         old + ")");
    exec("INSERT INTO chat_drafts VALUES('Codex','/d','s2','{\"recovery\":{\"id\":\"gone\"}}',0," +
         old + ")");
    exec("INSERT INTO chat_drafts VALUES('Codex','/d','s3','{}',0," + old + ")");
    exec("INSERT INTO merged_drafts VALUES('late',3)");
    ASSERT_TRUE(purge_stale_chat_input(stores, {"kept"}).ok());
    EXPECT_EQ(count("SELECT count(*) FROM chat_queues"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM chat_queues WHERE id='kept'"), 1);
    // A state without a recovery id is not matched by NOT IN while references exist.
    EXPECT_EQ(count("SELECT count(*) FROM chat_drafts"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM chat_drafts WHERE session='s2'"), 0);
    // Added after the store was opened: spared until a later open.
    EXPECT_EQ(count("SELECT count(*) FROM merged_drafts"), 1);
    // The purge on the next line is the first access after this and so opens the store again. The
    // `late` row is now present at the open with revision 3 and unchanged since, and nothing
    // refers to it, so it goes.
    reopen();
    ASSERT_TRUE(purge_stale_chat_input(stores, {"kept"}).ok());
    EXPECT_EQ(count("SELECT count(*) FROM merged_drafts"), 0);
}

// A row exactly at its age limit is kept, at open and by the periodic purge: only an older one
// goes. The purge reads the clock itself, so a round counts only when the rows were written and
// purged within one second.
TEST_F(ChatInputStoreTest, ARowExactlyAtItsAgeLimitIsKept) {
    ASSERT_TRUE(
        with_chat_input_store(stores, [](sqlite::Database&) -> Result<void> { return {}; }).ok());
    for (int round = 0; round < 50; ++round) {
        // Clears what an earlier round left, since the same keys are inserted again.
        exec("DELETE FROM chat_queues; DELETE FROM chat_drafts;");
        const int64_t now = unix_now();
        // With `now` at 10000000 the month rows are stamped 7408000, an age of exactly 2592000. A
        // purge that compared with "at or past the limit" would delete them, one that compares
        // with "past the limit" keeps them.
        const std::string month = std::to_string(now - 2592000), day = std::to_string(now - 86400);
        exec("INSERT INTO chat_queues VALUES('q',NULL,'{}'," + month + ")");
        exec("INSERT INTO chat_drafts VALUES('Codex','/d','full','{}',0," + month + ")");
        exec("INSERT INTO chat_drafts VALUES('Codex','/d','empty','{}',1," + day + ")");
        // Sends the same rows through both purges: the one at open in the next call, then the
        // periodic one.
        reopen();
        ASSERT_TRUE(with_chat_input_store(stores, [](sqlite::Database&) -> Result<void> {
                        return {};
                    }).ok());
        ASSERT_TRUE(purge_stale_chat_input(stores, {}).ok());
        // If the clock has moved on, the rows were perhaps a second too old when purged and their
        // loss would prove nothing, so the round is repeated with fresh ones.
        if (unix_now() != now)
            continue;
        EXPECT_EQ(count("SELECT count(*) FROM chat_queues"), 1);
        EXPECT_EQ(count("SELECT count(*) FROM chat_drafts"), 2);
        return;
    }
    FAIL() << "no round ran within one second";
}

// Another program (or a second instance) writing to the store makes a write wait for it, not fail.
TEST_F(ChatInputStoreTest, AWriteWaitsForAnotherWriterToFinish) {
    // Opens the store before the lock is taken, so that the thread below waits in its write and
    // not while creating the schema.
    ASSERT_TRUE(
        with_chat_input_store(stores, [](sqlite::Database&) -> Result<void> { return {}; }).ok());
    auto other = raw();
    // IMMEDIATE takes SQLite's write lock at once, without a row being written, and holds it until
    // the COMMIT below.
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE").ok());
    std::atomic<long> writer{0};
    auto writing = std::async(std::launch::async, [&] {
        // Published before the write starts; 0 means that the thread is not running yet and cannot
        // be judged asleep.
        writer = zephrin::testing::this_thread_id();
        return record_sent_message(stores, "while busy", ChatState::create("/p"));
    });
    // The other writer finishes only once the write is seen waiting for it (or has given up),
    // so the wait is always what is tested.
    ASSERT_TRUE(zephrin::testing::wait_until([&] {
        // A wait of zero seconds just asks whether the result is there. This ends the wait when
        // the write has failed early, which the check of `written` then reports.
        return writing.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
               (writer != 0 && zephrin::testing::thread_asleep(writer));
    }));
    EXPECT_TRUE(other.exec("COMMIT").ok());
    auto written = writing.get();
    EXPECT_TRUE(written.ok()) << (written.ok() ? "" : written.error().to_string());
}

// Every chat the session still holds keeps its input, however many there are.
TEST_F(ChatInputStoreTest, ThePeriodicPurgeSparesEveryReferencedChat) {
    ASSERT_TRUE(
        with_chat_input_store(stores, [](sqlite::Database&) -> Result<void> { return {}; }).ok());
    const std::string old = std::to_string(unix_now() - 40 * 86400);
    // Three referenced ids and one other of the same age: a purge that honoured just the first or
    // last id of the set would leave fewer than three rows.
    for (const char* id : {"one", "two", "three", "unreferenced"})
        exec(std::string("INSERT INTO chat_queues VALUES('") + id + "',NULL,'{}'," + old + ")");
    ASSERT_TRUE(purge_stale_chat_input(stores, {"one", "two", "three"}).ok());
    EXPECT_EQ(count("SELECT count(*) FROM chat_queues WHERE id IN ('one','two','three')"), 3);
    EXPECT_EQ(count("SELECT count(*) FROM chat_queues"), 3);
}

// The store's size cap is 256 MiB whatever page size the file was made with.
TEST_F(ChatInputStoreTest, TheSizeCapFollowsTheFilesPageSize) {
    std::filesystem::create_directories(root / "state");
    ASSERT_TRUE(raw()
                    .exec("PRAGMA page_size=1024; CREATE TABLE merged_drafts (id TEXT PRIMARY "
                          "KEY, revision INTEGER NOT NULL);")
                    .ok());
    const int64_t pages = max_page_count();
    // The same 256 MiB in pages of 1024 bytes: 268435456 / 1024 = 262144, four times the count at
    // 4096.
    EXPECT_EQ(pages, 262144);
}

// The drafts writer skips a state it wrote last; a row the purge removed is no longer written, so
// the purge makes the writer forget it and the draft's next save stores it again.
TEST_F(ChatInputStoreTest, ADraftThePurgeRemovedIsStoredAgainAtItsNextSave) {
    auto chat = ChatState::create("/p");
    chat.session = "s";
    ASSERT_TRUE(save_draft(stores, chat).ok());
    // The chat has no draft text, so its row counts as empty and two days are enough to pass the
    // one-day limit.
    const std::string old = std::to_string(unix_now() - 2 * 86400);
    exec("UPDATE chat_drafts SET updated_at=" + old);
    ASSERT_TRUE(purge_stale_chat_input(stores, {}).ok());
    ASSERT_EQ(count("SELECT count(*) FROM chat_drafts"), 0);
    // The chat is unchanged, so its text equals the one save_draft put into the cache the first
    // time. Had the purge not dropped that entry, this call would return without touching the
    // database.
    ASSERT_TRUE(save_draft(stores, chat).ok());
    EXPECT_EQ(count("SELECT count(*) FROM chat_drafts WHERE session='s'"), 1);
}

// A draft row is keyed by the harness's name, the folder and the session, or the recovery id while
// there is no session: chats that differ in any of these keep drafts of their own.
TEST_F(ChatInputStoreTest, ChatsOfAnotherHarnessFolderOrSessionKeepTheirOwnDrafts) {
    auto chat = [](Harness harness, const char* folder, std::optional<std::string> session) {
        auto c = ChatState::create(folder);
        c.harness = harness;
        c.session = std::move(session);
        return c;
    };
    // The second and third chats differ from the first in one part of the key, the folder or the
    // harness; the last has no session. Rows that shared a key would replace one another and leave
    // fewer than four.
    const ChatState chats[] = {
        chat(Harness::Codex, "/a", "s"),
        chat(Harness::Codex, "/b", "s"),
        chat(Harness::Claude, "/a", "s"),
        chat(Harness::Codex, "/a", std::nullopt),
    };
    for (const ChatState& c : chats)
        ASSERT_TRUE(save_draft(stores, c).ok());
    // The harness is stored under its full name, "Claude Code" for Harness::Claude, and the chat
    // without a session is stored under "draft:" and its recovery id. A set is used because the
    // query promises no order.
    const std::set<std::tuple<std::string, std::string, std::string>> expected = {
        {"Codex", "/a", "s"},
        {"Codex", "/b", "s"},
        {"Claude Code", "/a", "s"},
        {"Codex", "/a", "draft:" + chats[3].recovery->id},
    };
    std::set<std::tuple<std::string, std::string, std::string>> rows;
    auto db = raw();
    auto st = *db.prepare("SELECT harness, directory, session FROM chat_drafts");
    while (*st.step())
        rows.insert({st.column_text(0), st.column_text(1), st.column_text(2)});
    EXPECT_EQ(rows, expected);
}

TEST_F(ChatInputStoreTest, SentMessagesKeepNewest300) {
    auto chat = ChatState::create("/p");
    chat.session = "s";
    chat.title = "not kept";
    // m0 to m300 are 301 messages, one over the cap, so m0 drops out. Recording m5 once more puts
    // it in front of m300 and the count stays at 300.
    for (int i = 0; i < 301; ++i)
        ASSERT_TRUE(record_sent_message(stores, "m" + std::to_string(i), chat).ok());
    ASSERT_TRUE(record_sent_message(stores, "m5", chat).ok());
    auto sent = load_sent_messages(stores);
    ASSERT_TRUE(sent.ok()) << sent.error().to_string();
    ASSERT_EQ(sent->size(), 300u);
    EXPECT_EQ(sent->front().label, "m5");
    EXPECT_EQ(sent->front().chat.session, "s");
    // Title and recovery identity were set on the chat that was sent, and neither may come back
    // with the sent message.
    EXPECT_FALSE(sent->front().chat.title);
    EXPECT_FALSE(sent->front().chat.recovery);
    EXPECT_EQ((*sent)[1].label, "m300");
    // The chat text is cut-off JSON. This one row makes the whole load fail although good rows
    // stand beside it.
    exec("INSERT INTO sent_messages VALUES('bad','{',0)");
    EXPECT_FALSE(load_sent_messages(stores).ok());
}

// A sent message remembers the conversation it went to: its harness, folder and session.
TEST_F(ChatInputStoreTest, ASentMessageKeepsItsConversation) {
    auto chat = ChatState::create("/q");
    chat.harness = Harness::Claude;
    chat.session = "t";
    ASSERT_TRUE(record_sent_message(stores, "hello", chat).ok());
    // Reads the row back through the loader, so the stored form is checked in both directions.
    auto sent = load_sent_messages(stores);
    ASSERT_TRUE(sent.ok()) << sent.error().to_string();
    ASSERT_EQ(sent->size(), 1u);
    EXPECT_EQ(sent->front().chat.harness, Harness::Claude);
    EXPECT_EQ(sent->front().chat.directory, "/q");
    EXPECT_EQ(sent->front().chat.session, "t");
}

TEST_F(ChatInputStoreTest, FollowsStateFolderChanges) {
    ASSERT_TRUE(record_sent_message(stores, "a", ChatState::create("/p")).ok());
    // The second folder does not exist yet. The next access through the same `stores` creates it
    // with an empty store, while message `a` stays in the first one.
    ScopedEnv other("ZEPHRIN_STATE_DIR", (root / "second").string());
    EXPECT_TRUE(load_sent_messages(stores)->empty());
    EXPECT_TRUE(std::filesystem::exists(root / "second/chats.sqlite3"));
}

TEST_F(ChatInputStoreTest, NoHomeNoStore) {
    // With neither a state folder nor a home to derive one from there is no path to open, and the
    // error reaches the caller without added context.
    ScopedEnv state("ZEPHRIN_STATE_DIR", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    auto r = load_sent_messages(stores);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), "Home directory is unavailable");
}

}  // namespace
}  // namespace zephrin::agent
