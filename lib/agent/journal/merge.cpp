/*
 * Combines the input of two chats of one conversation on clones and hands the result to `target`
 * only after everything has succeeded. Saved input is loaded for both sides first, then harness
 * and session are compared. When the recovery ids differ, one transaction drops input that a merge
 * record shows as absorbed, joins edits, drafts and queues, and writes the target's rows before
 * deleting the duplicate's queue. The `merged_drafts` row written last is what later merges
 * consult through `already_merged`.
 */
#include "agent/journal/merge.h"

#include "agent/journal/chat_input_store.h"
#include "agent/journal/drafts.h"
#include "agent/journal/durable_queue.h"
#include "agent/journal/saved_input.h"

namespace zephrin::agent {
namespace {

bool same_draft(const Draft& a, const Draft& b) {
    return a.text == b.text && a.images == b.images;
}

// Whether a merge record shows this recovery's input up to its revision already lives elsewhere.
Result<bool> already_merged(sqlite::Database& db, const Recovery& recovery) {
    auto st = ZTRY(db.prepare("SELECT revision FROM merged_drafts WHERE id=?1"));
    st.bind(1, recovery.id);
    if (!ZTRY(st.step()))
        return false;
    int64_t r = st.column_int64(0);
    // A negative value would become a huge unsigned number and cover nearly every revision, so it
    // counts as no record. With 5 stored, revisions 0 to 5 are absorbed and 6 is new.
    return r >= 0 && static_cast<uint64_t>(r) >= recovery.revision;
}

}  // namespace

Result<void> merge_duplicate_chat_inputs(AgentStores& stores, ChatState& target,
                                         const ChatState& duplicate) {
    ChatState t = target.clone();
    ChatState d = duplicate.clone();
    ZTRY(load_saved_input(stores, t));
    ZTRY(load_saved_input(stores, d));
    // Compared only after loading, because `load_saved_input` may move a chat to the session its
    // stored queue names. Two chats that both lack a session are refused too.
    if (t.harness != d.harness || !t.session || !d.session || *t.session != *d.session)
        return Error("Cannot combine input from different conversations");
    if (!t.title)
        t.title = d.title;
    if (!d.recovery) {
        target = std::move(t);
        return {};
    }
    if (!t.recovery)
        t.recovery = Recovery::create();
    // One recovery id means two copies of the same input, so nothing is combined: the higher
    // revision wins whole, a tie keeps the target's, and no merge record is written.
    if (t.recovery->id == d.recovery->id) {
        if (d.recovery->revision > t.recovery->revision)
            t.recovery = d.recovery;
        target = std::move(t);
        return {};
    }

    Recovery& tr = *t.recovery;
    Recovery& dr = *d.recovery;
    uint64_t duplicate_revision = dr.revision;
    ZTRY(with_chat_input_store(stores, [&](sqlite::Database& db) -> Result<void> {
        return sqlite::in_transaction(db, sqlite::Begin::Immediate, [&]() -> Result<void> {
            // The target may itself have been absorbed by an earlier merge; its text then lives in
            // another chat and would appear twice if kept here.
            if (ZTRY(already_merged(db, tr))) {
                tr.draft = Draft{};
                tr.edit.reset();
            }
            if (ZTRY(already_merged(db, dr))) {
                dr.draft = Draft{};
                dr.edit.reset();
            }
            // Read again inside the transaction, so that no other writer can change a row between
            // this read and the replacement below.
            auto tq = ZTRY(load_queue_for_session(stores, db, tr.id, t.session));
            auto dq = ZTRY(load_queue_for_session(stores, db, dr.id, t.session));
            if (dr.edit) {
                if (!tr.edit) {
                    tr.edit = dr.edit;
                } else if (!same_draft(*tr.edit, *dr.edit)) {
                    if (!tr.edit->text.empty() && !dr.edit->text.empty())
                        tr.edit->text += "\n\n";
                    tr.edit->text += dr.edit->text;
                    tr.edit->images.insert(tr.edit->images.end(), dr.edit->images.begin(),
                                           dr.edit->images.end());
                }
            }
            if (!dr.draft.empty()) {
                if (tr.draft.empty()) {
                    tr.draft = dr.draft;
                } else if (!same_draft(tr.draft, dr.draft)) {
                    Prompt p;
                    // Provisional: the renumbering below gives every prompt of the duplicate a new
                    // id.
                    p.id = 0;
                    p.text = dr.draft.text;
                    p.images = dr.draft.images;
                    p.model = d.model ? *d.model : t.model ? *t.model : std::string();
                    p.reasoning = d.reasoning;
                    p.service_tier = d.service_tier;
                    Queue::push_unique(dq.prompts, std::move(p), PromptStatus::queued());
                }
            }
            // Ids must stay unique in the joined queue: with 3 and 9 in the target, the
            // duplicate's 1 and 2 become 10 and 11. The limit is tested before the increment,
            // which would otherwise wrap to 0.
            uint64_t next = 0;
            for (const auto& e : tq.prompts)
                next = std::max(next, e.prompt.id);
            for (auto& e : dq.prompts) {
                if (next == UINT64_MAX)
                    return Error("Too many pending messages");
                e.prompt.id = ++next;
                tq.prompts.push_back(std::move(e));
            }
            for (auto& e : tq.prompts) {
                if (e.status.is_sending())
                    e.status = PromptStatus::failed(kDeliveryUnconfirmed);
            }
            tq.paused = true;
            // The result has to outrank both inputs: revisions 3 and 5 give 6.
            uint64_t v = std::max(tr.revision, dr.revision);
            if (v == UINT64_MAX)
                return Error("Too many recovery checkpoints");
            tr.revision = v + 1;

            auto queue_text = ZTRY(tq.to_json(stores, std::nullopt));
            {
                auto st =
                    ZTRY(db.prepare("INSERT INTO chat_queues(id,session,queue,updated_at) "
                                    "VALUES(?1,?2,?3,?4) ON CONFLICT(id) DO "
                                    "UPDATE SET "
                                    "session=excluded.session,queue=excluded.queue,updated_at="
                                    "excluded.updated_at"));
                st.bind(1, tr.id).bind(2, t.session).bind(3, queue_text).bind(4, unix_now());
                ZTRY(st.run());
            }
            auto key = *draft_key(t);
            auto state = ZTRY(t.serialize(stores));
            {
                auto st =
                    ZTRY(db.prepare("INSERT OR REPLACE INTO "
                                    "chat_drafts(harness,directory,session,state,empty,updated_at) "
                                    "VALUES(?1,?2,?3,?4,?5,?6)"));
                st.bind(1, key.harness)
                    .bind(2, key.directory)
                    .bind(3, key.session)
                    .bind(4, state)
                    .bind(5, draft_is_empty(t) ? 1 : 0)
                    .bind(6, unix_now());
                ZTRY(st.run());
            }
            ZTRY(delete_queue(db, dr.id));
            // SQLite integers are signed 64-bit, so a larger revision cannot be stored as it is.
            // Failing inside the transaction also discards the rows written above.
            if (duplicate_revision > static_cast<uint64_t>(INT64_MAX))
                return Error("The merged revision is too large to record");
            // The record only grows: once 5 is stored, absorbing an older copy at 3 leaves it at
            // 5.
            auto st =
                ZTRY(db.prepare("INSERT INTO merged_drafts(id,revision) VALUES(?1,?2) ON "
                                "CONFLICT(id) DO UPDATE SET "
                                "revision=MAX(revision,excluded.revision)"));
            st.bind(1, dr.id).bind(2, static_cast<int64_t>(duplicate_revision));
            ZTRY(st.run());
            return {};
        });
    }));
    target = std::move(t);
    return {};
}

}  // namespace zephrin::agent
