#include "agent/saved/conversation_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "agent/records/strict_json.h"
#include "agent/saved/wal_sync.h"
#include "base/testing/env.h"
#include "base/testing/wait.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

Result<Snapshot> read_text(AgentStores& stores, const std::string& text) {
    return snapshot_from_value(stores, Json::parse(text));
}

class ConversationStoreTest : public ::testing::Test {
protected:
    TempDir root{"conversations"};
    ScopedEnv env{"ZEPHRIN_STATE_DIR", (root / "state").string()};
    AgentStores stores;
    ChatState chat = [] {
        auto c = ChatState::create("/project");
        c.session = "sess";
        return c;
    }();
    std::vector<JournalItem> items;
    Identity live;

    Result<void> save(uint64_t generation, RunPhase phase, std::optional<PromptOutcome> outcome,
                      std::vector<OwnedWork> work = {}) {
        return save_through(stores, generation, phase, outcome, std::move(work));
    }
    Result<void> save_through(AgentStores& connection, uint64_t generation, RunPhase phase,
                              std::optional<PromptOutcome> outcome,
                              std::vector<OwnedWork> work = {}) {
        TranscriptSource source;
        source.items = &items;
        source.live = &live;
        source.run = RunStatus{generation, 1, phase, DeliveryState::Accepted, outcome};
        source.work = std::move(work);
        return save_transcript(connection, chat, source);
    }
    std::string stored_state() {
        std::string text;
        EXPECT_TRUE(with_conversation_store(stores, [&](sqlite::Database& db) -> Result<void> {
                        auto st = ZTRY(db.prepare("SELECT state FROM chat_transcripts"));
                        if (ZTRY(st.step()))
                            text = st.column_text(0);
                        return {};
                    }).ok());
        return text;
    }
    void set_state(const std::string& text) {
        ASSERT_TRUE(with_conversation_store(stores, [&](sqlite::Database& db) -> Result<void> {
                        auto st = ZTRY(db.prepare("UPDATE chat_transcripts SET state=?1"));
                        st.bind(1, text);
                        return st.run();
                    }).ok());
    }
    static OwnedWork task(std::string id, uint64_t generation) {
        return OwnedWork{id, generation, std::nullopt,
                         Background{id, std::nullopt, "d", std::nullopt}};
    }
};

TEST(SnapshotFormat, VersionRuleAndDefaults) {
    AgentStores stores;
    auto s = read_text(
        stores,
        R"({"zeta":[1],"version":1,"items":[{"Tool":{"id":"t","name":"n","target":"","output":"",)"
        R"("done":true,"failed":false,"x":1}},{"Notice":{"id":"c","notice":"Compacted"}}],)"
        R"("identity":{"messages":[],"prompts":{"submitted-1":[{"type":"image","data":"omitted"}]},)"
        R"("aliases":{}},"work":[],"unconfirmed_work":[],"unresolved_runs":[]})");
    ASSERT_TRUE(s.ok()) << s.error().to_string();
    EXPECT_FALSE(s->run);
    EXPECT_EQ(
        *s->serialize(stores),
        R"({"version":1,"items":[{"Tool":{"id":"t","name":"n","target":"","title_only":false,"output":"",)"
        R"("done":true,"failed":false,"lines":null,"kind":null}},{"Notice":{"id":"c","notice":"Compacted"}}],)"
        R"("identity":{"messages":[],"prompts":{"submitted-1":[{"type":"image","data":"omitted"}]},"aliases":{}},)"
        R"("run":null,"work":[],"unconfirmed_work":[],"unresolved_runs":[],"zeta":[1]})");
    const char* bad[] = {
        R"({"version":1,"items":["User"],"identity":{"messages":[],"prompts":{},"aliases":{}},"work":[],"unconfirmed_work":[],"unresolved_runs":[]})",
        R"({"version":1,"items":[{"Notice":{"id":"c","notice":"Other"}}],"identity":{"messages":[],"prompts":{},"aliases":{}},"work":[],"unconfirmed_work":[],"unresolved_runs":[]})",
        R"({"version":1,"items":[{"User":{"id":"u","text":""}}],"identity":{"messages":[],"prompts":{},"aliases":{}},"work":[],"unconfirmed_work":[],"unresolved_runs":[]})",
        R"({"version":1,"items":[{"Tool":{"id":"t","name":"n","target":"","output":"","done":true,"failed":false,"lines":[1]}}],"identity":{"messages":[],"prompts":{},"aliases":{}},"work":[],"unconfirmed_work":[],"unresolved_runs":[]})",
        R"({"version":1,"items":[],"identity":{"messages":[],"prompts":{"a":1},"aliases":{}},"work":[],"unconfirmed_work":[],"unresolved_runs":[]})",
        R"({"version":1,"items":[],"identity":{"messages":[],"prompts":[],"aliases":{}},"work":[],"unconfirmed_work":[],"unresolved_runs":[]})",
        R"({"version":1,"items":[],"identity":{"messages":[],"prompts":{},"aliases":{},"controls":[1]},"work":[],"unconfirmed_work":[],"unresolved_runs":[]})",
        R"({"version":1,"items":[],"identity":{"messages":[],"prompts":{},"aliases":{}},"work":[{"id":"w","generation":1,"activity":"Task"}],"unconfirmed_work":[],"unresolved_runs":[]})",
        R"({"version":1,"items":[],"identity":{"messages":[],"prompts":{},"aliases":{}},"work":[],"unconfirmed_work":[]})",
    };
    for (const char* text : bad)
        EXPECT_FALSE(read_text(stores, text).ok()) << text;
}

