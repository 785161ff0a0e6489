#include "app_state/session_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>

#include "app_state/store.h"
#include "app_state/test_support/sample_session.h"
#include "base/database_file.h"
#include "base/testing/env.h"
#include "base/testing/files.h"

namespace zephrin::app_state {
namespace {

using testing::minimal_session;
using testing::tab_in;
using zephrin::testing::read_file;
using zephrin::testing::TempDir;
using zephrin::testing::write_file;

int64_t query_int(sqlite::Database& db, const std::string& sql) {
    auto st = db.prepare(sql);
    EXPECT_TRUE(st.ok()) << sql;
    auto row = st->step();
    EXPECT_TRUE(row.ok() && *row) << sql;
    return st->column_int64(0);
}

std::shared_ptr<const SessionState> share(SessionState s) {
    return std::make_shared<const SessionState>(std::move(s));
}

IdleCheckpoint checkpoint(uint64_t revision, uint64_t at = 1) {
    return {{at, 0}, "run-1", revision};
}

// A session whose first tab holds a document with the given draft.
SessionState with_draft(DocumentDraft draft, size_t tab_position = 0) {
    SessionState s = minimal_session();
    s.workspaces[0].selected_tab.reset();
    s.active.reset();
    while (s.tabs.size() <= tab_position)
        s.tabs.push_back(tab_in(1, FilesState{"/tmp"}));
    s.tabs[tab_position] =
        tab_in(1, DocumentState{"/tmp/app", Path("/tmp/app/a.txt"), std::move(draft)});
    return s;
}

struct SaverFixture : ::testing::Test {
    TempDir dir{"store"};
    std::shared_ptr<agent::AgentStores> stores = std::make_shared<agent::AgentStores>();
    std::optional<SessionSaver> saver;

    void SetUp() override {
        auto db = open_database_file(dir / "workspaces.sqlite3");
        ASSERT_TRUE(db.ok());
        auto opened = open_session_store(stores, dir / "workspaces.sqlite3");  // creates the schema
        ASSERT_TRUE(opened.ok()) << opened.error().to_string();
        opened->writer.close();
        saver.emplace(stores, std::move(*db), std::map<DraftKey, StoredDraft>{});
        record_side1_writes();
    }
    // Records every write of a side-1 part on the saver's connection, to see which parts a save
    // rewrites.
    void record_side1_writes() {
        ASSERT_TRUE(
            db_()
                .exec("CREATE TEMP TABLE side1_writes (part INTEGER);"
                      "CREATE TEMP TRIGGER s1i AFTER INSERT ON main.draft_chunks WHEN new.side = 1 "
                      "BEGIN INSERT INTO side1_writes VALUES (new.part); END;"
                      "CREATE TEMP TRIGGER s1u AFTER UPDATE ON main.draft_chunks WHEN new.side = 1 "
                      "BEGIN INSERT INTO side1_writes VALUES (new.part); END;")
                .ok());
    }
    sqlite::Database& db_() { return saver->database(); }
    int64_t changes() { return query_int(db_(), "SELECT total_changes()"); }
    Result<void> save(const SessionState& s, IdleCheckpoint c = checkpoint(1), bool force = false) {
        return saver->save(SessionSubmission{std::move(c), share(s), force});
    }
};

TEST_F(SaverFixture, UnchangedSessionCausesNoWrite) {
    SessionState s = minimal_session();
    ASSERT_TRUE(save(s).ok());
    EXPECT_EQ(query_int(db_(), "SELECT count(*) FROM session"), 1);
    EXPECT_EQ(query_int(db_(), "SELECT count(*) FROM idle_clock"), 1);
    int64_t before = changes();
    ASSERT_TRUE(save(s, checkpoint(1, 999)).ok());  // only `at` differs
    EXPECT_EQ(changes(), before);
    ASSERT_TRUE(save(s, checkpoint(2)).ok());  // revision changed: the idle-clock row only
    EXPECT_EQ(changes(), before + 1);
    ASSERT_TRUE(save(s, checkpoint(2), /*force=*/true).ok());
    EXPECT_EQ(changes(), before + 2);
}

TEST_F(SaverFixture, InvalidOrOversizedSnapshotKeepsThePreviousRow) {
    SessionState s = minimal_session();
    ASSERT_TRUE(save(s).ok());
    SessionState bad = s;
    bad.window.width = 1;
    auto r = save(bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), "Invalid window size");

    // Pad a sent marker so the JSON is exactly 32 MiB, then one byte more.
    SessionState big = s;
    big.sent.push_back({0, 1, ""});
    std::string text;
    ASSERT_TRUE(big.write_json(*stores, text).ok());
    big.sent[0].text.assign(kSessionJsonLimit - text.size(), 'x');
    ASSERT_TRUE(save(big).ok());
    big.sent[0].text += 'x';
    r = save(big);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), "Session state exceeds 32 MiB");
    EXPECT_EQ(query_int(db_(), "SELECT length(state) FROM session"),
              static_cast<int64_t>(kSessionJsonLimit));
}

TEST_F(SaverFixture, ChatInputThatCannotBeStoredIsReportedOnceUntilAllIsStoredAgain) {
    // Whether each save stores the chat's input, and how many reports there are after it.
    struct Pass {
        bool stored;
        size_t reports;
    } passes[] = {{true, 0}, {false, 1}, {false, 1}, {false, 1}, {true, 1}, {false, 2}, {true, 2}};
    size_t pass = 0;
    std::vector<std::string> reports;
    ChatStoreHooks hooks;
    hooks.save_draft = [&](const ChatState&) -> Result<void> {
        if (passes[pass].stored)
            return {};
        return Error("database or disk is full");
    };
    hooks.draft_save_failed = [&](const std::string& error) { reports.push_back(error); };
    auto db = open_database_file(dir / "workspaces.sqlite3");
    ASSERT_TRUE(db.ok());
    saver.emplace(stores, std::move(*db), std::map<DraftKey, StoredDraft>{}, hooks);
    for (; pass < std::size(passes); ++pass) {
        SCOPED_TRACE(pass);
        SessionState s = minimal_session();
        ChatState chat = testing::make_chat(Harness::Codex, "/tmp/app");
        // Every pass types something new, so every save stores the chats again.
        chat.title = "typed " + std::to_string(pass);
        s.tabs[0] = tab_in(1, std::move(chat));
        ::testing::internal::CaptureStderr();
        const bool saved = save(s).ok();
        const std::string written = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(saved);
        EXPECT_EQ(reports.size(), passes[pass].reports);
        // Every failure is a line on standard error, also those not reported again.
        EXPECT_EQ(written,
                  passes[pass].stored ? "" : "Saving chat input: database or disk is full\n");
    }
    EXPECT_EQ(reports.front(), "database or disk is full");
}

