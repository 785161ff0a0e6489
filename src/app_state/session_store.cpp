#include "app_state/session_store.h"

#include <algorithm>
#include <set>

#include "agent/journal/chat_input_store.h"
#include "agent/journal/drafts.h"
#include "app_state/draft_file.h"
#include "app_state/draft_parts.h"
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

// Builds a rope from UTF-8 pieces that may cut a character in two, so that a large text is never
// held twice: each piece goes into the rope as soon as its characters are whole.
class PartsToRope {
public:
    void append(std::string_view piece) {
        pending_.append(piece);
        // An incomplete character at the end waits for the next piece.
        size_t whole = pending_.size();
        for (size_t back = 1; back <= 3 && back <= pending_.size(); ++back) {
            const auto c = static_cast<unsigned char>(pending_[pending_.size() - back]);
            if ((c & 0xC0) == 0x80)
                continue;
            const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (need > back)
                whole = pending_.size() - back;
            break;
        }
        const std::string_view ready(pending_.data(), whole);
        if (!ready.empty()) {
            invalid_ = invalid_ || !jt::is_valid_utf8(ready);
            const size_t end = rope_.len();
            rope_.splice(end, end, components::Rope(ready));
        }
        pending_.erase(0, whole);
    }
    Result<components::Rope> finish() {
        if (invalid_ || !pending_.empty())
            return Error("invalid utf-8 sequence in draft text");
        return std::move(rope_);
    }

private:
    components::Rope rope_;
    std::string pending_;
    bool invalid_{false};
};

// The saved side (side 1) of a chunked draft: its parts as one UTF-8 stream.
Result<components::Rope> read_saved_side(sqlite::Database& db, uint32_t tab, uint32_t pane,
                                         PartEnds& ends) {
    auto st = ZTRY(db.prepare(kSelectSide));
    st.bind(1, static_cast<int64_t>(tab))
        .bind(2, static_cast<int64_t>(pane))
        .bind(3, static_cast<int64_t>(1));
    PartsToRope rope;
    size_t total = 0;
    while (ZTRY(st.step())) {
        if (!st.is_text(0))
            return Error("Invalid column type: draft part is not text");
        const std::string part = st.column_text(0);
        total += part.size();
        if (total > kRecoveryTextLimit)
            return Error(std::string(texts::kRecoveryTooLarge));
        rope.append(part);
        ends.push_back(total);
    }
    return rope.finish();
}

// The edited side (side 0), derived from a copy of the saved text: where a part holds the saved
// text's bytes at the same place, the copy keeps them, so the two texts share every unchanged
// stretch as they did in the editor.
Result<components::Rope> read_edited_side(sqlite::Database& db, uint32_t tab, uint32_t pane,
                                          const components::Rope& saved, PartEnds& ends) {
    auto st = ZTRY(db.prepare(kSelectSide));
    st.bind(1, static_cast<int64_t>(tab))
        .bind(2, static_cast<int64_t>(pane))
        .bind(3, static_cast<int64_t>(0));
    components::Rope text = saved;
    size_t offset = 0;
    while (ZTRY(st.step())) {
        if (!st.is_text(0))
            return Error("Invalid column type: draft part is not text");
        const std::string part = st.column_text(0);
        if (!jt::is_valid_utf8(part))
            return Error("invalid utf-8 sequence in draft part");
        const size_t end = offset + part.size();
        if (end > kRecoveryTextLimit)
            return Error(std::string(texts::kRecoveryTooLarge));
        // Parts before this one made the copy exactly `offset` bytes long up to here.
        const size_t from = std::min(offset, text.len());
        const size_t until = text.clamp_to_char_boundary(std::min(end, text.len()), true);
        if (text.substr(from, until) != part)
            text.replace(from, until, part);
        offset = end;
        ends.push_back(end);
    }
    if (offset < text.len())
        text.remove(offset, text.len());
    return text;
}

// A side counts as unchanged without a look at its bytes when it is the stored rope itself. A
// small side is then compared; a large one is left to the part-by-part write, which finds what
// changed by the chunks the two texts share.
bool unchanged_side(const DraftText& stored, const DraftText& now) {
    if (stored.same_storage(now))
        return true;
    if (stored.len() != now.len() || now.len() > kInlineDraftLimit)
        return false;
    return stored == now;
}

bool unchanged_draft(const DocumentDraft& stored, const DocumentDraft& now) {
    return unchanged_side(stored.text, now.text) && unchanged_side(stored.saved, now.saved);
}