// The notice of a reopened conversation names the first unsettled thing of its saved state:
// background work before the run, a stop before an interrupted run.
TEST(SnapshotFormat, TheReopenNoticeNamesTheFirstUnsettledThing) {
    const std::string work =
        "Background work from an earlier runtime is unconfirmed. Inspect its native session "
        "before restarting any commands.";
    const std::string stop =
        "The previous stop was not confirmed. Check native history before retrying.";
    const std::string run =
        "The previous run was interrupted. Check native history before retrying; input has not "
        "been replayed.";
    OwnedWork task{"t", 1, std::nullopt, Background{"t", std::nullopt, "watch", std::nullopt}};
    auto status = [](RunPhase phase, std::optional<PromptOutcome> outcome) {
        RunStatus r;
        r.phase = phase;
        r.outcome = outcome;
        return r;
    };
    struct Case {
        std::vector<OwnedWork> work, unconfirmed;
        std::optional<RunStatus> run;
        std::vector<RunStatus> unresolved;
        std::optional<std::string> notice;
    };
    const Case cases[] = {
        {{task}, {}, status(RunPhase::Stopping, std::nullopt), {}, work},
        {{}, {task}, std::nullopt, {}, work},
        {{},
         {},
         status(RunPhase::Stopping, std::nullopt),
         {status(RunPhase::Running, std::nullopt)},
         stop},
        {{}, {}, status(RunPhase::Dispatching, std::nullopt), {}, run},
        {{}, {}, status(RunPhase::Running, std::nullopt), {}, run},
        {{}, {}, status(RunPhase::Idle, PromptOutcome::Uncertain), {}, run},
        {{},
         {},
         status(RunPhase::Idle, PromptOutcome::Failed),
         {status(RunPhase::Running, std::nullopt)},
         run},
        {{}, {}, status(RunPhase::Idle, PromptOutcome::Completed), {}, std::nullopt},
        {{}, {}, std::nullopt, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        Snapshot s;
        s.work = c.work;
        s.unconfirmed_work = c.unconfirmed;
        s.run = c.run;
        s.unresolved_runs = c.unresolved;
        EXPECT_EQ(reopen_notice(s), c.notice) << &c - cases;
    }
}

TEST_F(ConversationStoreTest, NoSessionWritesNothing) {
    chat.session.reset();
    ASSERT_TRUE(save(1, RunPhase::Idle, PromptOutcome::Completed).ok());
    EXPECT_FALSE(*load_transcript(stores, chat));
    EXPECT_FALSE(std::filesystem::exists(root / "state/conversations.sqlite3"));
}

TEST_F(ConversationStoreTest, FirstSaveCreatesPrivateStore) {
    items.push_back(journal_item::Text{"a", "hi"});
    ASSERT_TRUE(save(1, RunPhase::Idle, PromptOutcome::Completed).ok());
    struct stat st {};
    ASSERT_EQ(::stat((root / "state").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((root / "state/conversations.sqlite3").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto loaded = load_transcript(stores, chat);
    ASSERT_TRUE(loaded.ok() && *loaded);
    EXPECT_EQ((*loaded)->items, items);
}

// A save is in the store's log when it returns, so a kill of the application right after it loses
// nothing, and the commit syncs the log before it returns, so neither does a crash of the machine;
// the store's own thread still folds the log back behind the caller.
TEST_F(ConversationStoreTest, ASaveSurvivesAKillAtOnceAndReachesTheDiskBehindTheCaller) {
    items.push_back(journal_item::Text{"a", "kept through the kill"});
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AgentStores own;
        TranscriptSource source;
        source.items = &items;
        source.live = &live;
        source.run =
            RunStatus{1, 1, RunPhase::Idle, DeliveryState::Accepted, PromptOutcome::Completed};
        if (!save_transcript(own, chat, source).ok())
            ::_exit(2);
        ::kill(::getpid(), SIGKILL);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    auto loaded = load_transcript(stores, chat);
    ASSERT_TRUE(loaded.ok() && *loaded);
    EXPECT_EQ((*loaded)->items, items);

    int64_t synchronous = -1;
    ASSERT_TRUE(with_conversation_store(stores, [&](sqlite::Database& db) -> Result<void> {
                    auto st = ZTRY(db.prepare("PRAGMA synchronous"));
                    if (ZTRY(st.step()))
                        synchronous = st.column_int64(0);
                    return {};
                }).ok());
    EXPECT_EQ(synchronous, 2) << "FULL: each commit syncs the log before it returns";
    uint64_t before = conversation_log_syncs(stores);
    ASSERT_TRUE(save(2, RunPhase::Idle, PromptOutcome::Completed).ok());
    wait_conversations_durable(stores);
    EXPECT_GT(conversation_log_syncs(stores), before);
}

// A log grown by saves is folded into the database by the store's thread, not inside a save: the
// writer's own checkpoint starts only at a much larger log.
TEST_F(ConversationStoreTest, AGrownLogIsCheckpointedBehindTheWriters) {
    std::string text(256 * 1024, 'x');
    for (int i = 0; static_cast<uint64_t>(i) * text.size() < 2 * WalSync::kCheckpointBytes; ++i) {
        text[0] = static_cast<char>('a' + i % 26);
        items.push_back(journal_item::Text{"t" + std::to_string(i), text});
        ASSERT_TRUE(save(1, RunPhase::Idle, PromptOutcome::Completed).ok());
    }
    int64_t writer_pages = -1;
    ASSERT_TRUE(with_conversation_store(stores, [&](sqlite::Database& db) -> Result<void> {
                    auto st = ZTRY(db.prepare("PRAGMA wal_autocheckpoint"));
                    if (ZTRY(st.step()))
                        writer_pages = st.column_int64(0);
                    return {};
                }).ok());
    EXPECT_EQ(writer_pages, WalSync::kWriterCheckpointPages);
    // The thread checkpoints just after its sync.
    wait_conversations_settled(stores);
    EXPECT_GT(conversation_log_checkpoints(stores), 0u);
    auto loaded = load_transcript(stores, chat);
    ASSERT_TRUE(loaded.ok() && *loaded);
    EXPECT_EQ((*loaded)->items, items);
}

uint64_t log_file_size(const std::filesystem::path& state) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(state / "conversations.sqlite3-wal", ec);
    return ec ? 0 : size;
}

// A long reply grows the log; once the reply is saved as ended, the log is folded back and its
// file cut to nothing, and the conversation reads back.
TEST_F(ConversationStoreTest, TheLogIsFoldedBackWhenAReplyEnds) {
    items.push_back(journal_item::Text{"reply", ""});
    for (int i = 0; i < 40; ++i) {
        std::get<journal_item::Text>(items.back()).text +=
            std::string(16 * 1024, static_cast<char>('a' + i % 26));
        ASSERT_TRUE(save(1, RunPhase::Running, std::nullopt).ok());
    }
    wait_conversations_settled(stores);
    const uint64_t grown = log_file_size(root / "state");
    ASSERT_GT(grown, 256u * 1024);
    ASSERT_TRUE(save(1, RunPhase::Idle, PromptOutcome::Completed).ok());
    wait_conversations_settled(stores);
    EXPECT_EQ(log_file_size(root / "state"), 0u) << "grown to " << grown;
    AgentStores fresh;
    auto loaded = load_transcript(fresh, chat);
    ASSERT_TRUE(loaded.ok() && *loaded);
    EXPECT_EQ((*loaded)->items, items);
}

// A file system under SQLite that passes everything on to the usual one, except that, once held,
// the next sync of a database file (not of its log) waits until it is let go: a fold of the log
// caught while it writes the database, as a busy disk holds it.
class HeldDatabaseSync {
public:
    static HeldDatabaseSync& installed() {
        static HeldDatabaseSync shim;
        return shim;
    }
    // The next sync of a database file waits for `let_go`.
    void hold() {
        std::lock_guard lock(mutex_);
        armed_ = true;
        held_ = false;
        released_ = false;
    }
    // Whether a sync is being held now, waiting up to `bound` for one to come.
    bool wait_held(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return held_; });
    }
    void let_go() {
        {
            std::lock_guard lock(mutex_);
            armed_ = false;
            released_ = true;
        }
        changed_.notify_all();
    }
    // Connections opened from now on use it; a connection keeps the one it was opened with.
    void make_default() { sqlite3_vfs_register(&vfs_, 1); }
    void restore_default() { sqlite3_vfs_register(real_, 1); }

private:
    struct File {
        sqlite3_file base;
        bool database;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real(); }

    HeldDatabaseSync() : real_(sqlite3_vfs_find(nullptr)) {
        vfs_ = *real_;
        vfs_.zName = "held-database-sync";
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        vfs_.xOpen = [](sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
            HeldDatabaseSync& self = installed();
            File* file = reinterpret_cast<File*>(f);
            file->base.pMethods = nullptr;
            file->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
            const int rc = self.real_->xOpen(self.real_, name, file->real(), flags, out);
            if (rc == SQLITE_OK && file->real()->pMethods)
                file->base.pMethods = self.methods(file->real()->pMethods);
            return rc;
        };
        sqlite3_vfs_register(&vfs_, 0);
    }
    // The real file's methods (a database and its log have tables of their own), with the sync
    // held.
    const sqlite3_io_methods* methods(const sqlite3_io_methods* of) {
        std::lock_guard lock(mutex_);
        for (const auto& [real_table, table] : tables_)
            if (real_table == of)
                return table.get();
        auto table = std::make_unique<sqlite3_io_methods>(*of);
        sqlite3_io_methods& m = *table;
        {
            m.xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); };
            m.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
                return real(f)->pMethods->xRead(real(f), b, n, o);
            };
            m.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
                return real(f)->pMethods->xWrite(real(f), b, n, o);
            };
            m.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) {
                return real(f)->pMethods->xTruncate(real(f), n);
            };
            m.xSync = [](sqlite3_file* f, int flags) {
                if (reinterpret_cast<File*>(f)->database)
                    installed().wait_if_held();
                return real(f)->pMethods->xSync(real(f), flags);
            };
            m.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) {
                return real(f)->pMethods->xFileSize(real(f), n);
            };
            m.xLock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); };
            m.xUnlock = [](sqlite3_file* f, int l) {
                return real(f)->pMethods->xUnlock(real(f), l);
            };
            m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
                return real(f)->pMethods->xCheckReservedLock(real(f), out);
            };
            m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
                return real(f)->pMethods->xFileControl(real(f), op, arg);
            };
            m.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
            m.xDeviceCharacteristics = [](sqlite3_file* f) {
                return real(f)->pMethods->xDeviceCharacteristics(real(f));
            };
            m.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
                return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
            };
            m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
                return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
            };
            m.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
            m.xShmUnmap = [](sqlite3_file* f, int remove) {
                return real(f)->pMethods->xShmUnmap(real(f), remove);
            };
            m.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) {
                return real(f)->pMethods->xFetch(real(f), o, n, out);
            };
            m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
                return real(f)->pMethods->xUnfetch(real(f), o, p);
            };
        }
        // What the real file cannot do, this one cannot either.
        if (!of->xShmMap) {
            m.xShmMap = nullptr;
            m.xShmLock = nullptr;
            m.xShmBarrier = nullptr;
            m.xShmUnmap = nullptr;
        }
        if (!of->xFetch) {
            m.xFetch = nullptr;
            m.xUnfetch = nullptr;
        }
        tables_.emplace_back(of, std::move(table));
        return tables_.back().second.get();
    }
    void wait_if_held() {
        std::unique_lock lock(mutex_);
        if (!armed_)
            return;
        armed_ = false;
        held_ = true;
        changed_.notify_all();
        // Bounded, so that a test which never lets go still ends.
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return released_; });
        held_ = false;
    }

    sqlite3_vfs* real_;
    sqlite3_vfs vfs_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool held_ = false;
    bool released_ = false;
    std::vector<std::pair<const sqlite3_io_methods*, std::unique_ptr<sqlite3_io_methods>>> tables_;
};

