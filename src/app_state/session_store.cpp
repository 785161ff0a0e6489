#include "app_state/session_store.h"

#include <algorithm>
#include <set>

#include "agent/journal/chat_input_store.h"
#include "agent/journal/drafts.h"
#include "app_state/texts.h"
#include "base/database_file.h"
#include "persist/json_read.h"
#include "persist/json_text.h"

namespace zephrin::app_state {
namespace {

using persist::json_read::Absent;
using persist::json_read::Json;
namespace jr = persist::json_read;
namespace jt = persist::json_text;

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS session (\n"
    "                id INTEGER PRIMARY KEY CHECK (id = 1), state TEXT NOT NULL\n"
    "            );\n"
    "            CREATE TABLE IF NOT EXISTS idle_clock (\n"
    "                id INTEGER PRIMARY KEY CHECK (id = 1), state TEXT NOT NULL\n"
    "            );\n"
    "            CREATE TABLE IF NOT EXISTS drafts (\n"
    "                tab INTEGER NOT NULL, pane INTEGER NOT NULL,\n"
    "                text TEXT NOT NULL, saved TEXT NOT NULL,\n"
    "                PRIMARY KEY (tab, pane)\n"
    "            );\n"
    "            CREATE TABLE IF NOT EXISTS draft_chunks (\n"
    "                tab INTEGER NOT NULL, pane INTEGER NOT NULL, side INTEGER NOT NULL,\n"
    "                part INTEGER NOT NULL, content TEXT NOT NULL,\n"
    "                PRIMARY KEY (tab, pane, side, part)\n"
    "            );";

constexpr std::string_view kUpsertSession =
    "INSERT INTO session (id, state) VALUES (1, ?1)\n"
    "                         ON CONFLICT(id) DO UPDATE SET state = excluded.state";
constexpr std::string_view kUpsertIdleClock =
    "INSERT INTO idle_clock (id, state) VALUES (1, ?1)\n"
    "         ON CONFLICT(id) DO UPDATE SET state = excluded.state";
constexpr std::string_view kUpsertPart =
    "INSERT INTO draft_chunks (tab, pane, side, part, content) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(tab, pane, side, part) DO UPDATE SET content = excluded.content WHERE content != "
    "excluded.content";
constexpr std::string_view kSelectSide =
    "SELECT content FROM draft_chunks WHERE tab = ?1 AND pane = ?2 AND side = ?3 ORDER BY part";

// Texts are cut into runs of whole characters of about this size; parts consist of whole runs.
constexpr size_t kRunSize = 4096;

size_t run_end(const std::string& text, size_t pos) {
    size_t end = std::min(pos + kRunSize, text.size());
    while (end < text.size() && end > pos && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    if (end == pos)
        end = std::min(pos + kRunSize, text.size());  // not UTF-8: cut anyway
    return end;
}

Result<uint32_t> column_u32(const sqlite::Statement& st, int column) {
    int64_t v = st.column_int64(column);
    if (v < 0 || v > static_cast<int64_t>(UINT32_MAX))
        return Error("out of range integral type conversion attempted");
    return static_cast<uint32_t>(v);
}

// The document content a draft key names, if any.
DocumentState* document_at(SessionState& s, uint32_t tab, uint32_t pane) {
    if (tab >= s.tabs.size())
        return nullptr;
    for (auto& [id, item] : s.tabs[tab].pane_group.panes)
        if (id == pane)
            return std::get_if<DocumentState>(&item);
    return nullptr;
}

Result<std::string> read_side(sqlite::Database& db, uint32_t tab, uint32_t pane, uint32_t side) {
    auto st = ZTRY(db.prepare(kSelectSide));
    st.bind(1, static_cast<int64_t>(tab))
        .bind(2, static_cast<int64_t>(pane))
        .bind(3, static_cast<int64_t>(side));
    std::string out;
    while (ZTRY(st.step())) {
        if (!st.is_text(0))
            return Error("Invalid column type: draft part is not text");
        std::string part = st.column_text(0);
        if (out.size() + part.size() > kRecoveryTextLimit)
            return Error(std::string(texts::kRecoveryTooLarge));
        // Each part of the edited side must stand alone as UTF-8; the saved side as a whole.
        if (side == 0 && !jt::is_valid_utf8(part))
            return Error("invalid utf-8 sequence in draft part");
        out += part;
    }
    if (!jt::is_valid_utf8(out))
        return Error("invalid utf-8 sequence in draft text");
    return out;
}

Result<void> exec_with_key(sqlite::Database& db, std::string_view sql, const DraftKey& key) {
    auto st = ZTRY(db.prepare(sql));
    st.bind(1, static_cast<int64_t>(key.first)).bind(2, static_cast<int64_t>(key.second));
    return st.run();
}

}  // namespace

std::string IdleCheckpoint::to_json() const {
    std::string out = "{\"at\":{\"secs\":";
    jt::append_u64(out, at.secs);
    out += ",\"nanos\":";
    jt::append_u64(out, at.nanos);
    out += "},\"run\":";
    jt::append_string(out, run);
    out += ",\"revision\":";
    jt::append_u64(out, revision);
    out += '}';
    return out;
}

Result<IdleCheckpoint> IdleCheckpoint::from_json(std::string_view text) {
    // A key given twice at the top level or one level down is refused.
    Json tree = ZTRY(jr::parse(text, [](size_t depth, std::string_view) { return depth <= 1; }));
    auto rec = ZTRY(jr::Record::open(tree, "struct IdleCheckpoint", 3));
    if (rec.is_array() && tree.size() != 3)
        return Error("invalid length " + std::to_string(tree.size()) +
                     ", expected struct IdleCheckpoint with 3 elements");
    IdleCheckpoint c;
    auto at =
        ZTRY(jr::Record::open(*ZTRY(rec.field(0, "at", Absent::Fails)), "struct Duration", 2));
    c.at.secs = ZTRY(jr::read_u64(*ZTRY(at.field(0, "secs", Absent::Fails))));
    uint32_t nanos = ZTRY(jr::read_u32(*ZTRY(at.field(1, "nanos", Absent::Fails))));
    if (nanos >= 1'000'000'000u)
        return Error("invalid value: nanos must be below 1000000000");
    c.at.nanos = nanos;
    c.run = ZTRY(jr::read_string(*ZTRY(rec.field(1, "run", Absent::Fails))));
    c.revision = ZTRY(jr::read_u64(*ZTRY(rec.field(2, "revision", Absent::Fails))));
    return c;
}

bool checkpoint_changed(const IdleCheckpoint& a, const IdleCheckpoint& b) {
    return a.run != b.run || a.revision != b.revision;
}

ChatStoreHooks journal_chat_store_hooks(std::shared_ptr<agent::AgentStores> stores,
                                        std::function<void(const std::string&)> draft_save_failed) {
    ChatStoreHooks hooks;
    hooks.draft_save_failed = std::move(draft_save_failed);
    hooks.save_draft = [stores](const ChatState& chat) { return agent::save_draft(*stores, chat); };
    hooks.purge_stale_chat_input = [stores](const SessionState& state) {
        // Every recovery id the session still refers to, open chats and closed ones.
        std::set<std::string> referenced;
        auto collect = [&](const TabState& tab) {
            for (const auto& [id, item] : tab.pane_group.panes)
                if (const auto* chat = std::get_if<ChatState>(&item); chat && chat->recovery)
                    referenced.insert(chat->recovery->id);
        };
        for (const auto& tab : state.tabs)
            collect(tab);
        for (const auto& closed : state.closed_chats)
            collect(closed.tab);
        return agent::purge_stale_chat_input(*stores, referenced);
    };
    return hooks;
}

std::map<DraftKey, DocumentDraft> live_document_drafts(const std::vector<TabState>& tabs) {
    std::map<DraftKey, DocumentDraft> out;
    for (size_t t = 0; t < tabs.size(); ++t) {
        for (const auto& [id, item] : tabs[t].pane_group.panes) {
            const auto* doc = std::get_if<DocumentState>(&item);
            if (doc && doc->draft)
                out[{static_cast<uint32_t>(t), id}] = *doc->draft;
        }
    }
    return out;
}

Result<void> write_idle_checkpoint(sqlite::Database& db, const IdleCheckpoint& checkpoint) {
    auto st = ZTRY(db.prepare(kUpsertIdleClock));
    st.bind(1, checkpoint.to_json());
    return st.run();
}

Result<std::optional<SessionState>> load_session(agent::AgentStores& stores, sqlite::Database& db,
                                                 std::vector<std::string>* left_out) {
    std::string text;
    {
        auto st = ZTRY(db.prepare("SELECT state FROM session WHERE id = 1"));
        if (!ZTRY(st.step()) || st.is_null(0))
            return std::optional<SessionState>();
        text = st.column_text(0);
    }
    Json tree = ZTRY(parse_session_text(text));
    upgrade_old_web_panes(tree);
    std::vector<std::string> notes;
    SessionState session = ZTRY(SessionState::read_json_salvaging(stores, tree, notes));

    {
        auto st = ZTRY(db.prepare("SELECT tab, pane, text, saved FROM drafts"));
        while (ZTRY(st.step())) {
            uint32_t tab = ZTRY(column_u32(st, 0));
            uint32_t pane = ZTRY(column_u32(st, 1));
            if (DocumentState* doc = document_at(session, tab, pane))
                doc->draft = DocumentDraft{make_draft_text(st.column_text(2)),
                                           make_draft_text(st.column_text(3))};
        }
    }
    std::vector<DraftKey> chunked;
    {
        auto st = ZTRY(db.prepare("SELECT DISTINCT tab, pane FROM draft_chunks"));
        while (ZTRY(st.step()))
            chunked.emplace_back(ZTRY(column_u32(st, 0)), ZTRY(column_u32(st, 1)));
    }
    for (const auto& [tab, pane] : chunked) {
        DocumentState* doc = document_at(session, tab, pane);
        if (!doc)
            continue;
        DraftText saved = make_draft_text(ZTRY(read_side(db, tab, pane, 1)));
        std::string edited = ZTRY(read_side(db, tab, pane, 0));
        // An edited text equal to the saved one shares its storage.
        DraftText text = edited == *saved ? saved : make_draft_text(std::move(edited));
        doc->draft = DocumentDraft{std::move(text), std::move(saved)};
    }
    // Drafts are attached by their stored positions first, so they follow their tab when a
    // refused tab before it is left out.
    session.repair(notes);
    // Mended above; a session left without workspaces gets the window's own first one.
    if (!session.workspaces.empty())
        ZTRY(session.validate());
    if (left_out)
        *left_out = std::move(notes);
    return std::optional<SessionState>(std::move(session));
}

SessionSaver::SessionSaver(std::shared_ptr<agent::AgentStores> stores, sqlite::Database db,
                           std::map<DraftKey, DocumentDraft> draft_cache, ChatStoreHooks hooks)
    : stores_(std::move(stores)),
      db_(std::move(db)),
      draft_cache_(std::move(draft_cache)),
      hooks_(std::move(hooks)) {}

void SessionSaver::run_cleanup_if_due(const SessionState& state, bool due) {
    if (!due || !hooks_.purge_stale_chat_input)
        return;
    if (auto r = hooks_.purge_stale_chat_input(state); !r.ok()) {
        std::fprintf(stderr, "%s%s\n", texts::kCleaningChatRecovery.data(),
                     r.error().to_string().c_str());
        return;
    }
    last_cleanup_ = std::chrono::steady_clock::now();
}

Result<void> SessionSaver::write_draft(const DraftKey& key, const DocumentDraft& draft) {
    if (draft.text->size() <= kInlineDraftLimit && draft.saved->size() <= kInlineDraftLimit) {
        ZTRY(exec_with_key(db_, "DELETE FROM draft_chunks WHERE tab = ?1 AND pane = ?2", key));
        auto st = ZTRY(db_.prepare(
            "INSERT OR REPLACE INTO drafts (tab, pane, text, saved) VALUES (?1, ?2, ?3, ?4)"));
        st.bind(1, static_cast<int64_t>(key.first)).bind(2, static_cast<int64_t>(key.second));
        st.bind(3, *draft.text).bind(4, *draft.saved);
        return st.run();
    }
    ZTRY(exec_with_key(db_, "DELETE FROM drafts WHERE tab = ?1 AND pane = ?2", key));
    auto cached = draft_cache_.find(key);
    bool cached_chunked =
        cached != draft_cache_.end() && (cached->second.text->size() > kInlineDraftLimit ||
                                         cached->second.saved->size() > kInlineDraftLimit);
    for (uint32_t side : {0u, 1u}) {
        const DraftText& text = side == 0 ? draft.text : draft.saved;
        if (cached_chunked) {
            const DraftText& old = side == 0 ? cached->second.text : cached->second.saved;
            if (DocumentDraft::same_text(old, text))
                continue;  // its stored parts are still right
        }
        auto upsert = ZTRY(db_.prepare(kUpsertPart));
        std::string buffer;
        buffer.reserve(kDraftPartSize);
        int32_t part = 0;
        auto store = [&](int32_t number) -> Result<void> {
            upsert.reset();
            upsert.bind(1, static_cast<int64_t>(key.first))
                .bind(2, static_cast<int64_t>(key.second));
            upsert.bind(3, static_cast<int64_t>(side))
                .bind(4, static_cast<int64_t>(number))
                .bind(5, buffer);
            return upsert.run();
        };
        for (size_t pos = 0; pos < text->size();) {
            size_t end = run_end(*text, pos);
            buffer.append(*text, pos, end - pos);
            pos = end;
            if (buffer.size() >= kDraftPartSize) {
                ZTRY(store(part));
                buffer.clear();
                ++part;
            }
        }
        ZTRY(store(part));
        auto trim = ZTRY(db_.prepare(
            "DELETE FROM draft_chunks WHERE tab = ?1 AND pane = ?2 AND side = ?3 AND part > ?4"));
        trim.bind(1, static_cast<int64_t>(key.first)).bind(2, static_cast<int64_t>(key.second));
        trim.bind(3, static_cast<int64_t>(side)).bind(4, static_cast<int64_t>(part));
        ZTRY(trim.run());
    }
    return ok();
}

Result<void> SessionSaver::save(const SessionSubmission& submission) {
    const SessionState& state = *submission.state;
    ZTRY(state.validate());
    std::string json;
    ZTRY(state.write_json(*stores_, json));
    if (json.size() > kSessionJsonLimit)
        return Error(std::string(texts::kSessionTooLarge));

    auto live = live_document_drafts(state.tabs);
    if (rewrite_drafts_)
        draft_cache_.clear();
    std::vector<DraftKey> changed;
    for (const auto& [key, draft] : live) {
        auto it = draft_cache_.find(key);
        if (it == draft_cache_.end() || !(it->second == draft))
            changed.push_back(key);
    }
    std::vector<DraftKey> stale;
    for (const auto& [key, draft] : draft_cache_)
        if (!live.count(key))
            stale.push_back(key);

    bool cleanup_due = !last_cleanup_ ||
                       std::chrono::steady_clock::now() - *last_cleanup_ >= std::chrono::hours(1);

    if (json == last_json_ && changed.empty() && stale.empty() && !rewrite_drafts_) {
        if (submission.force_checkpoint || !last_checkpoint_ ||
            checkpoint_changed(submission.checkpoint, *last_checkpoint_)) {
            ZTRY(write_idle_checkpoint(db_, submission.checkpoint));
            last_checkpoint_ = submission.checkpoint;
        }
        run_cleanup_if_due(state, cleanup_due);
        return ok();
    }

    if (hooks_.save_draft) {
        std::optional<std::string> failed;
        for (const auto& tab : state.tabs) {
            for (const auto& [id, item] : tab.pane_group.panes) {
                const auto* chat = std::get_if<ChatState>(&item);
                if (!chat)
                    continue;
                if (auto r = hooks_.save_draft(*chat); !r.ok()) {
                    std::string error = r.error().to_string();
                    std::fprintf(stderr, "%s%s\n", texts::kSavingChatInput.data(), error.c_str());
                    if (!failed)
                        failed = std::move(error);
                }
            }
        }
        // What the user types is at stake, so they hear of it; a store that keeps failing (a full
        // disk) is told once, not on every save.
        if (failed && !drafts_failing_ && hooks_.draft_save_failed)
            hooks_.draft_save_failed(*failed);
        drafts_failing_ = failed.has_value();
    }

    auto write = [&]() -> Result<void> {
        {
            auto st = ZTRY(db_.prepare(kUpsertSession));
            st.bind(1, json);
            ZTRY(st.run());
        }
        ZTRY(write_idle_checkpoint(db_, submission.checkpoint));
        if (rewrite_drafts_) {
            // Stored positions no longer match the tabs: every draft is written afresh.
            ZTRY(db_.exec("DELETE FROM drafts; DELETE FROM draft_chunks;"));
        }
        for (const auto& key : changed)
            ZTRY(write_draft(key, live.at(key)));
        for (const auto& key : stale) {
            ZTRY(exec_with_key(db_, "DELETE FROM drafts WHERE tab = ?1 AND pane = ?2", key));
            ZTRY(exec_with_key(db_, "DELETE FROM draft_chunks WHERE tab = ?1 AND pane = ?2", key));
        }
        return {};
    };
    ZTRY(sqlite::in_transaction(db_, sqlite::Begin::Immediate, write));
    last_checkpoint_ = submission.checkpoint;
    rewrite_drafts_ = false;
    run_cleanup_if_due(state, cleanup_due);
    draft_cache_ = std::move(live);
    last_json_ = std::move(json);
    return ok();
}

Result<OpenedSessionStore> open_session_store(std::shared_ptr<agent::AgentStores> stores,
                                              const std::filesystem::path& path,
                                              ChatStoreHooks hooks, OpenFailure* failed_at) {
    OpenFailure ignored;
    OpenFailure& stage = failed_at ? *failed_at : ignored;
    stage = OpenFailure::File;
    sqlite::Database db = ZTRY(open_database_file(path));
    stage = OpenFailure::Contents;
    std::optional<SessionState> session;
    std::optional<IdleCheckpoint> checkpoint;
    std::vector<std::string> notices;
    auto read = [&]() -> Result<void> {
        ZTRY(require_known_tables(db, {"session", "idle_clock", "drafts", "draft_chunks"}));
        ZTRY(db.exec(kSchema));
        session = ZTRY(load_session(*stores, db, &notices));
        {
            auto st = ZTRY(db.prepare("SELECT state FROM idle_clock WHERE id = 1"));
            if (ZTRY(st.step())) {
                // An unreadable checkpoint costs only the carried-over idle times: the clock
                // starts fresh and the session is restored.
                auto read_checkpoint = IdleCheckpoint::from_json(st.column_text(0));
                if (read_checkpoint.ok())
                    checkpoint = std::move(*read_checkpoint);
                else
                    notices.push_back(std::string(texts::kCannotRestoreIdleClock) +
                                      read_checkpoint.error().to_string());
            }
        }
        return {};
    };
    ZTRY(sqlite::in_transaction(db, sqlite::Begin::Immediate, read));
    ZTRY(db.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"));
    std::map<DraftKey, DocumentDraft> cache;
    if (session)
        cache = live_document_drafts(session->tabs);

    auto saver =
        std::make_shared<SessionSaver>(stores, std::move(db), std::move(cache), std::move(hooks));
    // Drafts are stored by tab position: after any mending they are written afresh.
    bool tabs_left_out = !notices.empty();
    if (tabs_left_out)
        saver->rewrite_drafts();
    stage = OpenFailure::Writer;
    auto writer = ZTRY(SessionWriter::spawn(
        std::string(texts::kCannotSaveSession), std::string(texts::kWriterThread),
        [saver](SessionSubmission& s) { return saver->save(s); }));
    return OpenedSessionStore{std::move(session), std::move(checkpoint), std::move(writer),
                              std::move(notices)};
}

}  // namespace zephrin::app_state