Result<void> exec_with_key(sqlite::Database& db, std::string_view sql, const DraftKey& key) {
    auto st = ZTRY(db.prepare(sql));
    st.bind(1, static_cast<int64_t>(key.first)).bind(2, static_cast<int64_t>(key.second));
    return st.run();
}

DraftKey file_backed_key(const DraftKey& key) {
    return {key.first | kFileBackedTab, key.second};
}

// Removes a draft's parts in both of their forms.
Result<void> delete_draft_parts(sqlite::Database& db, const DraftKey& key) {
    constexpr std::string_view kDelete = "DELETE FROM draft_chunks WHERE tab = ?1 AND pane = ?2";
    ZTRY(exec_with_key(db, kDelete, key));
    return exec_with_key(db, kDelete, file_backed_key(key));
}

// The file a document pane shows, absolute.
std::optional<Path> document_file(const SessionState& s, const DraftKey& key) {
    if (key.first >= s.tabs.size())
        return std::nullopt;
    for (const auto& [id, item] : s.tabs[key.first].pane_group.panes) {
        const auto* doc = std::get_if<DocumentState>(&item);
        if (id != key.second || !doc || !doc->path)
            continue;
        return doc->path->is_absolute() ? *doc->path : doc->root / *doc->path;
    }
    return std::nullopt;
}

// A part of the edited side of a file-backed draft: a stretch of the saved text, or bytes of its
// own.
std::string reference_part(size_t begin, size_t end) {
    return "=" + std::to_string(begin) + "," + std::to_string(end);
}

std::optional<std::pair<size_t, size_t>> parse_reference_part(std::string_view part) {
    if (part.empty() || part[0] != '=')
        return std::nullopt;
    const size_t comma = part.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    auto number = [](std::string_view digits) -> std::optional<size_t> {
        if (digits.empty() || digits.size() > 19)
            return std::nullopt;
        size_t v = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            v = v * 10 + static_cast<size_t>(c - '0');
        }
        return v;
    };
    auto begin = number(part.substr(1, comma - 1));
    auto end = number(part.substr(comma + 1));
    if (!begin || !end || *begin > *end)
        return std::nullopt;
    return std::make_pair(*begin, *end);
}

// A file-backed draft as stored under `stored_key`, for the document pane at `document_path`.
// Side 1 holds the file's record in part 0 and, from part 1 on, the saved text itself, so the
// draft comes back whole whatever the file did meanwhile; a file that differs from the saved text
// is then the document's outside change, which the document tells once it reads the file. Drafts
// stored before the copy was kept have the record alone: their saved text is the file's, and
// when the file no longer holds it the draft cannot be put together and is left out with a line
// on standard error.
Result<std::optional<StoredDraft>> read_file_backed(sqlite::Database& db,
                                                    const DraftKey& stored_key,
                                                    const Path& document_path) {
    auto st = ZTRY(db.prepare(
        "SELECT part, content FROM draft_chunks WHERE tab = ?1 AND pane = ?2 AND side = 1 ORDER BY "
        "part"));
    st.bind(1, static_cast<int64_t>(stored_key.first))
        .bind(2, static_cast<int64_t>(stored_key.second));
    if (!ZTRY(st.step()) || st.column_int64(0) != 0 || !st.is_text(1))
        return std::optional<StoredDraft>();
    auto ref = DraftFileRef::from_json(st.column_text(1));
    auto left_out = [&](const std::string& cause) {
        std::fprintf(stderr, "%s%s: %s\n", texts::kLeftOutDraft.data(),
                     document_path.string().c_str(), cause.c_str());
        return std::optional<StoredDraft>();
    };
    if (!ref.ok())
        return left_out(ref.error().to_string());

    StoredDraft out;
    PartsToRope saved_parts;
    size_t copied = 0;
    while (ZTRY(st.step())) {
        if (!st.is_text(1))
            return left_out("draft part is not text");
        const std::string part = st.column_text(1);
        copied += part.size();
        if (copied > kRecoveryTextLimit)
            return Error(std::string(texts::kRecoveryTooLarge));
        saved_parts.append(part);
        out.parts[1].push_back(copied);
    }
    if (out.parts[1].empty()) {
        if (ref->path != document_path)
            return left_out("stored for another file");
        if (auto r =
                read_referenced_file(*ref, kRecoveryTextLimit,
                                     [&](std::string_view piece) { saved_parts.append(piece); });
            !r.ok())
            return left_out(r.error().to_string());
    }
    auto saved = saved_parts.finish();
    if (!saved.ok())
        return left_out(saved.error().to_string());

    components::Rope text;
    auto parts = ZTRY(db.prepare(kSelectSide));
    parts.bind(1, static_cast<int64_t>(stored_key.first))
        .bind(2, static_cast<int64_t>(stored_key.second))
        .bind(3, static_cast<int64_t>(0));
    while (ZTRY(parts.step())) {
        if (!parts.is_text(0))
            return left_out("draft part is not text");
        const std::string part = parts.column_text(0);
        const size_t at = text.len();
        if (auto range = parse_reference_part(part)) {
            if (range->second > saved->len() || !saved->is_char_boundary(range->first) ||
                !saved->is_char_boundary(range->second))
                return left_out("draft part outside the saved text");
            text.splice(at, at, saved->slice(range->first, range->second));
        } else if (!part.empty() && part[0] == '+' && jt::is_valid_utf8(part)) {
            text.splice(at, at, components::Rope(std::string_view(part).substr(1)));
        } else {
            return left_out("invalid draft part");
        }
        if (text.len() > kRecoveryTextLimit)
            return Error(std::string(texts::kRecoveryTooLarge));
        out.parts[0].push_back(text.len());
    }
    out.draft = DocumentDraft{std::move(text), std::move(*saved)};
    out.file = std::move(*ref);
    return std::optional<StoredDraft>(std::move(out));
}