// A save made while the log is being folded back into the database (the reply before it ended)
// does not wait for the fold: the fold copies the log without holding the writers' lock, so a
// disk that takes long to sync the database never makes the next save give up on the lock.
TEST_F(ConversationStoreTest, ASaveGoesOnWhileTheLogIsFoldedBack) {
    HeldDatabaseSync& shim = HeldDatabaseSync::installed();
    shim.make_default();
    // Whatever fails below, the tests after this one get the usual file system back.
    struct Restore {
        HeldDatabaseSync& shim;
        ~Restore() {
            shim.let_go();
            shim.restore_default();
        }
    } restore{shim};
    items.push_back(journal_item::Text{"reply", std::string(64 * 1024, 'a')});
    auto first = save(1, RunPhase::Running, std::nullopt);
    ASSERT_TRUE(first.ok()) << first.error().to_string();
    wait_conversations_settled(stores);
    shim.hold();
    // The reply ends: the log is to be folded back whole.
    ASSERT_TRUE(save(1, RunPhase::Idle, PromptOutcome::Completed).ok());
    const bool held = shim.wait_held(zephrin::testing::kRealThreadDeadline);
    EXPECT_TRUE(held) << "the log was never folded back";
    // The next reply's first words, while the fold writes the database.
    items.push_back(journal_item::Text{"next", "more words"});
    auto saving =
        std::async(std::launch::async, [&] { return save(2, RunPhase::Running, std::nullopt); });
    bool saved_in_time =
        saving.wait_for(zephrin::testing::kRealThreadDeadline) == std::future_status::ready;
    shim.let_go();
    ASSERT_TRUE(saved_in_time);
    auto saved = saving.get();
    EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error().to_string());
    wait_conversations_settled(stores);
    AgentStores fresh;
    auto loaded = load_transcript(fresh, chat);
    ASSERT_TRUE(loaded.ok() && *loaded);
    EXPECT_EQ((*loaded)->items, items);
}

