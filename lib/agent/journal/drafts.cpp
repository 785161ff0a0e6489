/*
 * Writes a chat's state to its draft row and holds the write back when the store already has
 * something newer or merged. save_draft asks the in-memory cache first and then, inside one
 * transaction, compares the chat's revision with the merge record and the stored row.
 * flush_recovery empties the draft and raises the revision, so that save_draft lets the emptied
 * state replace the stored one. The cache is updated after the store call has succeeded, so a
 * failed save is tried again in full.
 */
#include "agent/journal/drafts.h"

#include "agent/journal/chat_input_store.h"
#include "agent/journal/draft_cache.h"
#include "agent/journal/durable_queue.h"
#include "agent/journal/saved_input.h"
#include "agent/records/strict_json.h"

namespace zephrin::agent {
namespace {

struct Checkpoint {
    std::optional<std::string> id;
    uint64_t revision = 0;
};

// Reads only the recovery identity of a stored state; the rest need only be well-formed JSON.
Result<Checkpoint> read_checkpoint(const std::string& text) {
    auto parsed = ZTRY(parse_json_strict(text));
    RecordView root(parsed.value, "", parsed.repeated);
    auto f = ZTRY(Fields::read(root, "Checkpoint", {"recovery"}));
    Checkpoint out;
    // Without a recovery identity `id` stays unset and equals no chat's id, so such a row does not
    // hold back a save.
    if (!f.has_value("recovery"))
        return out;
    auto r = ZTRY(Fields::read(f.view("recovery"), "RecoveryIdentity", {"id", "revision"}));
    out.id = ZTRY(r.string("id"));
    out.revision = ZTRY(r.u64("revision"));
    return out;
}

}  // namespace

bool draft_is_empty(const ChatState& chat) {
    if (!chat.recovery)
        return true;
    return chat.recovery->draft.empty() && !chat.recovery->edit;
}

Result<void> save_draft(AgentStores& stores, const ChatState& chat) {
    if (!chat.recovery)
        return {};
    auto key = *draft_key(chat);
    std::string placeholder = "draft:" + chat.recovery->id;
    auto text = ZTRY(chat.serialize(stores));
    auto& saved_texts = stores.get<DraftStateCache>();
    if (saved_texts.get(key) == text)
        return {};
    bool empty = draft_is_empty(chat);
    uint64_t revision = chat.recovery->revision;

    ZTRY(with_chat_input_store(stores, [&](sqlite::Database& db) -> Result<void> {
        // Takes the write lock before the first read, so no other writer can change the rows
        // between the checks and the insert.
        auto tx = ZTRY(sqlite::Transaction::begin_immediate(db));
        auto work = [&]() -> Result<bool> {
            std::optional<std::string> stored;
            {
                auto st =
                    ZTRY(db.prepare("SELECT state FROM chat_drafts WHERE harness=?1 AND "
                                    "directory=?2 AND session=?3"));
                st.bind(1, key.harness).bind(2, key.directory).bind(3, key.session);
                if (ZTRY(st.step()))
                    stored = st.column_text(0);
            }
            std::optional<Checkpoint> checkpoint;
            if (stored) {
                auto c = read_checkpoint(*stored);
                // Ends the save before the replace below could destroy a row that cannot be read.
                if (!c.ok())
                    return c.error().context(
                        "Saved draft is unreadable; original data has been retained");
                checkpoint = *c;
            }
            std::optional<int64_t> merged;
            {
                auto st = ZTRY(db.prepare("SELECT revision FROM merged_drafts WHERE id=?1"));
                st.bind(1, chat.recovery->id);
                if (ZTRY(st.step()))
                    merged = st.column_int64(0);
            }
            // A draft merged at revision 4 blocks saves of revision 4 and below; 5 passes. The
            // sign is tested before the cast, because a negative value would turn into a huge
            // unsigned one and block nearly all saves.
            if (merged && *merged >= 0 && static_cast<uint64_t>(*merged) >= revision)
                return false;
            if (stored && *stored == text)
                return false;
            // Strictly greater, unlike the merge check: with 7 stored, revision 6 is refused, but
            // 7 with a different text is written. Revisions of different recovery ids are not
            // comparable, so the ids must match first.
            if (checkpoint && checkpoint->id == chat.recovery->id &&
                checkpoint->revision > revision)
                return false;
            {
                auto st =
                    ZTRY(db.prepare("INSERT OR REPLACE INTO "
                                    "chat_drafts(harness,directory,session,state,empty,updated_at) "
                                    "VALUES(?1,?2,?3,?4,?5,?6)"));
                st.bind(1, key.harness)
                    .bind(2, key.directory)
                    .bind(3, key.session)
                    .bind(4, text)
                    .bind(5, empty ? 1 : 0)
                    .bind(6, unix_now());
                ZTRY(st.run());
            }
            // A chat that has gained a session moves from its placeholder row to the session's
            // row. Deleting the old one in the same transaction avoids two rows for one draft;
            // when the key is still the placeholder, the delete would remove the row just written.
            if (key.session != placeholder) {
                auto st = ZTRY(db.prepare(
                    "DELETE FROM chat_drafts WHERE harness=?1 AND directory=?2 AND session=?3"));
                st.bind(1, key.harness).bind(2, key.directory).bind(3, placeholder);
                ZTRY(st.run());
            }
            return true;
        };
        // Work that finds nothing newer to write leaves the transaction to roll back.
        if (!ZTRY(work()))
            return {};
        return tx.commit();
    }));
    // Also reached when nothing was written, so the same outdated or merged text is not checked
    // against the database again.
    saved_texts.set(key, std::move(text));
    return {};
}

Result<void> flush_recovery(AgentStores& stores, ChatState& chat) {
    // Loaded before anything is altered, so a failure here leaves chat and store as they were.
    auto saved = ZTRY(load_saved_input(stores, chat));
    if (chat.recovery && (!chat.recovery->draft.empty() || chat.recovery->edit)) {
        chat.recovery->draft = Draft{};
        chat.recovery->edit.reset();
        // One more step would wrap the revision to 0 and make the emptied state look older than
        // what is stored.
        if (chat.recovery->revision == UINT64_MAX)
            return Error("Too many recovery checkpoints");
        ++chat.recovery->revision;
        ZTRY(save_draft(stores, chat));
    }
    // With no writer given, save_queue adds no in-flight prompts, so what it stores is truly
    // empty.
    if (saved && !saved->prompts.empty())
        ZTRY(save_queue(stores, chat, Queue{}, nullptr));
    return {};
}

}  // namespace zephrin::agent