// The marks stored beside the drafts ("draft_mark" in a document pane's object, written with the
// draft's rows in one transaction), read back by the positions the drafts were attached by. A
// mark that does not read is no mark: it only helps the restore (document/own_saves.h).
void attach_draft_marks(const Json& tree, SessionState& s) {
    const auto tabs = tree.is_object() ? tree.find("tabs") : tree.end();
    if (tabs == tree.end() || !tabs->is_array())
        return;
    for (size_t t = 0; t < tabs->size() && t < s.tabs.size(); ++t) {
        const Json& tab = (*tabs)[t];
        const auto group = tab.is_object() ? tab.find("pane_group") : tab.end();
        if (group == tab.end() || !group->is_object())
            continue;
        const auto panes = group->find("panes");
        if (panes == group->end() || !panes->is_array())
            continue;
        for (const Json& entry : *panes) {
            if (!entry.is_array() || entry.size() != 2 || !entry[0].is_number_unsigned() ||
                !entry[1].is_object())
                continue;
            const auto content = entry[1].find("Document");
            if (content == entry[1].end() || !content->is_object())
                continue;
            const auto mark = content->find("draft_mark");
            if (mark == content->end() || !mark->is_number_unsigned())
                continue;
            const uint64_t id = entry[0].get<uint64_t>();
            if (id > UINT32_MAX)
                continue;
            DocumentState* doc =
                document_at(s, static_cast<uint32_t>(t), static_cast<uint32_t>(id));
            if (doc && doc->draft)
                doc->draft->mark = mark->get<uint64_t>();
        }
    }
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
    Json tree = ZTRY(jr::parse(
        text, [](size_t depth, std::string_view) { return depth <= 1; }, kSavedJsonDepthLimit));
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
                                                 std::vector<std::string>* left_out,
                                                 std::map<DraftKey, StoredDraft>* stored_drafts) {
    std::string text;
    {
        auto st = ZTRY(db.prepare("SELECT state FROM session WHERE id = 1", sqlite::Reuse::Once));
        if (!ZTRY(st.step()) || st.is_null(0))
            return std::optional<SessionState>();
        text = st.column_text(0);
    }
    Json tree = ZTRY(parse_session_text(text));
    upgrade_old_web_panes(tree);
    std::vector<std::string> notes;
    SessionState session = ZTRY(SessionState::read_json_salvaging(stores, tree, notes));

    std::map<DraftKey, StoredDraft> attached;
    {
        auto st =
            ZTRY(db.prepare("SELECT tab, pane, text, saved FROM drafts", sqlite::Reuse::Once));
        while (ZTRY(st.step())) {
            uint32_t tab = ZTRY(column_u32(st, 0));
            uint32_t pane = ZTRY(column_u32(st, 1));
            if (DocumentState* doc = document_at(session, tab, pane)) {
                doc->draft = DocumentDraft{make_draft_text(st.column_text(2)),
                                           make_draft_text(st.column_text(3))};
                attached[{tab, pane}] = StoredDraft{*doc->draft, {}, std::nullopt};
            }
        }
    }
    std::vector<DraftKey> chunked;
    {
        auto st =
            ZTRY(db.prepare("SELECT DISTINCT tab, pane FROM draft_chunks", sqlite::Reuse::Once));
        while (ZTRY(st.step()))
            chunked.emplace_back(ZTRY(column_u32(st, 0)), ZTRY(column_u32(st, 1)));
    }
    for (const auto& [tab, pane] : chunked) {
        if (tab & kFileBackedTab) {
            const uint32_t position = tab & ~kFileBackedTab;
            DocumentState* doc = document_at(session, position, pane);
            const auto path = document_file(session, {position, pane});
            if (!doc || !path)
                continue;
            auto stored = ZTRY(read_file_backed(db, {tab, pane}, *path));
            if (!stored)
                continue;
            doc->draft = stored->draft;
            attached[{position, pane}] = std::move(*stored);
            continue;
        }
        DocumentState* doc = document_at(session, tab, pane);
        if (!doc)
            continue;
        StoredDraft stored;
        components::Rope saved = ZTRY(read_saved_side(db, tab, pane, stored.parts[1]));
        components::Rope text = ZTRY(read_edited_side(db, tab, pane, saved, stored.parts[0]));
        doc->draft = DocumentDraft{std::move(text), std::move(saved)};
        stored.draft = *doc->draft;
        attached[{tab, pane}] = std::move(stored);
    }
    attach_draft_marks(tree, session);
    if (stored_drafts)
        *stored_drafts = std::move(attached);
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
                           std::map<DraftKey, StoredDraft> draft_cache, ChatStoreHooks hooks)
    : stores_(std::move(stores)),
      db_(std::move(db)),
      draft_cache_(std::move(draft_cache)),
      hooks_(std::move(hooks)) {
    // A draft of up to 8 MiB is one row, written anew with each changed key, and the library as
    // the system ships it zeroes every page a write frees: the old row went to the log once more
    // beside the new one, four times the document per key. Freed pages are left as they are
    // (the next rows reuse them); without the setting a save only writes more, so its failure is
    // no reason to stop.
    (void)db_.exec("PRAGMA secure_delete = FAST;");
}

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