TEST_F(SaverFixture, DraftsMoveBetweenTablesAtTheInlineLimit) {
    auto saved = make_draft_text("saved");
    ASSERT_TRUE(
        save(with_draft({make_draft_text(std::string(kInlineDraftLimit, 'a')), saved})).ok());
    EXPECT_EQ(query_int(db_(), "SELECT count(*) FROM drafts"), 1);
    EXPECT_EQ(query_int(db_(), "SELECT count(*) FROM draft_chunks"), 0);

    ASSERT_TRUE(
        save(with_draft({make_draft_text(std::string(kInlineDraftLimit + 1, 'a')), saved})).ok());
    EXPECT_EQ(query_int(db_(), "SELECT count(*) FROM drafts"), 0);
    EXPECT_GT(query_int(db_(), "SELECT count(*) FROM draft_chunks WHERE side = 0"), 100);
    EXPECT_EQ(query_int(db_(), "SELECT sum(length(content)) FROM draft_chunks WHERE side = 0"),
              static_cast<int64_t>(kInlineDraftLimit + 1));
    // Every part but the last holds at least 64 KiB.
    EXPECT_EQ(
        query_int(db_(),
                  "SELECT count(*) FROM draft_chunks WHERE side = 0 AND length(content) < 65536 "
                  "AND part < (SELECT max(part) FROM draft_chunks WHERE side = 0)"),
        0);

    ASSERT_TRUE(save(with_draft({make_draft_text("small"), saved})).ok());
    EXPECT_EQ(query_int(db_(), "SELECT count(*) FROM drafts"), 1);
    EXPECT_EQ(query_int(db_(), "SELECT count(*) FROM draft_chunks"), 0);
}

TEST_F(SaverFixture, ChunkedSidesRewriteOnlyWhatChanged) {
    auto big_saved = make_draft_text(std::string(kInlineDraftLimit + 10, 's'));
    std::string edited(kInlineDraftLimit + 10, 'e');
    ASSERT_TRUE(save(with_draft({make_draft_text(edited), big_saved})).ok());
    ASSERT_TRUE(db_().exec("DELETE FROM side1_writes").ok());

    // Editing only the edited text rewrites no part of side 1, and of side 0 only the changed part.
    edited[kInlineDraftLimit] = 'X';
    int64_t parts0 = query_int(db_(), "SELECT count(*) FROM draft_chunks WHERE side = 0");
    int64_t before = changes();
    ASSERT_TRUE(save(with_draft({make_draft_text(edited), big_saved})).ok());
    EXPECT_EQ(query_int(db_(), "SELECT count(*) FROM side1_writes"), 0);
    // session row, idle clock, one changed part (the trim deletes nothing).
    EXPECT_EQ(changes() - before, 3);
    EXPECT_EQ(query_int(db_(), "SELECT count(*) FROM draft_chunks WHERE side = 0"), parts0);

    // A shrinking side deletes the parts past its new end; a length at a part boundary ends with
    // an empty last part.
    ASSERT_TRUE(
        save(with_draft({make_draft_text(std::string(3 * kDraftPartSize, 'e')), big_saved})).ok());
    EXPECT_EQ(query_int(db_(), "SELECT max(part) FROM draft_chunks WHERE side = 0"), 3);
    EXPECT_EQ(
        query_int(db_(), "SELECT length(content) FROM draft_chunks WHERE side = 0 AND part = 3"),
        0);
}

// A key typed into a large draft, anywhere, writes one part of the edited side and nothing of
// the saved side; after a save of the document (its saved text is the edited text of before) the
// saved side is written only where it changed.
TEST_F(SaverFixture, AKeyTypedIntoALargeDraftWritesOnePart) {
    std::string bytes;
    for (size_t i = 0; bytes.size() < 3 * kInlineDraftLimit; ++i)
        bytes += "let value_" + std::to_string(i) + " = compute();\n";
    const DraftText saved = make_draft_text(bytes);
    DraftText edited = saved;
    edited.insert(100, "x");
    ASSERT_TRUE(save(with_draft({edited, saved})).ok());
    const int64_t parts = query_int(db_(), "SELECT count(*) FROM draft_chunks WHERE side = 0");
    ASSERT_TRUE(db_().exec("DELETE FROM side1_writes").ok());
    for (size_t at : {size_t{0}, size_t{5000}, edited.len() / 2, edited.len()}) {
        SCOPED_TRACE(at);
        edited.insert(at, "y");
        const int64_t before = changes();
        ASSERT_TRUE(save(with_draft({edited, saved})).ok());
        // The session row, the idle clock and one part.
        EXPECT_EQ(changes() - before, 3);
        EXPECT_EQ(query_int(db_(), "SELECT count(*) FROM side1_writes"), 0);
    }
    EXPECT_EQ(query_int(db_(), "SELECT count(*) FROM draft_chunks WHERE side = 0"), parts);

    // Saved: the old edited text is the saved text now, and typing goes on.
    DraftText typed = edited;
    typed.insert(200, "z");
    const int64_t before = changes();
    ASSERT_TRUE(save(with_draft({typed, edited})).ok());
    EXPECT_LE(query_int(db_(), "SELECT count(*) FROM side1_writes"), 4);
    EXPECT_LE(changes() - before, 10);

    auto loaded = load_session(*stores, db_());
    ASSERT_TRUE(loaded.ok() && *loaded);
    const auto& doc = std::get<DocumentState>((**loaded).tabs[0].pane_group.panes[0].second);
    ASSERT_TRUE(doc.draft);
    EXPECT_EQ(doc.draft->text.to_string(), typed.to_string());
    EXPECT_EQ(doc.draft->saved.to_string(), edited.to_string());
}

// A key typed into a draft stored inline writes the draft's row to the log once: the row it
// replaces is not written there again.
TEST_F(SaverFixture, AKeyInAnInlineDraftWritesItsRowOnce) {
    std::string bytes;
    for (size_t i = 0; bytes.size() < (1u << 20); ++i)
        bytes += "let value_" + std::to_string(i) + " = compute();\n";
    const DraftText saved = make_draft_text(bytes);
    DraftText edited = saved;
    edited.insert(100, "x");
    ASSERT_TRUE(save(with_draft({edited, saved})).ok());
    auto log_bytes = [&] {
        int pages = 0, highest = 0;
        sqlite3_db_status(db_().handle(), SQLITE_DBSTATUS_CACHE_WRITE, &pages, &highest, 0);
        return int64_t{pages} * query_int(db_(), "PRAGMA page_size");
    };
    const int64_t before = log_bytes();
    edited.insert(5000, "y");
    ASSERT_TRUE(save(with_draft({edited, saved})).ok());
    const int64_t row = static_cast<int64_t>(edited.len() + saved.len());
    EXPECT_LT(log_bytes() - before, row + row / 4);
}