// Saves at rest leave the log for the thread's usual folding; the quit folds what they grew.
TEST_F(ConversationStoreTest, TheQuitFoldsTheLogBack) {
    for (int i = 0; i < 20; ++i) {
        items.push_back(journal_item::Text{"t" + std::to_string(i), std::string(16 * 1024, 'q')});
        ASSERT_TRUE(save(1, RunPhase::Idle, PromptOutcome::Completed).ok());
    }
    wait_conversations_settled(stores);
    ASSERT_GT(log_file_size(root / "state"), 0u);
    fold_conversation_log(stores);
    EXPECT_EQ(log_file_size(root / "state"), 0u);
    AgentStores fresh;
    auto loaded = load_transcript(fresh, chat);
    ASSERT_TRUE(loaded.ok() && *loaded);
    EXPECT_EQ((*loaded)->items, items);
}

// A save made while another connection holds the write lock (the log's checkpoint folding it
// back, another instance) waits for the lock instead of failing at once.
TEST_F(ConversationStoreTest, ASaveWaitsForTheWriteLockHeldElsewhere) {
    ASSERT_TRUE(save(1, RunPhase::Running, std::nullopt).ok());
    auto other = sqlite::Database::open(root / "state" / "conversations.sqlite3");
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").ok());
    std::atomic<long> saver{0};
    items.push_back(journal_item::Text{"reply", "more"});
    auto saving = std::async(std::launch::async, [&] {
        saver = zephrin::testing::this_thread_id();
        return save(1, RunPhase::Idle, PromptOutcome::Completed);
    });
    // The lock is let go only once the save is seen waiting for it (or has given up), so the
    // wait is always what is tested.
    ASSERT_TRUE(zephrin::testing::wait_until([&] {
        return saving.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
               (saver != 0 && zephrin::testing::thread_asleep(saver));
    }));
    EXPECT_TRUE(other->exec("COMMIT").ok());
    auto saved = saving.get();
    EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error().to_string());
    AgentStores fresh;
    auto loaded = load_transcript(fresh, chat);
    ASSERT_TRUE(loaded.ok() && *loaded);
    EXPECT_EQ((*loaded)->items, items);
}