// A chunked side is written part by part, and only the parts an edit touched (draft_parts.h): a
// key typed into a 200 MB text writes one part, and a side that is the stored rope itself is not
// looked at. A large saved side that its document's file holds is written once, with the file's
// record, and the edited side as references into it.
Result<void> SessionSaver::write_draft(const DraftKey& key, const DocumentDraft& draft,
                                       const std::optional<Path>& file, StoredDraft& stored) {
    stored = StoredDraft{draft, {}, std::nullopt};
    if (draft.text.len() <= kInlineDraftLimit && draft.saved.len() <= kInlineDraftLimit) {
        ZTRY(delete_draft_parts(db_, key));
        auto st = ZTRY(db_.prepare(
            "INSERT OR REPLACE INTO drafts (tab, pane, text, saved) VALUES (?1, ?2, ?3, ?4)"));
        st.bind(1, static_cast<int64_t>(key.first)).bind(2, static_cast<int64_t>(key.second));
        st.bind(3, draft.text.to_string()).bind(4, draft.saved.to_string());
        return st.run();
    }
    ZTRY(exec_with_key(db_, "DELETE FROM drafts WHERE tab = ?1 AND pane = ?2", key));
    auto cached = draft_cache_.find(key);
    const StoredDraft* known = cached != draft_cache_.end() ? &cached->second : nullptr;

    if (draft.saved.len() > kInlineDraftLimit && file) {
        // A saved text already copied into the store no longer needs its file: what the file
        // does after that (another editor, a checkout) changes nothing that is stored.
        const bool same_saved =
            known && known->file && known->draft.saved.same_storage(draft.saved);
        std::optional<DraftFileRef> ref;
        if (same_saved && (!known->parts[1].empty() ||
                           (known->file->path == *file && file_unchanged(*known->file))))
            ref = known->file;
        else
            ref = reference_saved_file(*file, draft.saved);
        if (ref)
            return write_file_backed(key, draft, *ref, known, stored);
    }

    ZTRY(exec_with_key(db_, "DELETE FROM draft_chunks WHERE tab = ?1 AND pane = ?2",
                       file_backed_key(key)));
    const StoredDraft* before =
        known && !known->file && !known->parts[0].empty() && !known->parts[1].empty() ? known
                                                                                      : nullptr;
    auto upsert = ZTRY(db_.prepare(kUpsertPart));
    auto trim = ZTRY(db_.prepare(
        "DELETE FROM draft_chunks WHERE tab = ?1 AND pane = ?2 AND side = ?3 AND part > ?4"));
    for (uint32_t side : {0u, 1u}) {
        const DraftText& text = side == 0 ? draft.text : draft.saved;
        const DraftText* old =
            before ? (side == 0 ? &before->draft.text : &before->draft.saved) : nullptr;
        if (old && old->same_storage(text)) {
            stored.parts[side] = before->parts[side];
            continue;  // its stored parts are still right
        }
        const std::vector<DraftPart> parts =
            old ? plan_draft_parts(*old, before->parts[side], text) : cut_fresh_parts(text);
        for (size_t number = 0; number < parts.size(); ++number) {
            const DraftPart& part = parts[number];
            stored.parts[side].push_back(part.end);
            if (!part.write)
                continue;
            upsert.reset();
            upsert.bind(1, static_cast<int64_t>(key.first))
                .bind(2, static_cast<int64_t>(key.second));
            upsert.bind(3, static_cast<int64_t>(side))
                .bind(4, static_cast<int64_t>(number))
                .bind(5, text.substr(part.begin, part.end));
            ZTRY(upsert.run());
        }
        trim.reset();
        trim.bind(1, static_cast<int64_t>(key.first)).bind(2, static_cast<int64_t>(key.second));
        trim.bind(3, static_cast<int64_t>(side)).bind(4, static_cast<int64_t>(parts.size()) - 1);
        ZTRY(trim.run());
    }
    return ok();
}

