#pragma once

// The session store, workspaces.sqlite3: the whole saved window state (one JSON document), the
// awake clock's last checkpoint and the unsaved texts of document panes. Opened and read once at
// start-up; from then on written only by the thread "session-writer", which stores a snapshot only
// when something in it changed, all in one transaction.
//
//   session      (id = 1, state TEXT)   compact JSON of the SessionState, at most 32 MiB
//   idle_clock   (id = 1, state TEXT)   {"at":{"secs":S,"nanos":N},"run":"…","revision":R}
//   drafts       (tab, pane, text, saved)            drafts whose texts are both ≤ 8 MiB
//   draft_chunks (tab, pane, side, part, content)    larger drafts in parts of ≥ 64 KiB;
//                                                    side 0 edited text, side 1 saved text
// `tab` is the position of the tab in the session's `tabs`, `pane` the pane id within it. A
// draft's mark (document_draft.h) is kept in the session JSON beside its pane, "draft_mark", and
// so is written in the same transaction as the draft's rows.
//
// A large draft whose saved text is exactly its document's file is stored under the tab position
// with `kFileBackedTab` set: side 1 part 0 is the file's record (draft_file.h) and parts 1 on hold
// the saved text, and each part of side 0 is either "=B,E" (bytes B..E of the saved text) or "+"
// and the part's own bytes. The first key typed into a 200 MB file then stores the saved text once
// and a few thousand short references instead of both texts, and every key after it a part or
// two; the draft needs nothing of the file to come back. (Drafts stored by earlier builds have
// the record alone on side 1 and take the saved text from the file while it still holds it.)

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_state/draft_file.h"
#include "app_state/session_state.h"
#include "base/result.h"
#include "base/sqlite.h"
#include "persist/persist_writer.h"

namespace zephrin::app_state {

// The awake clock's state when a snapshot was taken.
struct IdleCheckpoint {
    AwakeTime at;
    std::string run;
    uint64_t revision{0};
    friend bool operator==(const IdleCheckpoint&, const IdleCheckpoint&) = default;

    std::string to_json() const;
    static Result<IdleCheckpoint> from_json(std::string_view text);
};

// True when `run` or `revision` differ; `at` is not compared.
bool checkpoint_changed(const IdleCheckpoint& a, const IdleCheckpoint& b);

struct SessionSubmission {
    IdleCheckpoint checkpoint;
    std::shared_ptr<const SessionState> state;
    bool force_checkpoint{false};
};

using SessionWriter = persist::PersistWriter<SessionSubmission>;
using DraftKey = std::pair<uint32_t, uint32_t>;  // (tab position, pane id)

// The chat store's part in a save; absent hooks are skipped (a build without the chat store).
struct ChatStoreHooks {
    std::function<Result<void>(const ChatState&)> save_draft;
    std::function<Result<void>(const SessionState&)> purge_stale_chat_input;
    // A chat's typed input could not be stored: called on the writer's thread with the error, once
    // when saving starts failing, and again only after a save stored every chat's input.
    std::function<void(const std::string&)> draft_save_failed;
};

// The hooks into the conversation journal's chat input store (chats.sqlite3 in the state folder).
ChatStoreHooks journal_chat_store_hooks(
    std::shared_ptr<agent::AgentStores> stores,
    std::function<void(const std::string&)> draft_save_failed = {});

// The drafts of every document pane of `tabs`, by key; a later pane with the same key wins.
std::map<DraftKey, DocumentDraft> live_document_drafts(const std::vector<TabState>& tabs);

// Where the parts of a chunked draft side end, as byte offsets into the text they were cut from
// (the last is the text's length). Empty for a side that is not stored in parts.
using PartEnds = std::vector<size_t>;

// A draft as the store holds it: its texts, and for a draft stored in parts where each side's
// parts end, so that the next write finds which parts an edit touched.
struct StoredDraft {
    DocumentDraft draft;
    PartEnds parts[2];  // side 0 edited, side 1 saved
    // Set for a draft stored in the file-backed form; `parts[1]` then says where the parts of its
    // copy of the saved text end (numbered from 1), empty while only the file holds that text.
    std::optional<DraftFileRef> file;
};

Result<void> write_idle_checkpoint(sqlite::Database& db, const IdleCheckpoint& checkpoint);

// Reads, upgrades, checks and completes the saved session (no session when there is no row).
// Tabs whose panes are refused are left out, one line each in `left_out`. `stored` receives the
// drafts attached, by their stored key, with where the parts of chunked ones end.
Result<std::optional<SessionState>> load_session(agent::AgentStores& stores, sqlite::Database& db,
                                                 std::vector<std::string>* left_out = nullptr,
                                                 std::map<DraftKey, StoredDraft>* stored = nullptr);

// The session writer's thread state and its save (the write action for one submission).
class SessionSaver {
public:
    SessionSaver(std::shared_ptr<agent::AgentStores> stores, sqlite::Database db,
                 std::map<DraftKey, StoredDraft> draft_cache, ChatStoreHooks hooks = {});
    Result<void> save(const SessionSubmission& submission);

