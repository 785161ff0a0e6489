/*
 * Restores a chat's typed text from `chat_drafts` and its unsent prompts from `chat_queues`. The
 * draft is read first because it can supply the recovery id under which the queue is stored.
 * `load_saved_input` works on a clone that replaces the caller's chat only once every read and
 * parse has succeeded.
 */
#include "agent/journal/saved_input.h"

#include "agent/journal/chat_input_store.h"
#include "agent/records/strict_json.h"

namespace zephrin::agent {

Result<void> load_saved_draft(AgentStores& stores, ChatState& chat) {
    auto key = draft_key(chat);
    if (!key)
        return {};
    std::optional<std::string> text;
    ZTRY(with_chat_input_store(stores, [&](sqlite::Database& db) -> Result<void> {
        auto st = ZTRY(db.prepare(
            "SELECT state FROM chat_drafts WHERE harness=?1 AND directory=?2 AND session=?3"));
        st.bind(1, key->harness).bind(2, key->directory).bind(3, key->session);
        if (ZTRY(st.step()))
            text = st.column_text(0);
        return {};
    }));
    if (!text)
        return {};
    auto stored = ZTRY(ChatState::deserialize_json(stores, *text));
    if (chat.recovery) {
        // Another id is a different input and a lower revision an older copy, so both are ignored.
        // An equal revision is applied: with 3 on both sides, the stored text replaces the one in
        // memory.
        if (!stored.recovery || stored.recovery->id != chat.recovery->id ||
            stored.recovery->revision < chat.recovery->revision)
            return {};
    }
    if (!chat.title)
        chat.title = stored.title;
    for (const auto& [k, v] : stored.extra->items())
        chat.extra[k] = v;
    chat.recovery = std::move(stored.recovery);
    return {};
}

Result<std::optional<Queue>> load_saved_input(AgentStores& stores, ChatState& chat) {
    ChatState copy = chat.clone();
    // Noted before the draft is loaded; afterwards a recovery the chat brought along and one taken
    // from the store look alike, yet a foreign queue is treated differently for each.
    bool had_recovery = copy.recovery.has_value();
    ZTRY(load_saved_draft(stores, copy));
    if (!copy.recovery) {
        chat = std::move(copy);
        return std::optional<Queue>();
    }
    std::optional<std::pair<std::optional<std::string>, std::string>> row;
    ZTRY(with_chat_input_store(stores, [&](sqlite::Database& db) -> Result<void> {
        auto st = ZTRY(db.prepare("SELECT session, queue FROM chat_queues WHERE id=?1"));
        st.bind(1, copy.recovery->id);
        if (ZTRY(st.step()))
            row.emplace(st.column_optional_text(0), st.column_text(1));
        return {};
    }));
    std::optional<Queue> result;
    if (row) {
        auto queue = ZTRY(Queue::from_json(stores, row->second));
        for (auto& entry : queue.prompts) {
            if (entry.status.is_sending())
                entry.status = PromptStatus::failed(kDeliveryUnconfirmed);
        }
        if (row->first == copy.session) {
            result = std::move(queue);
        } else if (!had_recovery) {
            // The queue belongs to another conversation; this chat starts an identity of its own.
            copy.recovery->id = new_uuid_v4();
            copy.recovery->revision = 0;
        } else {
            copy.session = row->first;
            // A title still set would keep the second draft load from filling in the one stored
            // for the session just adopted.
            copy.title.reset();
            copy.recovery->children.clear();
            ZTRY(load_saved_draft(stores, copy));
            result = std::move(queue);
        }
    }
    chat = std::move(copy);
    return result;
}

}  // namespace zephrin::agent