// Drafts stored by earlier versions of the writer (parts of whole 4 KiB runs, a character of the
// saved side split between two parts) read back, and the edited side shares the saved side's
// storage wherever a part holds the saved text's bytes at the same place.
TEST_F(SaverFixture, DraftsInTheEarlierStoredFormatReadBack) {
    std::string saved;
    for (size_t i = 0; saved.size() < kInlineDraftLimit + 200000; ++i)
        saved += "ligne " + std::to_string(i) + " \xC3\xA9t\xC3\xA9\n";
    std::string edited = saved;
    edited.replace(edited.find("ligne 9999 "), 11, "LIGNE 9999 ");
    ASSERT_TRUE(save(with_draft({make_draft_text("e"), make_draft_text("s")})).ok());
    ASSERT_TRUE(db_().exec("DELETE FROM drafts").ok());
    auto insert = db_().prepare("INSERT INTO draft_chunks VALUES (0, 1, ?1, ?2, ?3)");
    ASSERT_TRUE(insert.ok());
    auto store = [&](int side, const std::string& text, bool split_character) {
        int part = 0;
        size_t at = 0;
        while (true) {
            size_t end = std::min(text.size(), at + 65536 + 4096);
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                split_character ? ++end : --end;
            if (split_character && end < text.size())
                ++end;  // one byte into the next character
            insert->reset();
            insert->bind(1, int64_t{side})
                .bind(2, int64_t{part++})
                .bind(3, text.substr(at, end - at));
            ASSERT_TRUE(insert->run().ok());
            if (end == text.size())
                break;
            at = end;
        }
    };
    store(0, edited, false);
    store(1, saved, true);
    auto loaded = load_session(*stores, db_());
    ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
    ASSERT_TRUE(*loaded);
    const auto& doc = std::get<DocumentState>((**loaded).tabs[0].pane_group.panes[0].second);
    ASSERT_TRUE(doc.draft);
    EXPECT_EQ(doc.draft->saved.to_string(), saved);
    EXPECT_EQ(doc.draft->text.to_string(), edited);
    // The tail of the edited text is the saved text's own storage.
    const auto tail_edited = doc.draft->text.chunk_at(doc.draft->text.len() - 1);
    const auto tail_saved = doc.draft->saved.chunk_at(doc.draft->saved.len() - 1);
    EXPECT_EQ(tail_edited.first.data(), tail_saved.first.data());
}

TEST_F(SaverFixture, MovingATabMovesItsDraftKey) {
    DocumentDraft draft{make_draft_text("edited"), make_draft_text("saved")};
    ASSERT_TRUE(save(with_draft(draft, 0)).ok());
    ASSERT_TRUE(save(with_draft(draft, 1)).ok());
    EXPECT_EQ(query_int(db_(), "SELECT count(*) FROM drafts"), 1);
    EXPECT_EQ(query_int(db_(), "SELECT tab FROM drafts"), 1);
}

// A large document as its file holds it, and the session showing it with a draft.
struct FileBackedDraft {
    Path file;
    DraftText saved;

    FileBackedDraft(const Path& dir, size_t size) : file(dir / "big.txt") {
        std::string bytes;
        for (size_t i = 0; bytes.size() < size; ++i)
            bytes += "let r\u00e9sultat_" + std::to_string(i) + " = compute();\n";
        std::ofstream(file, std::ios::binary) << bytes;
        saved = make_draft_text(bytes);
    }
    SessionState session(DraftText edited) const {
        SessionState s = with_draft({std::move(edited), saved});
        std::get<DocumentState>(s.tabs[0].pane_group.panes[0].second).path = file;
        return s;
    }
};