// The edited side is planned against what is stored under the same file record: parts that still
// hold the bytes they held keep their rows. Against a new record, the plan is made against the
// saved text cut as a fresh text, and a part that holds a stretch of it in place becomes a
// reference to that stretch.
Result<void> SessionSaver::write_file_backed(const DraftKey& plain_key, const DocumentDraft& draft,
                                             const DraftFileRef& ref, const StoredDraft* before,
                                             StoredDraft& stored) {
    ZTRY(exec_with_key(db_, "DELETE FROM draft_chunks WHERE tab = ?1 AND pane = ?2", plain_key));
    const DraftKey key = file_backed_key(plain_key);
    stored.file = ref;
    auto upsert = ZTRY(db_.prepare(kUpsertPart));
    auto put = [&](uint32_t side, size_t number, const std::string& content) {
        upsert.reset();
        upsert.bind(1, static_cast<int64_t>(key.first)).bind(2, static_cast<int64_t>(key.second));
        upsert.bind(3, static_cast<int64_t>(side)).bind(4, static_cast<int64_t>(number));
        upsert.bind(5, content);
        return upsert.run();
    };
    auto trim = [&](uint32_t side, size_t last) -> Result<void> {
        auto st = ZTRY(db_.prepare(
            "DELETE FROM draft_chunks WHERE tab = ?1 AND pane = ?2 AND side = ?3 AND part > ?4"));
        st.bind(1, static_cast<int64_t>(key.first)).bind(2, static_cast<int64_t>(key.second));
        st.bind(3, static_cast<int64_t>(side)).bind(4, static_cast<int64_t>(last));
        return st.run();
    };
    ZTRY(put(1, 0, ref.to_json()));
    // The saved text itself follows the record, from part 1 on, written once for a saved text
    // and kept while it stays the same rope; a new saved text (the document was saved) is planned
    // against the stored one, so only the parts its edits touched are written.
    const bool copy_stored = before && before->file && !before->parts[1].empty();
    if (copy_stored && before->draft.saved.same_storage(draft.saved)) {
        stored.parts[1] = before->parts[1];
    } else {
        const std::vector<DraftPart> copy =
            copy_stored ? plan_draft_parts(before->draft.saved, before->parts[1], draft.saved)
                        : cut_fresh_parts(draft.saved);
        for (size_t number = 0; number < copy.size(); ++number) {
            stored.parts[1].push_back(copy[number].end);
            if (copy[number].write)
                ZTRY(put(1, number + 1, draft.saved.substr(copy[number].begin, copy[number].end)));
        }
        ZTRY(trim(1, copy.size()));
    }

    const bool same_record = before && before->file && *before->file == ref &&
                             !before->parts[0].empty() &&
                             before->parts[0].back() == before->draft.text.len();
    if (same_record && before->draft.text.same_storage(draft.text)) {
        stored.parts[0] = before->parts[0];
        return ok();
    }
    std::vector<size_t> base_ends;
    const DraftText* base = &draft.saved;
    if (same_record) {
        base = &before->draft.text;
        base_ends = before->parts[0];
    } else {
        for (const DraftPart& part : cut_fresh_parts(draft.saved))
            base_ends.push_back(part.end);
    }
    const std::vector<DraftPart> parts = plan_draft_parts(*base, base_ends, draft.text);
    for (size_t number = 0; number < parts.size(); ++number) {
        const DraftPart& part = parts[number];
        stored.parts[0].push_back(part.end);
        if (!part.write && same_record)
            continue;  // its row holds these bytes already
        if (!part.write) {
            ZTRY(put(0, number,
                     reference_part(number == 0 ? 0 : base_ends[number - 1], base_ends[number])));
            continue;
        }
        ZTRY(put(0, number, "+" + draft.text.substr(part.begin, part.end)));
    }
    return trim(0, parts.size() - 1);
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
        // A saved side that only its file holds (a draft stored by an earlier build) is copied
        // into the store at the first save, while the file still holds it.
        if (it == draft_cache_.end() || !unchanged_draft(it->second.draft, draft) ||
            (it->second.file && it->second.parts[1].empty()))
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

    std::map<DraftKey, StoredDraft> written;
    auto write = [&]() -> Result<void> {
        written.clear();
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
            ZTRY(write_draft(key, live.at(key), document_file(state, key), written[key]));
        for (const auto& key : stale) {
            ZTRY(exec_with_key(db_, "DELETE FROM drafts WHERE tab = ?1 AND pane = ?2", key));
            ZTRY(delete_draft_parts(db_, key));
        }
        return {};
    };
    ZTRY(sqlite::in_transaction(db_, sqlite::Begin::Immediate, write));
    last_checkpoint_ = submission.checkpoint;
    rewrite_drafts_ = false;
    run_cleanup_if_due(state, cleanup_due);
    // The cache keeps what is stored now: the drafts written, with where their parts end, and the
    // others as they were.
    std::map<DraftKey, StoredDraft> cache;
    for (auto& [key, draft] : live) {
        if (auto w = written.find(key); w != written.end())
            cache[key] = std::move(w->second);
        else if (auto c = draft_cache_.find(key); c != draft_cache_.end())
            cache[key] = StoredDraft{
                std::move(draft), {c->second.parts[0], c->second.parts[1]}, c->second.file};
    }
    draft_cache_ = std::move(cache);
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
    std::map<DraftKey, StoredDraft> stored;
    // A new store (a first launch) holds nothing a lost write could cost: its tables and its
    // switch to the log wait for no disk sync, and the sync level below holds from then on.
    if (ZTRY(is_new_store(db)))
        ZTRY(db.exec("PRAGMA synchronous = OFF"));
    auto read = [&]() -> Result<void> {
        ZTRY(require_known_tables(db, {"session", "idle_clock", "drafts", "draft_chunks"}));
        ZTRY(db.exec(kSchema));
        session = ZTRY(load_session(*stores, db, &notices, &stored));
        {
            auto st =
                ZTRY(db.prepare("SELECT state FROM idle_clock WHERE id = 1", sqlite::Reuse::Once));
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
    // What the restore read (every draft's text) is not read again: the writer rewrites it.
    db.release_cached_pages();
    // The writer starts from what is stored: the drafts attached to the loaded session, under the
    // keys they were read from, with where their parts end.
    std::map<DraftKey, StoredDraft> cache;
    if (session)
        for (auto& [key, draft] : live_document_drafts(session->tabs)) {
            auto it = stored.find(key);
            cache[key] =
                it != stored.end() ? std::move(it->second) : StoredDraft{draft, {}, std::nullopt};
        }

    auto saver =
        std::make_shared<SessionSaver>(stores, std::move(db), std::move(cache), std::move(hooks));
    // Drafts are stored by tab position: after any mending they are written afresh.
    bool tabs_left_out = !notices.empty();
    if (tabs_left_out)
        saver->rewrite_drafts();
    stage = OpenFailure::Writer;
    auto writer =
        ZTRY(SessionWriter::spawn(std::string(texts::kCannotSaveSession),
                                  std::string(texts::kWriterThread), [saver](SessionSubmission& s) {
                                      // Between saves the store is not read, so its pages wait on
                                      // the file.
                                      sqlite::ReleaseCachedPagesAtEnd release(saver->database());
                                      return saver->save(s);
                                  }));
    return OpenedSessionStore{std::move(session), std::move(checkpoint), std::move(writer),
                              std::move(notices)};
}

}  // namespace zephrin::app_state