TEST_F(ConversationStoreTest, GenerationRule) {
    ASSERT_TRUE(save(2, RunPhase::Running, std::nullopt, {task("b", 2), task("a", 2)}).ok());
    EXPECT_EQ(std::get<Background>((*load_transcript(stores, chat))->work[0].activity).id, "a");
    set_state(Json::parse(stored_state()).dump().insert(1, "\"kept\":true,"));
    // A newer generation moves the stored work and the unresolved run aside.
    ASSERT_TRUE(save(3, RunPhase::Idle, PromptOutcome::Completed, {task("c", 3)}).ok());
    auto s = **load_transcript(stores, chat);
    ASSERT_EQ(s.unconfirmed_work.size(), 2u);
    ASSERT_EQ(s.unresolved_runs.size(), 1u);
    EXPECT_EQ(s.unresolved_runs[0].generation, 2u);
    EXPECT_EQ(s.extra->dump(), R"({"kept":true})");
    // The same generation keeps what was carried over and replaces the work.
    ASSERT_TRUE(save(3, RunPhase::Idle, PromptOutcome::Completed, {}).ok());
    s = **load_transcript(stores, chat);
    EXPECT_EQ(s.unconfirmed_work.size(), 2u);
    EXPECT_TRUE(s.work.empty());
    // An older generation never overwrites.
    auto before = stored_state();
    ASSERT_TRUE(save(1, RunPhase::Running, std::nullopt).ok());
    EXPECT_EQ(stored_state(), before);
    // A resting run hands over only its work.
    ASSERT_TRUE(save(4, RunPhase::Idle, PromptOutcome::Completed, {task("d", 4)}).ok());
    ASSERT_TRUE(save(5, RunPhase::Idle, PromptOutcome::Completed).ok());
    s = **load_transcript(stores, chat);
    EXPECT_EQ(s.unresolved_runs.size(), 1u);
    EXPECT_EQ(s.unconfirmed_work.size(), 3u);
    EXPECT_TRUE(reopen_notice(s));
}

// A connection reads its row again once another connection committed: the other's newer
// generation wins, and an older save through the first is refused.
TEST_F(ConversationStoreTest, ANewerGenerationFromAnotherConnectionWins) {
    AgentStores other;
    ASSERT_TRUE(save(2, RunPhase::Running, std::nullopt).ok());
    ASSERT_TRUE(save_through(other, 3, RunPhase::Idle, PromptOutcome::Completed).ok());
    const std::string newer = stored_state();
    ASSERT_TRUE(save(2, RunPhase::Running, std::nullopt).ok());
    EXPECT_EQ(stored_state(), newer);
    auto loaded = load_transcript(stores, chat);
    ASSERT_TRUE(loaded.ok() && *loaded && (*loaded)->run);
    EXPECT_EQ((*loaded)->run->generation, 3u);
}