// What a save adds to the store's files on disk, the write-ahead log emptied first.
int64_t store_growth(sqlite::Database& db, const Path& dir, const std::function<void()>& save) {
    EXPECT_TRUE(db.exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
    auto size = [&] {
        int64_t total = 0;
        for (const char* name : {"workspaces.sqlite3", "workspaces.sqlite3-wal"})
            if (std::filesystem::exists(dir / name))
                total += static_cast<int64_t>(std::filesystem::file_size(dir / name));
        return total;
    };
    const int64_t before = size();
    save();
    return size() - before;
}

const DocumentDraft& loaded_draft(const std::optional<SessionState>& s) {
    static const DocumentDraft none;
    if (!s)
        return none;
    const auto& doc = std::get<DocumentState>(s->tabs[0].pane_group.panes[0].second);
    return doc.draft ? *doc.draft : none;
}

int64_t side_bytes(sqlite::Database& db, int side) {
    return query_int(db,
                     "SELECT coalesce(sum(length(CAST(content AS BLOB))), 0) FROM draft_chunks "
                     "WHERE side = " +
                         std::to_string(side));
}

// A draft's mark is stored with it, beside its pane in the session row, and comes back with the
// draft in both stored forms. A draft stored without one (by an earlier build), or with one that
// does not read, comes back whole without a mark. A new mark over the same texts rewrites the
// session row and no draft row.
TEST_F(SaverFixture, ADraftsMarkComesBackWithItAndADraftWithoutOneStillLoads) {
    const DraftText large = make_draft_text(std::string(kInlineDraftLimit + 10, 'l'));
    struct Case {
        const char* name;
        DraftText edited;
        std::optional<uint64_t> mark;
        const char* stored_as;  // the mark's JSON as the session row holds it; none: as written
        std::optional<uint64_t> loaded;
    } cases[] = {
        {"in a row", make_draft_text("edited"), 18446744073709551615ull, nullptr,
         18446744073709551615ull},
        {"in parts", large, 7, nullptr, 7},
        {"by an earlier build", make_draft_text("edited"), std::nullopt, nullptr, std::nullopt},
        {"not a number", make_draft_text("edited"), 7, "\"seven\"", std::nullopt},
        {"negative", make_draft_text("edited"), 7, "-7", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(save(with_draft({c.edited, make_draft_text("saved"), c.mark})).ok());
        if (c.stored_as) {
            auto st =
                db_().prepare("UPDATE session SET state = replace(state, '\"draft_mark\":" +
                              std::to_string(*c.mark) + "', '\"draft_mark\":" + c.stored_as + "')");
            ASSERT_TRUE(st.ok() && st->run().ok());
        }
        auto loaded = load_session(*stores, db_());
        ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
        const DocumentDraft& draft = loaded_draft(*loaded);
        EXPECT_EQ(draft.mark, c.loaded);
        EXPECT_TRUE(draft.text == c.edited);
        EXPECT_EQ(draft.saved.to_string(), "saved");
    }

    const DocumentDraft draft{make_draft_text("edited"), make_draft_text("saved"), 1};
    ASSERT_TRUE(save(with_draft(draft)).ok());
    const int64_t before = changes();
    ASSERT_TRUE(save(with_draft({draft.text, draft.saved, 2})).ok());
    EXPECT_EQ(changes(), before + 2) << "the session row and the idle clock's";
    EXPECT_EQ(loaded_draft(*load_session(*stores, db_())).mark, std::optional<uint64_t>(2));
}

// The first key typed into a large clean file stores its saved text once, beside the file's
// record, and the edited side as references into it; each key after it stores less than 1 MB. A
// restore gives both texts back.
TEST_F(SaverFixture, AKeyTypedIntoALargeCleanFileStoresItsSavedTextOnce) {
    const FileBackedDraft big(dir.path(), 3 * kInlineDraftLimit);
    DraftText edited = big.saved;
    edited.insert(edited.len() / 2, "x");
    ASSERT_TRUE(save(big.session(edited)).ok());
    // The saved text and its file's record; the edited side as references and one part.
    const auto size = static_cast<int64_t>(big.saved.len());
    EXPECT_GE(side_bytes(db_(), 1), size);
    EXPECT_LT(side_bytes(db_(), 1), size + 4096);
    EXPECT_LT(side_bytes(db_(), 0), 1 << 20);
    ASSERT_TRUE(db_().exec("DELETE FROM side1_writes").ok());
    for (size_t at : {size_t{0}, edited.len() / 3, edited.len()}) {
        SCOPED_TRACE(at);
        edited.insert(at, "y");
        const int64_t grown =
            store_growth(db_(), dir.path(), [&] { ASSERT_TRUE(save(big.session(edited)).ok()); });
        EXPECT_LT(grown, 1 << 20);
    }
    EXPECT_EQ(query_int(db_(), "SELECT count(*) FROM side1_writes"), 0);
    EXPECT_EQ(query_int(db_(), "SELECT count(*) FROM drafts"), 0);
    EXPECT_LT(side_bytes(db_(), 0), 1 << 20);

    auto loaded = load_session(*stores, db_());
    ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
    EXPECT_EQ(loaded_draft(*loaded).text, edited);
    EXPECT_EQ(loaded_draft(*loaded).saved, big.saved);
}

// A stored draft comes back whole whatever its file did while the program was not running (a
// crash, then a checkout or another editor): the edits and the text as last saved, which the
// document then compares with the file. A file changed under the running program rewrites
// nothing.
TEST_F(SaverFixture, AFileBackedDraftComesBackWhateverItsFileDid) {
    const FileBackedDraft big(dir.path(), kInlineDraftLimit + 100000);
    DraftText edited = big.saved;
    edited.insert(10, "x");
    ASSERT_TRUE(save(big.session(edited)).ok());
    std::string changed = big.saved.to_string();
    changed[0] = 'L';

    struct Change {
        const char* what;
        std::function<void()> apply;
    } changes_of_the_file[] = {
        {"rewritten",
         [&] { std::ofstream(big.file, std::ios::binary | std::ios::trunc) << changed; }},
        {"cut short", [&] { std::filesystem::resize_file(big.file, kInlineDraftLimit / 2); }},
        {"removed", [&] { std::filesystem::remove(big.file); }},
    };
    for (const auto& change : changes_of_the_file) {
        SCOPED_TRACE(change.what);
        change.apply();
        // The running program's next save finds its stored texts still right.
        const int64_t before = changes();
        ASSERT_TRUE(save(big.session(edited), checkpoint(1)).ok());
        EXPECT_EQ(changes(), before);
        auto loaded = load_session(*stores, db_());
        ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
        EXPECT_EQ(loaded_draft(*loaded).text, edited);
        EXPECT_EQ(loaded_draft(*loaded).saved, big.saved);
    }
}

// A draft stored with its saved text in its file alone (as earlier builds stored it) comes back
// while the file still holds that text, and the first save after the restore copies the text into
// the store, so a later change of the file costs nothing.
TEST_F(SaverFixture, ADraftWhoseSavedTextOnlyItsFileHeldIsCopiedAtTheFirstSave) {
    const FileBackedDraft big(dir.path(), kInlineDraftLimit + 100000);
    DraftText edited = big.saved;
    edited.insert(10, "x");
    ASSERT_TRUE(save(big.session(edited)).ok());
    ASSERT_TRUE(db_().exec("DELETE FROM draft_chunks WHERE side = 1 AND part > 0").ok());

    std::map<DraftKey, StoredDraft> stored;
    auto loaded = load_session(*stores, db_(), nullptr, &stored);
    ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
    ASSERT_TRUE(*loaded);
    EXPECT_EQ(loaded_draft(*loaded).text, edited);
    EXPECT_EQ(loaded_draft(*loaded).saved, big.saved);

    auto db = open_database_file(dir / "workspaces.sqlite3");
    ASSERT_TRUE(db.ok());
    saver.emplace(stores, std::move(*db), std::move(stored));
    ASSERT_TRUE(save(**loaded).ok());
    EXPECT_GT(side_bytes(db_(), 1), static_cast<int64_t>(big.saved.len()));

    std::ofstream(big.file, std::ios::binary | std::ios::trunc) << "another text";
    loaded = load_session(*stores, db_());
    ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
    EXPECT_EQ(loaded_draft(*loaded).text, edited);
    EXPECT_EQ(loaded_draft(*loaded).saved, big.saved);
}

// A large draft restored from the store is what the store holds: the first save after the restore
// writes none of its parts, however the edits before it had laid them out, a key typed after it
// writes one part, and saving the document then writes only the parts of its saved text that
// changed.
TEST_F(SaverFixture, ARestoredLargeDraftWritesOnlyWhatChangesAfterTheRestore) {
    const FileBackedDraft big(dir.path(), kInlineDraftLimit + 400000);
    struct Case {
        const char* form;
        bool beside_file;
    } const cases[] = {{"in parts", false}, {"beside its file", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        std::ofstream(big.file, std::ios::binary | std::ios::trunc) << big.saved.to_string();
        auto session = [&](const DraftText& edited, const DraftText& saved) {
            SessionState s = with_draft({edited, saved});
            if (c.beside_file)
                std::get<DocumentState>(s.tabs[0].pane_group.panes[0].second).path = big.file;
            return s;
        };
        DraftText edited = big.saved;
        edited.insert(10, "x");
        ASSERT_TRUE(save(session(edited, big.saved)).ok());
        // Text pasted into the middle leaves a part there longer than a fresh cut would.
        edited.insert(edited.len() / 2, std::string(100000, 'p'));
        ASSERT_TRUE(save(session(edited, big.saved)).ok());

        std::map<DraftKey, StoredDraft> stored;
        auto loaded = load_session(*stores, db_(), nullptr, &stored);
        ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
        ASSERT_TRUE(*loaded);
        auto db = open_database_file(dir / "workspaces.sqlite3");
        ASSERT_TRUE(db.ok());
        saver.emplace(stores, std::move(*db), std::move(stored));
        record_side1_writes();

        int64_t before = changes();
        ASSERT_TRUE(save(**loaded).ok());
        EXPECT_EQ(changes() - before, 2) << "the session row and the idle clock only";

        DraftText typed = loaded_draft(*loaded).text;
        const DraftText restored_saved = loaded_draft(*loaded).saved;
        typed.insert(typed.len() / 3, "y");
        before = changes();
        ASSERT_TRUE(save(session(typed, restored_saved)).ok());
        EXPECT_EQ(changes() - before, 3) << "the session row, the idle clock and one part";

        // Saved: the typed text is the saved text now, and its file holds it.
        if (c.beside_file)
            std::ofstream(big.file, std::ios::binary | std::ios::trunc) << typed.to_string();
        DraftText more = typed;
        more.insert(200, "z");
        ASSERT_TRUE(db_().exec("DELETE FROM side1_writes").ok());
        ASSERT_TRUE(save(session(more, typed)).ok());
        // Kept beside its file, the draft came back sharing every unchanged stretch with its saved
        // text; in parts, only up to the paste, which moved the bytes after it.
        if (c.beside_file) {
            EXPECT_LE(query_int(db_(), "SELECT count(*) FROM side1_writes"), 4);
        }

        loaded = load_session(*stores, db_());
        ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
        EXPECT_EQ(loaded_draft(*loaded).text, more);
        EXPECT_EQ(loaded_draft(*loaded).saved, typed);
        ASSERT_TRUE(save(minimal_session()).ok());
    }
}

// A saved text read back from its file arrives in pieces that can end inside a character; a
// four-byte character cut after one, two or three of its bytes still joins up whole.
TEST_F(SaverFixture, ASavedTextReadFromItsFileJoinsCharactersCutBetweenReads) {
    std::string bytes;
    for (size_t piece = 1; bytes.size() < kInlineDraftLimit + 100000; ++piece) {
        const size_t cut = 1 + piece % 3;  // the character's bytes before the piece ends
        bytes.resize(piece * 65536 - cut, 'a');
        bytes += "\U0001F600";
    }
    const Path file = dir.path() / "emoji.txt";
    std::ofstream(file, std::ios::binary) << bytes;
    const DraftText saved = make_draft_text(bytes);
    DraftText edited = saved;
    edited.insert(10, "x");
    SessionState s = with_draft({edited, saved});
    std::get<DocumentState>(s.tabs[0].pane_group.panes[0].second).path = file;
    ASSERT_TRUE(save(s).ok());
    // Only the file now holds the saved text.
    ASSERT_TRUE(db_().exec("DELETE FROM draft_chunks WHERE side = 1 AND part > 0").ok());

    auto loaded = load_session(*stores, db_());
    ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
    EXPECT_EQ(loaded_draft(*loaded).saved, saved);
    EXPECT_EQ(loaded_draft(*loaded).text, edited);
}

// A draft whose document was closed or saved leaves nothing behind in the store, in whichever
// form it was stored.
TEST_F(SaverFixture, AClosedDraftLeavesNoRowsBehind) {
    const FileBackedDraft big(dir.path(), kInlineDraftLimit + 100000);
    DraftText edited = big.saved;
    edited.insert(10, "x");
    struct Case {
        const char* form;
        SessionState session;
    } const cases[] = {
        {"inline", with_draft({make_draft_text("edited"), make_draft_text("saved")})},
        {"in parts", with_draft({edited, big.saved})},
        {"beside its file", big.session(edited)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        ASSERT_TRUE(save(c.session).ok());
        ASSERT_GT(query_int(db_(),
                            "SELECT (SELECT count(*) FROM drafts) + "
                            "(SELECT count(*) FROM draft_chunks)"),
                  0);
        ASSERT_TRUE(save(minimal_session()).ok());
        EXPECT_EQ(query_int(db_(), "SELECT count(*) FROM drafts"), 0);
        EXPECT_EQ(query_int(db_(), "SELECT count(*) FROM draft_chunks"), 0);
    }
}

// Only chat panes hand their typed input to the chat store, once each per save.
TEST_F(SaverFixture, EveryChatPaneAndNoOtherStoresItsInput) {
    std::vector<std::string> saved_titles;
    ChatStoreHooks hooks;
    hooks.save_draft = [&](const ChatState& chat) -> Result<void> {
        saved_titles.push_back(chat.title.value_or(""));
        return {};
    };
    auto db = open_database_file(dir / "workspaces.sqlite3");
    ASSERT_TRUE(db.ok());
    saver.emplace(stores, std::move(*db), std::map<DraftKey, StoredDraft>{}, hooks);
    SessionState s = minimal_session();
    ChatState first = testing::make_chat(Harness::Codex, "/tmp/app");
    first.title = "first";
    ChatState second = testing::make_chat(Harness::Claude, "/tmp/app");
    second.title = "second";
    s.tabs.push_back(tab_in(1, std::move(first)));
    s.tabs.push_back(tab_in(1, DocumentState{"/tmp/app", Path("/tmp/app/a.txt"), std::nullopt}));
    s.tabs.push_back(tab_in(1, std::move(second)));
    ASSERT_TRUE(save(s).ok());
    EXPECT_EQ(saved_titles, (std::vector<std::string>{"first", "second"}));
}

// A reference of the edited side that the store does not hold in its written form (a damaged
// or hand-edited store) leaves the draft out instead of putting wrong text together.
TEST_F(SaverFixture, AMalformedReferenceLeavesTheDraftOut) {
    const FileBackedDraft big(dir.path(), kInlineDraftLimit + 100000);
    DraftText edited = big.saved;
    edited.insert(10, "x");
    ASSERT_TRUE(save(big.session(edited)).ok());
    for (const char* part : {"=,5", "=5,", "=a,5", "=5,3", "=5", "=123456789012345678901,1", "x"}) {
        SCOPED_TRACE(part);
        auto st = db_().prepare("UPDATE draft_chunks SET content = ?1 WHERE side = 0 AND part = 1");
        ASSERT_TRUE(st.ok());
        st->bind(1, std::string(part));
        ASSERT_TRUE(st->run().ok());
        auto loaded = load_session(*stores, db_());
        ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
        ASSERT_TRUE(*loaded);
        EXPECT_FALSE(std::get<DocumentState>((*loaded)->tabs[0].pane_group.panes[0].second).draft);
    }
}
// A saved side whose parts do not make UTF-8 (a byte left over at the end, a byte that begins no
// character) fails the load rather than restore a text that is not the one stored.
TEST_F(SaverFixture, ASavedSideThatIsNotUtf8FailsTheLoad) {
    const DraftText saved = make_draft_text(std::string(kInlineDraftLimit + 10, 's'));
    ASSERT_TRUE(save(with_draft({make_draft_text("e"), saved})).ok());
    for (const char* bytes : {"C3", "FF41"}) {
        SCOPED_TRACE(bytes);
        ASSERT_TRUE(db_()
                        .exec(std::string("UPDATE draft_chunks SET content = CAST(x'") + bytes +
                              "' AS TEXT) WHERE side = 1 AND part = (SELECT max(part) FROM "
                              "draft_chunks WHERE side = 1)")
                        .ok());
        EXPECT_FALSE(load_session(*stores, db_()).ok());
    }
}
// Rows of a draft kept beside its file whose position names no document pane are passed over,
// as stray rows of the other draft forms are.
TEST_F(SaverFixture, AStrayFileBackedDraftIsPassedOver) {
    const FileBackedDraft big(dir.path(), kInlineDraftLimit + 100000);
    DraftText edited = big.saved;
    edited.insert(10, "x");
    ASSERT_TRUE(save(big.session(edited)).ok());
    ASSERT_TRUE(db_().exec("UPDATE draft_chunks SET tab = tab + 5").ok());
    auto loaded = load_session(*stores, db_());
    ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
    ASSERT_TRUE(*loaded);
    EXPECT_FALSE(loaded_draft(*loaded).text.len());
    EXPECT_GT(query_int(db_(), "SELECT count(*) FROM draft_chunks"), 0);
}

// A damaged store can hold a large draft's rows kept beside its file under a pane whose document
// names no file (an untitled document): there is no file to read the draft against, so the rows
// are passed over and the document comes back as it was saved, without a draft.
TEST_F(SaverFixture, AFileBackedDraftUnderAnUntitledDocumentIsPassedOver) {
    const FileBackedDraft big(dir.path(), kInlineDraftLimit + 100000);
    DraftText edited = big.saved;
    edited.insert(10, "x");
    ASSERT_TRUE(save(big.session(edited)).ok());
    SessionState untitled = big.session(edited);
    std::get<DocumentState>(untitled.tabs[0].pane_group.panes[0].second).path.reset();
    std::string text;
    ASSERT_TRUE(untitled.write_json(*stores, text).ok());
    auto st = db_().prepare("UPDATE session SET state = ?1 WHERE id = 1");
    ASSERT_TRUE(st.ok());
    st->bind(1, text);
    ASSERT_TRUE(st->run().ok());

    auto loaded = load_session(*stores, db_());
    ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
    ASSERT_TRUE(*loaded);
    const auto& doc = std::get<DocumentState>((**loaded).tabs[0].pane_group.panes[0].second);
    EXPECT_FALSE(doc.path);
    EXPECT_FALSE(doc.draft);
}

struct StoreFixture : ::testing::Test {
    TempDir dir{"store"};
    std::shared_ptr<agent::AgentStores> stores = std::make_shared<agent::AgentStores>();
    std::filesystem::path path = dir / "state/workspaces.sqlite3";

    OpenedSessionStore open() {
        auto opened = open_session_store(stores, path);
        EXPECT_TRUE(opened.ok()) << opened.error().to_string();
        return std::move(*opened);
    }
    void put_raw(const std::string& sql) {
        auto db = sqlite::Database::open(path);
        ASSERT_TRUE(db.ok());
        auto r = db->exec(sql);
        ASSERT_TRUE(r.ok()) << r.error().to_string();
    }
};

TEST_F(StoreFixture, NewStoreLoadsNothingAndTheNextStartLoadsWhatWasSaved) {
    {
        auto opened = open();
        EXPECT_FALSE(opened.session);
        EXPECT_FALSE(opened.checkpoint);
        SessionState s = with_draft(
            {make_draft_text(std::string(kInlineDraftLimit + 5, 'z')), make_draft_text("old")});
        Store store(std::move(opened.writer), [] { return checkpoint(7); });
        store.save_snapshot(share(s));
        auto writer = store.submit_session_with_checkpoint();
        ASSERT_TRUE(writer);
        writer->flush_and_close();
    }
    auto opened = open();
    ASSERT_TRUE(opened.session);
    ASSERT_TRUE(opened.checkpoint);
    EXPECT_EQ(*opened.checkpoint, checkpoint(7));
    const auto& doc = std::get<DocumentState>(opened.session->tabs[0].pane_group.panes[0].second);
    ASSERT_TRUE(doc.draft);
    EXPECT_EQ(doc.draft->text.len(), kInlineDraftLimit + 5);
    EXPECT_EQ(doc.draft->saved.to_string(), "old");
}

TEST_F(StoreFixture, UnreadableSessionIsLeftByteForByte) {
    { auto opened = open(); }
    std::string bad_text = R"(["not", "a", "session", "record", 1, 2, 3, 4, 5])";
    put_raw("INSERT INTO session (id, state) VALUES (1, '" + bad_text + "')");
    std::string before = read_file(path);
    for (int launch = 0; launch < 2; ++launch) {
        auto opened = open_session_store(stores, path);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(read_file(path), before);
    }
    put_raw("UPDATE session SET state = 'not json' WHERE id = 1");
    before = read_file(path);
    EXPECT_FALSE(open_session_store(stores, path).ok());
    EXPECT_EQ(read_file(path), before);
}

// A record the checks refuse costs only itself: the rest is restored and the loss is told.
TEST_F(StoreFixture, DamagedRecordsAreMendedAndTheRestRestored) {
    {
        auto opened = open();
        SessionState s = minimal_session();
        s.window.width = 100;  // refused by the writer's checks, so write it by hand
        std::string text;
        ASSERT_TRUE(s.write_json(*stores, text).ok());
        auto tree = parse_session_text(text);
        (*tree)["tabs"].push_back("not a tab");
        (*tree).erase("active_workspace");
        opened.writer.close();
        put_raw("INSERT INTO session (id, state) VALUES (1, '" + tree->dump() + "')");
    }
    auto opened = open_session_store(stores, path);
    ASSERT_TRUE(opened.ok()) << opened.error().to_string();
    ASSERT_TRUE(opened->session);
    EXPECT_EQ(opened->session->tabs.size(), 1u);
    EXPECT_EQ(opened->session->window, WindowState{});
    EXPECT_EQ(opened->session->active_workspace, 1u);
    ASSERT_EQ(opened->notices.size(), 3u);
    EXPECT_TRUE(opened->notices[0].starts_with("Left out saved tab 1: "));
    EXPECT_EQ(opened->notices[1], "Reset saved active_workspace: Invalid workspaces");
    EXPECT_EQ(opened->notices[2], "Reset saved window: Invalid window size");
}

TEST_F(StoreFixture, OldWebPaneIsUpgradedAndStrayDraftRowsStay) {
    {
        auto opened = open();
        SessionState s = minimal_session();
        s.tabs[0].pane_group.panes[0].second = BrowserState{{SavedTab{"x", ""}}, 0};
        std::string text;
        ASSERT_TRUE(s.write_json(*stores, text).ok());
        text.replace(text.find(R"({"tabs":[{"url":"x","title":""}],"active":0})"), 44,
                     R"("file:///tmp/index.html")");
        opened.writer.close();
        put_raw("INSERT INTO session (id, state) VALUES (1, '" + text +
                "');"
                "INSERT INTO drafts VALUES (5, 1, 'a', 'b'), (0, 1, 'not a', 'document')");
    }
    auto opened = open();
    ASSERT_TRUE(opened.session);
    const auto& web = std::get<BrowserState>(opened.session->tabs[0].pane_group.panes[0].second);
    EXPECT_EQ(web.tabs[0].url, "file:///tmp/index.html");
    {
        Store store(std::move(opened.writer), [] { return checkpoint(1); });
        store.save_snapshot(share(*opened.session));
    }  // dropping the store flushes and closes the writer
    auto db = sqlite::Database::open(path);
    auto st = db->prepare("SELECT state FROM session");
    ASSERT_TRUE(*st->step());
    EXPECT_NE(st->column_text(0).find(
                  R"({"Web":{"tabs":[{"url":"file:///tmp/index.html","title":""}],"active":0}})"),
              std::string::npos);
    EXPECT_EQ(query_int(*db, "SELECT count(*) FROM drafts"), 2);
}

TEST_F(StoreFixture, CheckpointThatDoesNotReadIsLeftOutAndTheSessionStillRestores) {
    {
        auto opened = open();
        Store store(std::move(opened.writer), [] { return checkpoint(1); });
        store.save_snapshot(share(minimal_session()));
    }
    struct Case {
        const char* text;
        bool reads;
        const char* notice;
    } cases[] = {
        {R"({"at":{"secs":1,"nanos":2},"run":"r","revision":3,"extra":0})", true, ""},
        {R"([{"secs":1,"nanos":2},"r",3])", true, ""},
        {R"({"at":{"secs":1,"nanos":2},"run":"r"})", false, "missing field `revision`"},
        {R"({"at":{"secs":1,"nanos":2},"run":"r","run":"s","revision":3})", false,
         "duplicate field `run`"},
        {R"([{"secs":1,"nanos":2},"r"])", false, "struct IdleCheckpoint with 3 elements"},
        {R"("not a checkpoint")", false, "expected struct IdleCheckpoint"},
    };
    for (const auto& c : cases) {
        put_raw(std::string("INSERT OR REPLACE INTO idle_clock (id, state) VALUES (1, '") + c.text +
                "')");
        auto opened = open_session_store(stores, path);
        ASSERT_TRUE(opened.ok()) << c.text;
        EXPECT_TRUE(opened->session) << c.text;
        EXPECT_EQ(opened->checkpoint.has_value(), c.reads) << c.text;
        if (c.reads)
            continue;
        ASSERT_EQ(opened->notices.size(), 1u) << c.text;
        EXPECT_TRUE(opened->notices[0].starts_with("Cannot restore idle clock: "))
            << opened->notices[0];
        EXPECT_NE(opened->notices[0].find(c.notice), std::string::npos) << opened->notices[0];
    }
}

TEST_F(StoreFixture, ATabWithARatioOutsideItsRangeIsLeftOutAndTheRestRestores) {
    {
        auto opened = open();
        SessionState s = with_draft({make_draft_text("edited"), make_draft_text("saved")}, 2);
        s.tabs[0].pane_group.layout.root = LayoutNode{
            SplitNode{2, Axis::Vertical, 1.5f, LayoutNode{PaneNode{1}}, LayoutNode{PaneNode{3}}}};
        s.tabs[0].pane_group.layout.next_id = 4;
        s.tabs[0].pane_group.panes.emplace_back(3, FilesState{"/tmp"});
        s.workspaces[0].selected_tab = 2;
        s.active = 2;
        s.sent = {{0, 1, "gone"}, {2, 1, "kept"}};
        // The writer refuses such a session, so it goes in by hand, drafts by stored position.
        std::string text;
        ASSERT_TRUE(s.write_json(*stores, text).ok());
        opened.writer.close();
        put_raw("INSERT INTO session (id, state) VALUES (1, '" + text + "')");
        put_raw("INSERT INTO drafts (tab, pane, text, saved) VALUES (2, 1, 'edited', 'saved')");
    }
    auto opened = open();
    ASSERT_TRUE(opened.session);
    const SessionState& s = *opened.session;
    ASSERT_EQ(s.tabs.size(), 2u);
    EXPECT_EQ(s.active, 1u);
    EXPECT_EQ(s.workspaces[0].selected_tab, 1u);
    EXPECT_EQ(s.sent, (std::vector<SentState>{{1, 1, "kept"}}));
    const auto& doc = std::get<DocumentState>(s.tabs[1].pane_group.panes[0].second);
    ASSERT_TRUE(doc.draft) << "the draft follows its tab";
    EXPECT_EQ(doc.draft->text.to_string(), "edited");
    ASSERT_EQ(opened.notices.size(), 1u);
    EXPECT_EQ(opened.notices[0], "Left out saved tab 0: Invalid pane layout");

    // The first save stores the drafts under the tabs' new positions only.
    Store store(std::move(opened.writer), [] { return checkpoint(2); });
    store.save_snapshot(share(s));
    auto writer = store.submit_session_with_checkpoint();
    ASSERT_TRUE(writer);
    writer->flush_and_close();
    auto db = sqlite::Database::open(path);
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(query_int(*db, "SELECT count(*) FROM drafts"), 1);
    EXPECT_EQ(query_int(*db, "SELECT tab FROM drafts"), 1);
}

TEST_F(StoreFixture, LaunchReportsAFailedOpeningAndDropsLaterSnapshots) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto launched = open_store_at_launch(stores, path.parent_path(), [] { return checkpoint(1); });
    EXPECT_EQ(launched.restore_message, "Cannot restore session: Database must be a regular file");
    EXPECT_FALSE(launched.store.has_writer());
    launched.store.save_snapshot(share(minimal_session()));  // dropped
    EXPECT_FALSE(launched.store.submit_session_with_checkpoint());

    auto no_home = open_store_at_launch(stores, Error("Home directory is unavailable"), nullptr);
    EXPECT_EQ(no_home.restore_message, "Cannot restore session: Home directory is unavailable");
}

// A session that cannot be read must not leave this and every later run without a writer: the
// file is set aside byte for byte and a fresh store saves this run's window.
TEST_F(StoreFixture, AnUnreadableSessionIsSetAsideAndAFreshStoreSavesAgain) {
    open().writer.close();
    put_raw("INSERT INTO session (id, state) VALUES (1, '{not json')");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);  // as a copied-in or planted file may be
    const std::string before = read_file(path);

    auto launched = open_store_at_launch(stores, path.parent_path(), [] { return checkpoint(1); });
    ASSERT_TRUE(launched.restore_message);
    const std::string& message = *launched.restore_message;
    EXPECT_TRUE(message.starts_with("Cannot restore session: ")) << message;
    const std::string kept = ". The saved session was kept as " + path.string() + ".rejected-";
    auto at = message.find(kept);
    ASSERT_NE(at, std::string::npos) << message;
    std::filesystem::path aside =
        message.substr(at + kept.size() - path.string().size() - std::string(".rejected-").size());
    EXPECT_EQ(read_file(aside), before);
    struct stat st {};
    ASSERT_EQ(::stat(aside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(launched.session);

    ASSERT_TRUE(launched.store.has_writer());
    launched.store.save_snapshot(share(minimal_session()));
    auto writer = launched.store.submit_session_with_checkpoint();
    ASSERT_TRUE(writer);
    writer->flush_and_close();
    auto reopened = open();
    ASSERT_TRUE(reopened.session);
    EXPECT_EQ(reopened.session->workspaces[0].name, "App");
}

// The store's log and shared-memory files go with it, ahead of the main file, so the copy kept
// aside holds what the log still held; each file kept is made private, and only files are: a
// folder planted in a side file's place keeps its mode.
TEST_F(StoreFixture, ASetAsideStoreTakesItsSideFilesAlong) {
    std::filesystem::create_directories(path.parent_path());
    auto side = [&](const std::filesystem::path& base, const char* suffix) {
        std::filesystem::path p = base;
        p += suffix;
        return p;
    };
    write_file(path, "main");
    write_file(side(path, "-wal"), "log");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(side(path, "-wal").c_str(), 0644), 0);
    std::filesystem::create_directory(side(path, "-shm"));
    ASSERT_EQ(::chmod(side(path, "-shm").c_str(), 0755), 0);

    auto aside = set_aside_rejected_store(path);
    ASSERT_TRUE(aside.ok()) << aside.error().to_string();
    EXPECT_EQ(read_file(*aside), "main");
    EXPECT_EQ(read_file(side(*aside, "-wal")), "log");
    auto mode = [](const std::filesystem::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(*aside), 0600u);
    EXPECT_EQ(mode(side(*aside, "-wal")), 0600u);
    EXPECT_EQ(mode(side(*aside, "-shm")), 0755u);
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_FALSE(std::filesystem::exists(side(path, suffix))) << suffix;
}

// A path that is not a store file is never moved or replaced.
TEST_F(StoreFixture, ALinkInPlaceOfTheStoreIsNotSetAside) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(dir / "elsewhere", path);
    auto launched = open_store_at_launch(stores, path.parent_path(), [] { return checkpoint(1); });
    ASSERT_TRUE(launched.restore_message);
    EXPECT_EQ(launched.restore_message->find(". The saved session was kept as "),
              std::string::npos);
    EXPECT_FALSE(launched.store.has_writer());
    EXPECT_TRUE(std::filesystem::is_symlink(path));
}

TEST_F(StoreFixture, QuitHandsInTheLastSnapshotWithAForcedCheckpoint) {
    auto launched = open_store_at_launch(stores, path.parent_path(), [] { return checkpoint(1); });
    ASSERT_FALSE(launched.restore_message) << *launched.restore_message;
    Store store = std::move(launched.store);  // as the application global would hold it
    store.save_snapshot(share(minimal_session()));
    auto writer = store.submit_session_with_checkpoint();
    ASSERT_TRUE(writer);
    auto done = persist::spawn_flush_and_close(std::move(*writer));
    ASSERT_EQ(done.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    auto reopened = open();
    ASSERT_TRUE(reopened.session);
    EXPECT_EQ(reopened.checkpoint, checkpoint(1));
}

// A session whose workspaces are all gone is still restored (the window then makes its own
// first workspace), not refused as a whole.
TEST_F(StoreFixture, ASessionWithoutWorkspacesStillRestores) {
    open().writer.close();
    put_raw(R"(INSERT INTO session (id, state) VALUES (1, '{"workspaces":[],"active_workspace":0,)"
            R"("window":{"x":0.0,"y":0.0,"width":1100.0,"height":740.0,"maximized":false,)"
            R"("fullscreen":false},"tabs":[],"active":null,"closed_chats":[],"sent":[],)"
            R"("chat_homes":[]}'))");
    auto opened = open_session_store(stores, path);
    ASSERT_TRUE(opened.ok()) << opened.error().to_string();
    ASSERT_TRUE(opened->session);
    EXPECT_TRUE(opened->session->workspaces.empty());
}

}  // namespace
}  // namespace zephrin::app_state