    sqlite::Database& database() { return db_; }
    // The stored draft positions no longer match the session: the next write replaces them all.
    void rewrite_drafts() { rewrite_drafts_ = true; }

private:
    // Writes one draft; for a chunked one, `stored` receives where its parts now end. `file` is
    // the document's file, which may hold the saved side.
    Result<void> write_draft(const DraftKey& key, const DocumentDraft& draft,
                             const std::optional<std::filesystem::path>& file, StoredDraft& stored);
    Result<void> write_file_backed(const DraftKey& key, const DocumentDraft& draft,
                                   const DraftFileRef& ref, const StoredDraft* before,
                                   StoredDraft& stored);
    void run_cleanup_if_due(const SessionState& state, bool due);

    // Writing a session stores the images of its chats' drafts.
    std::shared_ptr<agent::AgentStores> stores_;
    sqlite::Database db_;
    std::string last_json_;
    std::optional<IdleCheckpoint> last_checkpoint_;
    std::optional<std::chrono::steady_clock::time_point> last_cleanup_;
    std::map<DraftKey, StoredDraft> draft_cache_;
    ChatStoreHooks hooks_;
    bool drafts_failing_{false};
    bool rewrite_drafts_{false};
};

struct OpenedSessionStore {
    std::optional<SessionState> session;
    std::optional<IdleCheckpoint> checkpoint;
    SessionWriter writer;
    // What was left out of the restore (a refused tab, an unreadable checkpoint), for the log.
    std::vector<std::string> notices;
};

// Where opening the store failed: at the file itself (path, link, not a regular file), while
// reading what it holds, or when starting the writer's thread.
enum class OpenFailure : uint8_t { File, Contents, Writer };

// Opens the store at `path` at start-up: store-file check, schema, load in one BEGIN IMMEDIATE
// transaction, WAL mode, then starts the thread "session-writer". On any failure nothing has been
// written and the error is returned (the stage in `failed_at`); the caller reports "Cannot restore
// session: " and the cause.
Result<OpenedSessionStore> open_session_store(std::shared_ptr<agent::AgentStores> stores,
                                              const std::filesystem::path& path,
                                              ChatStoreHooks hooks = {},
                                              OpenFailure* failed_at = nullptr);

// The first `limit` bytes rule and part size of chunked drafts.
inline constexpr size_t kInlineDraftLimit = 8 * 1024 * 1024;
inline constexpr size_t kDraftPartSize = 65536;
inline constexpr uint32_t kFileBackedTab = 1u << 31;
inline constexpr size_t kSessionJsonLimit = 32 * 1024 * 1024;
inline constexpr size_t kRecoveryTextLimit = 1024ull * 1024 * 1024;

}  // namespace zephrin::app_state