TEST_F(ConversationStoreTest, ImagesAreRestoredFromTheStore) {
    auto source = std::make_shared<const ImageAttachment>(
        ImageAttachment::from_bytes("image/png", "source bytes"));
    auto annotated =
        ImageAttachment::from_bytes("image/png", "annotated bytes",
                                    std::make_shared<ImageEdit>(ImageEdit{source, "s", true, {}}));
    items.push_back(journal_item::User{"u1", "look", {annotated}});
    items.push_back(journal_item::Text{"t", std::string(64, 'a')});
    ASSERT_TRUE(save(1, RunPhase::Idle, PromptOutcome::Completed).ok());
    auto other = chat;
    other.session = "other";
    TranscriptSource src{&items, &live, nullptr, RunStatus{}, {}};
    ASSERT_TRUE(save_transcript(stores, other, src).ok());
    int64_t rows = 0;
    ASSERT_TRUE(with_conversation_store(stores, [&](sqlite::Database& db) -> Result<void> {
                    auto st = ZTRY(db.prepare("SELECT count(*) FROM chat_attachments"));
                    (void)ZTRY(st.step());
                    rows = st.column_int64(0);
                    return {};
                }).ok());
    EXPECT_EQ(rows, 2);
    std::filesystem::remove(root / "state/images" / content_name("annotated bytes"));
    std::filesystem::remove(root / "state/images" / content_name("source bytes"));
    auto loaded = load_transcript(stores, chat);
    ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
    EXPECT_EQ(std::get<journal_item::User>((*loaded)->items[0]).images[0], annotated);
    EXPECT_TRUE(std::filesystem::exists(root / "state/images" / content_name("source bytes")));

    std::filesystem::remove(root / "state/images" / content_name("annotated bytes"));
    ASSERT_TRUE(with_conversation_store(stores, [&](sqlite::Database& db) -> Result<void> {
                    return db.exec("DELETE FROM chat_attachments");
                }).ok());
    auto before = stored_state();
    auto missing = load_transcript(stores, chat);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(),
              "A saved conversation attachment is unavailable; its reference has been retained");
    EXPECT_FALSE(save(2, RunPhase::Idle, PromptOutcome::Completed).ok());
    EXPECT_EQ(stored_state(), before);
}

TEST_F(ConversationStoreTest, UnreadableRowsAreRetained) {
    ASSERT_TRUE(save(1, RunPhase::Idle, PromptOutcome::Completed).ok());
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"{oops", "Unreadable saved conversation"},
        // Far deeper than anything saved: unreadable, not a crash.
        {R"({"version":1,"items":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
         "Unreadable saved conversation"},
        {R"({"version":2})",
         "This conversation snapshot uses an unsupported format; update Zephrin to open it"},
        {R"({"version":1.0})",
         "This conversation snapshot uses an unsupported format; update Zephrin to open it"},
        {R"({"version":"1"})",
         "This conversation snapshot uses an unsupported format; update Zephrin to open it"},
    };
    for (const auto& c : cases) {
        set_state(c.text);
        auto r = load_transcript(stores, chat);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message(), c.message);
        EXPECT_FALSE(save(1, RunPhase::Idle, PromptOutcome::Completed).ok());
        EXPECT_EQ(stored_state(), c.text);
    }
}

TEST_F(ConversationStoreTest, NewerFormatAndNonRegularFilesAreRefused) {
    {
        ScopedEnv other("ZEPHRIN_STATE_DIR", (root / "newer").string());
        std::filesystem::create_directories(root / "newer");
        auto db = sqlite::Database::open(root / "newer/conversations.sqlite3");
        ASSERT_TRUE(db->exec("PRAGMA user_version=2").ok());
        for (int i = 0; i < 2; ++i) {
            auto r = load_transcript(stores, chat);
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(
                r.error().to_string(),
                "This conversation store uses a newer format; update Zephrin before opening it");
        }
    }
    {
        ScopedEnv other("ZEPHRIN_STATE_DIR", (root / "folder").string());
        std::filesystem::create_directories(root / "folder/conversations.sqlite3");
        EXPECT_EQ(load_transcript(stores, chat).error().to_string(),
                  "Conversation storage must be a regular file");
    }
    {
        ScopedEnv other("ZEPHRIN_STATE_DIR", (root / "link").string());
        std::filesystem::create_directories(root / "link");
        std::ofstream(root / "target.sqlite3").flush();
        std::filesystem::create_symlink(root / "target.sqlite3",
                                        root / "link/conversations.sqlite3");
        EXPECT_FALSE(load_transcript(stores, chat).ok());
    }
}

