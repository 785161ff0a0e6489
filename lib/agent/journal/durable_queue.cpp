/*
 * Keeps a chat's undelivered prompts as one JSON row, changed by reading, editing and writing back
 * inside an immediate transaction. record_prompt puts a prompt into the row and then into the
 * writer's in-flight list; save_queue replaces the row with the caller's queue plus that list, so
 * a save does not lose a prompt the caller's queue lacks. take_back_prompt undoes both. These
 * three refuse a detached writer, and a stored row that cannot be parsed makes them fail before it
 * is overwritten.
 */
#include "agent/journal/durable_queue.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "agent/journal/chat_input_store.h"

namespace zephrin::agent {
namespace {

struct StoredRow {
    std::optional<std::string> session;
    std::string text;
};

// A missing row is a normal result and not an error; the caller decides what it means.
Result<std::optional<StoredRow>> read_row(sqlite::Database& db, const std::string& id) {
    auto st = ZTRY(db.prepare("SELECT session,queue FROM chat_queues WHERE id=?1"));
    st.bind(1, id);
    if (!ZTRY(st.step()))
        return std::optional<StoredRow>();
    return std::optional<StoredRow>(StoredRow{st.column_optional_text(0), st.column_text(1)});
}

// What save_queue last wrote for each chat, while nothing else has written to the store since: a
// chat saves its queue several times a turn, mostly unchanged, and reading, checking and writing
// the stored row back each time cost more than the rest of the save.
struct WrittenQueues {
    struct Written {
        // The two counters below belong to one connection and mean nothing after a new open, so
        // they are compared together with this number.
        uint64_t opened = 0;
        int64_t changes = 0;
        // Moves when another connection commits, not on this connection's own commits; `changes`
        // covers those.
        int64_t data_version = 0;
        std::optional<std::string> session;
        Queue queue;
    };
    std::mutex mutex;
    std::map<std::string, Written> by_chat;
};

}  // namespace

void remove_inflight_prompt(ConversationWriter& writer, uint64_t id) {
    std::lock_guard lock(writer.mutex);
    auto& list = writer.in_flight_prompts;
    list.erase(
        std::remove_if(list.begin(), list.end(), [&](const Prompt& p) { return p.id == id; }),
        list.end());
}

uint64_t prompt_size(const Prompt& prompt) {
    uint64_t total = prompt.text.size();
    for (const auto& image : prompt.images) {
        uint64_t n = image.data().size();
        // Stops at the maximum instead of wrapping: a total of UINT64_MAX - 5 plus 10 would become
        // 4 and slip under the size limit.
        total = total > UINT64_MAX - n ? UINT64_MAX : total + n;
    }
    return total;
}

Result<void> check_prompt_input(const Prompt& prompt) {
    for (const auto& image : prompt.images) {
        if (image.edit && !image.edit->rendered)
            return Error("Image drawing is still being prepared");
    }
    // Input of exactly the limit is still accepted.
    if (prompt_size(prompt) > kMaxInputBytes)
        return Error("This input exceeds the 8 MiB attachment and text limit");
    return {};
}

// record_prompt uses this to tell a repeated prompt from a reused id. A field of the input missing
// here would let a changed prompt pass as already queued and be dropped.
bool same_input(const Prompt& a, const Prompt& b) {
    return a.id == b.id && a.text == b.text && a.images == b.images && a.model == b.model &&
           a.reasoning == b.reasoning && a.permissions == b.permissions &&
           a.service_tier == b.service_tier;
}

Result<void> save_queue(AgentStores& stores, const ChatState& chat, const Queue& queue,
                        ConversationWriter* writer) {
    if (!chat.recovery)
        return Error("Chat recovery identity is missing");
    const std::string& id = chat.recovery->id;
    WrittenQueues& written = stores.get<WrittenQueues>();
    auto r =
        with_chat_input_store(stores, [&](sqlite::Database& db, uint64_t opened) -> Result<void> {
            if (writer && !writer->attached.load())
                return Error("The conversation writer was detached");
            Queue stored = queue;
            if (writer) {
                // The writer's mutex is taken while the store lock is held. Code that holds this
                // mutex must not call into the store, or the two orders can deadlock.
                std::lock_guard lock(writer->mutex);
                for (const auto& p : writer->in_flight_prompts)
                    Queue::push_unique(stored.prompts, p, PromptStatus::queued());
            }
            // The row is still the one written last when no write of this connection (the changes
            // count) nor of any other (the data version) came since, in the store opened then.
            const int64_t version = ZTRY(db.data_version());
            std::lock_guard lock(written.mutex);
            if (auto it = written.by_chat.find(id); it != written.by_chat.end()) {
                const WrittenQueues::Written& last = it->second;
                if (last.opened == opened && last.changes == sqlite3_total_changes64(db.handle()) &&
                    last.data_version == version && last.session == chat.session &&
                    last.queue == stored)
                    return {};
                // Forgotten before the write, so that after a failed transaction the next save
                // cannot take the short way.
                written.by_chat.erase(it);
            }
            ZTRY(sqlite::in_transaction(db, sqlite::Begin::Immediate, [&]() -> Result<void> {
                auto row = ZTRY(read_row(db, id));
                if (row) {
                    // Parsed just to prove that the row can be read; an unreadable one is kept and
                    // not replaced.
                    auto readable = Queue::from_json(stores, row->text);
                    if (!readable.ok())
                        return readable.error().context(
                            "Saved input is unreadable; original data has been retained");
                }
                // A chat without a session and without prompts needs no row. With a session the
                // empty queue is stored.
                if (stored.prompts.empty() && !chat.session)
                    return delete_queue(db, id);
                auto text = ZTRY(stored.to_json(
                    stores, row ? std::optional<std::string>(row->text) : std::nullopt));
                auto st = ZTRY(db.prepare(
                    "INSERT INTO chat_queues(id,session,queue,updated_at) VALUES(?1,?2,?3,?4) ON "
                    "CONFLICT(id) DO UPDATE "
                    "SET "
                    "session=excluded.session,queue=excluded.queue,updated_at=excluded.updated_"
                    "at"));
                st.bind(1, id).bind(2, chat.session).bind(3, text).bind(4, unix_now());
                return st.run();
            }));
            // The change count is read after the commit and so includes this write. `version` was
            // read before the transaction: if another program commits in between and moves it from
            // 3 to 4, 3 is remembered, the next save sees 4 and checks the row again.
            written.by_chat[id] =
                WrittenQueues::Written{opened, sqlite3_total_changes64(db.handle()), version,
                                       chat.session, std::move(stored)};
            return {};
        });
    if (!r.ok())
        return std::move(r).error().context("Saving chat input");
    return {};
}

Result<RecordOutcome> record_prompt(AgentStores& stores, ConversationWriter& writer,
                                    const Prompt& prompt) {
    RecordOutcome outcome = RecordOutcome::Recorded;
    ZTRY(with_chat_input_store(stores, [&](sqlite::Database& db) -> Result<void> {
        if (!writer.attached.load())
            return Error("The conversation writer was detached");
        ZTRY(sqlite::in_transaction(db, sqlite::Begin::Immediate, [&]() -> Result<void> {
            auto row = ZTRY(read_row(db, writer.id));
            Queue queue;
            std::optional<std::string> session = writer.session;
            if (row) {
                queue = ZTRY(Queue::from_json(stores, row->text));
                // An existing row keeps the session it was stored with, and the update below
                // leaves that column alone; the writer's session counts for a new row.
                session = row->session;
            }
            for (const auto& entry : queue.prompts) {
                if (entry.prompt.id != prompt.id)
                    continue;
                // The same id with the same input is a repeat and succeeds without a second entry;
                // with different input it is an error, and the stored prompt stays.
                if (!same_input(entry.prompt, prompt))
                    return Error("This message identifier already belongs to different input");
                // Already recorded: nothing to write, and the committed empty transaction changes
                // nothing.
                outcome = RecordOutcome::AlreadyQueued;
                return {};
            }
            Queue::push_unique(queue.prompts, prompt, PromptStatus::queued());
            auto text = ZTRY(
                queue.to_json(stores, row ? std::optional<std::string>(row->text) : std::nullopt));
            auto st =
                ZTRY(db.prepare("INSERT INTO chat_queues(id,session,queue,updated_at) "
                                "VALUES(?1,?2,?3,?4) ON CONFLICT(id) DO UPDATE "
                                "SET queue=excluded.queue,updated_at=excluded.updated_at"));
            st.bind(1, writer.id).bind(2, session).bind(3, text).bind(4, unix_now());
            return st.run();
        }));
        if (outcome == RecordOutcome::Recorded) {
            // Runs after the commit but still under the store lock. Otherwise a save_queue could
            // come in between, miss the prompt in the list and write a row without it.
            std::lock_guard lock(writer.mutex);
            writer.in_flight_prompts.push_back(prompt);
        }
        return {};
    }));
    return outcome;
}

Result<void> take_back_prompt(AgentStores& stores, ConversationWriter& writer, uint64_t id) {
    ZTRY(with_chat_input_store(stores, [&](sqlite::Database& db) -> Result<void> {
        if (!writer.attached.load())
            return Error("The conversation writer was detached");
        return sqlite::in_transaction(db, sqlite::Begin::Immediate, [&]() -> Result<void> {
            auto row = ZTRY(read_row(db, writer.id));
            // Nothing is stored to take back, but the in-flight entry is still removed below.
            if (!row)
                return {};
            auto queue = ZTRY(Queue::from_json(stores, row->text));
            (void)take_pending_prompt(queue.prompts, id);
            auto text = ZTRY(queue.to_json(stores, row->text));
            auto st = ZTRY(db.prepare("UPDATE chat_queues SET queue=?1,updated_at=?2 WHERE id=?3"));
            st.bind(1, text).bind(2, unix_now()).bind(3, writer.id);
            return st.run();
        });
    }));
    // Comes after the row was changed. If that failed, the prompt stays in the list and the next
    // save still writes it.
    remove_inflight_prompt(writer, id);
    return {};
}

Result<Queue> load_queue_for_session(AgentStores& stores, sqlite::Database& db,
                                     const std::string& id,
                                     const std::optional<std::string>& session) {
    auto row = ZTRY(read_row(db, id));
    if (!row)
        return Queue{};
    // Two absent sessions count as equal; a row without a session does not match a chat that has
    // one.
    if (row->session != session)
        return Error("Saved input belongs to another conversation");
    return Queue::from_json(stores, row->text);
}

// Works on the caller's connection and so becomes part of its open transaction, as in save_queue.
// Deleting an id that has no row succeeds and changes nothing.
Result<void> delete_queue(sqlite::Database& db, const std::string& id) {
    auto st = ZTRY(db.prepare("DELETE FROM chat_queues WHERE id=?1"));
    st.bind(1, id);
    return st.run();
}

}  // namespace zephrin::agent