// Bytes that are no database: loading says what is wrong and that the file is kept.
TEST_F(ConversationStoreTest, ANonDatabaseIsNamedUnreadableAndKept) {
    std::filesystem::create_directories(root / "state");
    const std::string junk(4096, '\x7f');
    std::ofstream(root / "state/conversations.sqlite3", std::ios::binary) << junk;
    auto r = load_transcript(stores, chat);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(),
              "Saved conversations are unreadable: file is not a database; original data has "
              "been retained");
    EXPECT_FALSE(save(1, RunPhase::Idle, PromptOutcome::Completed).ok());
    std::ifstream in(root / "state/conversations.sqlite3", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), junk);
}

TEST_F(ConversationStoreTest, MessageStateRoundTrips) {
    items.push_back(journal_item::User{"submitted-1", "hi", {}});
    items.push_back(journal_item::Text{"a1", "hello"});
    live.messages = {Message{"submitted-1", false, std::nullopt, true, RunKey{3, 1}},
                     Message{"a1", true, "a1", true, RunKey{3, 1}},
                     Message{"submitted-2", false, "native-2", true, std::nullopt}};
    live.prompts["submitted-1"] = {
        Json{{"type", "image"}, {"mimeType", "image/png"}, {"data", "omitted"}},
        Json{{"type", "text"}, {"text", "hi"}}};
    live.aliases["native-2"] = "submitted-2";
    live.controls = {"submitted-2"};
    ASSERT_TRUE(save(3, RunPhase::Idle, PromptOutcome::Completed).ok());
    auto stored = load_transcript(stores, chat);
    ASSERT_TRUE(stored.ok()) << stored.error().to_string();
    ASSERT_TRUE(stored->has_value());
    EXPECT_EQ((*stored)->identity, live);
    EXPECT_EQ((*stored)->items, items);
    // The stored form keeps the message state under `identity`, as earlier versions wrote it.
    Json state = Json::parse(stored_state());
    EXPECT_EQ(state["identity"]["controls"], Json::array({"submitted-2"}));
    EXPECT_EQ(state["identity"]["aliases"]["native-2"], "submitted-2");
    EXPECT_EQ(state["identity"]["messages"][2]["native"], "native-2");
}

// Bytes the store's connection has written to its log so far.
int64_t log_bytes_written(AgentStores& stores) {
    int64_t bytes = -1;
    EXPECT_TRUE(with_conversation_store(stores, [&](sqlite::Database& db) -> Result<void> {
                    int pages = 0, highest = 0;
                    sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_WRITE, &pages, &highest,
                                      0);
                    auto st = ZTRY(db.prepare("PRAGMA page_size"));
                    (void)ZTRY(st.step());
                    bytes = int64_t{pages} * st.column_int64(0);
                    return {};
                }).ok());
    return bytes;
}

// While a reply streams into a long conversation, each save writes what changed since the last
// one, not the whole transcript again.
TEST_F(ConversationStoreTest, AGrowingReplyWritesOnlyWhatChanged) {
    for (int i = 0; i < 400; ++i)
        items.push_back(journal_item::Text{"t" + std::to_string(i),
                                           std::string(1000, static_cast<char>('a' + i % 26))});
    items.push_back(journal_item::Text{"reply", ""});
    ASSERT_TRUE(save(1, RunPhase::Running, std::nullopt).ok());
    const int64_t before = log_bytes_written(stores);
    constexpr int kSaves = 20;
    for (int i = 0; i < kSaves; ++i) {
        std::get<journal_item::Text>(items.back()).text += std::string(1000, 'r');
        ASSERT_TRUE(save(1, RunPhase::Running, std::nullopt).ok());
    }
    const int64_t written = log_bytes_written(stores) - before;
    // 400 KB written again per save would be 8 MB; what changed is 1 KB a save and the pages
    // around it.
    EXPECT_LT(written, kSaves * 32 * 1024) << written;

    AgentStores fresh;
    auto loaded = load_transcript(fresh, chat);
    ASSERT_TRUE(loaded.ok() && *loaded) << (loaded.ok() ? "none" : loaded.error().to_string());
    EXPECT_EQ((*loaded)->items, items);
}

// A save that only rewrote bytes of its row in place reaches the disk like any other.
TEST_F(ConversationStoreTest, ASaveWrittenInPlaceIsSynced) {
    items.push_back(journal_item::Text{"reply", std::string(5000, 'a')});
    ASSERT_TRUE(save(1, RunPhase::Running, std::nullopt).ok());
    wait_conversations_durable(stores);
    const uint64_t before = conversation_log_syncs(stores);
    std::get<journal_item::Text>(items.back()).text += "b";
    ASSERT_TRUE(save(1, RunPhase::Running, std::nullopt).ok());
    wait_conversations_durable(stores);
    EXPECT_GT(conversation_log_syncs(stores), before);
}

// A conversation changed at its end, in its middle, shortened, changed back and outgrowing its
// stored room reads back, after each save, as it was saved, and the plain text of its row (what
// the image sweep scans) reads the same; at the end another connection reads it too.
TEST_F(ConversationStoreTest, EverySaveReadsBackWhateverItChanged) {
    for (int i = 0; i < 50; ++i)
        items.push_back(journal_item::Text{"t" + std::to_string(i), std::string(300, 'a')});
    using Change = std::function<void(std::vector<JournalItem>&)>;
    struct Case {
        const char* what;
        Change change;
    } cases[] = {
        {"the last entry grows",
         [](auto& v) { std::get<journal_item::Text>(v.back()).text += "more"; }},
        {"an entry in the middle changes",
         [](auto& v) { std::get<journal_item::Text>(v[20]).text = "changed"; }},
        {"entries are dropped from the end", [](auto& v) { v.resize(10); }},
        {"the first entry changes", [](auto& v) { std::get<journal_item::Text>(v[0]).text = "b"; }},
        {"the first entry changes back",
         [](auto& v) { std::get<journal_item::Text>(v[0]).text = std::string(300, 'a'); }},
        {"an entry outgrows the room",
         [](auto& v) {
             v.push_back(journal_item::Text{"big", std::string(200000, 'z')});
         }},
        {"it shrinks after growing", [](auto& v) { v.resize(3); }},
        {"nothing changes", [](auto&) {}},
        {"it grows again",
         [](auto& v) {
             v.push_back(journal_item::Text{"n", "new"});
         }},
    };
    ASSERT_TRUE(save(1, RunPhase::Idle, PromptOutcome::Completed).ok());
    for (const auto& c : cases) {
        c.change(items);
        ASSERT_TRUE(save(1, RunPhase::Idle, PromptOutcome::Completed).ok()) << c.what;
        auto loaded = load_transcript(stores, chat);
        ASSERT_TRUE(loaded.ok() && *loaded) << c.what;
        EXPECT_EQ((*loaded)->items, items) << c.what;
        const std::string text = stored_state();
        auto parsed = read_text(stores, text);
        ASSERT_TRUE(parsed.ok()) << c.what;
        EXPECT_EQ(parsed->items, items) << c.what;
    }
    AgentStores fresh;
    auto loaded = load_transcript(fresh, chat);
    ASSERT_TRUE(loaded.ok() && *loaded);
    EXPECT_EQ((*loaded)->items, items);
}

// An image folder removed as a whole (not only its files) is made again when a conversation that
// holds images is read, and the images come back into it.
TEST_F(ConversationStoreTest, AMissingImageFolderIsMadeAgainOnRead) {
    auto image = ImageAttachment::from_bytes("image/png", "folder bytes");
    items.push_back(journal_item::User{"u1", "look", {image}});
    ASSERT_TRUE(save(1, RunPhase::Idle, PromptOutcome::Completed).ok());
    std::filesystem::remove_all(root / "state/images");
    AgentStores fresh;
    auto loaded = load_transcript(fresh, chat);
    ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
    ASSERT_TRUE(*loaded);
    EXPECT_EQ((*loaded)->items, items);
    EXPECT_TRUE(std::filesystem::exists(root / "state/images" / content_name("folder bytes")));
}

// A folder the store needs and cannot make is named in the error: the state folder itself, or the
// image folder an image is put back into. Nothing stored is changed.
TEST_F(ConversationStoreTest, AFolderThatCannotBeMadeIsNamedInTheError) {
    {
        std::ofstream(root / "plain").flush();
        ScopedEnv other("ZEPHRIN_STATE_DIR", (root / "plain/state").string());
        auto r = load_transcript(stores, chat);
        ASSERT_FALSE(r.ok());
        const std::string expected = "Cannot create " + (root / "plain/state").string() + ": ";
        EXPECT_EQ(r.error().to_string().substr(0, expected.size()), expected)
            << r.error().to_string();
    }
    items.push_back(
        journal_item::User{"u1", "look", {ImageAttachment::from_bytes("image/png", "x")}});
    ASSERT_TRUE(save(1, RunPhase::Idle, PromptOutcome::Completed).ok());
    const std::string before = stored_state();
    std::filesystem::remove_all(root / "state/images");
    std::ofstream(root / "state/images") << "not a folder";
    AgentStores fresh;
    auto r = load_transcript(fresh, chat);
    ASSERT_FALSE(r.ok());
    const std::string expected = "Cannot create " + (root / "state/images").string() + ": ";
    EXPECT_EQ(r.error().to_string().substr(0, expected.size()), expected) << r.error().to_string();
    EXPECT_EQ(stored_state(), before);
    std::ifstream in(root / "state/images");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a folder");
}

TEST(AttachmentNames, OnlyExactRuns) {
    std::string a(64, 'A');
    auto names =
        find_attachment_names("x" + a + "y" + std::string(65, 'b') + " " + std::string(63, 'c'));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(*names.begin(), std::string(64, 'a'));
}

}  // namespace
}  // namespace zephrin::agent
