/*
 * Keeps a conversation's messages in saved_.messages, with index_ mapping each id to its position
 * there. Appending extends the index directly, while renaming, removing or restoring entries needs
 * reindex() before the next lookup. Ids arriving in harness updates go through the aliases, so a
 * message is stored under Zephrin's own id. Changes to the kept state raise the revision; the
 * Orvik request list and reply preview live outside saved_ and do not raise it.
 */
#include "agent/acp/message_record.h"

#include "base/json_member.h"

namespace zephrin::agent {

using nlohmann::json;

namespace {

bool is_agent_chunk(const std::string& kind) {
    return kind == "agent_message_chunk" || kind == "agent_thought_chunk";
}

// Image bytes are not worth keeping twice: the copy only has to show what was sent.
Json without_data(const json& block) {
    // The copy goes through text to become a Json; the "data" key stays in place with a
    // placeholder value.
    Json copy = Json::parse(block.dump());
    if (copy.is_object() && copy.contains("data"))
        copy["data"] = "omitted";
    return copy;
}

}  // namespace

std::string submitted_message_id(std::uint64_t prompt_id) {
    return "submitted-" + std::to_string(prompt_id);
}

std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    // Looks at the first byte left out. "aé" is 61 C3 A9: with limit 2 that byte is A9, a
    // continuation, so end steps back to 1 and "a" is returned. The size check above keeps
    // text[end] in range.
    std::size_t end = limit;
    // Step back over continuation bytes to the start of the character that would be split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

MessageRecord::MessageRecord(Harness harness, bool fork) : harness_(harness), fork_(fork) {
    // orvik_requests() returns null unless the list is created here, so callers must test it
    // first.
    if (harness == Harness::Orvik)
        orvik_.emplace();
}

const MessageEntry* MessageRecord::find(const std::string& id) const {
    auto it = index_.find(id);
    // The pointer leads into the vector, so adding or removing a message can invalidate it.
    return it == index_.end() ? nullptr : &saved_.messages[it->second];
}

bool MessageRecord::is_previously_submitted(std::uint64_t prompt_id) const {
    const MessageEntry* m = find(submitted_message_id(prompt_id));
    return m && !m->agent;
}

bool MessageRecord::record_message(const std::string& id, bool agent,
                                   std::optional<std::string> native, std::optional<RunKey> owner) {
    if (index_.count(id))
        return false;
    bool accepted = native.has_value();
    // The size before the append is the new entry's position, so this must come before push_back.
    index_.emplace(id, saved_.messages.size());
    saved_.messages.push_back(MessageEntry{id, agent, std::move(native), accepted, owner});
    changed();
    return true;
}

bool MessageRecord::mark_accepted(const std::string& id) {
    auto it = index_.find(id);
    if (it == index_.end())
        return false;
    MessageEntry& m = saved_.messages[it->second];
    if (!m.accepted) {
        m.accepted = true;
        changed();
    }
    return true;
}

std::string MessageRecord::own_id(const std::string& native) const {
    auto it = saved_.aliases.find(native);
    return it == saved_.aliases.end() ? native : it->second;
}

void MessageRecord::record_message_ids(const json& update, bool include_user_chunks,
                                       std::optional<RunKey> run) {
    std::string kind = json_string(update, "sessionUpdate").value_or("");
    bool user = kind == "user_message_chunk";
    if (!is_agent_chunk(kind) && !(user && include_user_chunks))
        return;
    auto native = json_string(update, "messageId");
    if (!native)
        return;
    // Later chunks of the same message carry the same id, which record_message ignores, so a long
    // streamed reply raises the revision once.
    record_message(own_id(*native), !user, *native, run);
}

bool MessageRecord::chunk_belongs_to(const json& update, const std::optional<RunKey>& run) const {
    if (!run)
        return false;
    auto native = json_string(update, "messageId");
    if (!native)
        return false;
    const MessageEntry* m = find(own_id(*native));
    return m && m->owner && *m->owner == *run;
}

// The harness, the fork flag, the Orvik requests and the reply preview are left as they are.
void MessageRecord::reset() {
    saved_.messages.clear();
    index_.clear();
    saved_.aliases.clear();
    saved_.prompts.clear();
    saved_.controls.clear();
    non_human_.clear();
    earlier_.reset();
    changed();
}

void MessageRecord::record_prompt_blocks(std::uint64_t prompt_id, const json& blocks) {
    if (harness_ != Harness::Claude)
        return;
    changed();
    std::vector<JsonBox<Json>> copy;
    if (blocks.is_array()) {
        for (const json& block : blocks)
            copy.push_back(without_data(block));
    }
    // Blocks that are not an array leave an empty list under the id, and a second call for the
    // same prompt replaces the first copy.
    saved_.prompts[submitted_message_id(prompt_id)] = std::move(copy);
}

void MessageRecord::add_control(const std::string& id) {
    saved_.controls.insert(id);
    changed();
}

bool MessageRecord::remove_control(const std::string& id) {
    if (saved_.controls.erase(id) == 0)
        return false;
    changed();
    return true;
}

std::optional<MessageEntry> MessageRecord::retire_submission(std::uint64_t prompt_id) {
    const std::string id = submitted_message_id(prompt_id);
    auto it = index_.find(id);
    if (it == index_.end())
        return std::nullopt;
    // A copy, because the entry itself is renamed or erased next and the caller gets it as it was.
    MessageEntry old = saved_.messages[it->second];
    if (old.native) {
        saved_.messages[it->second].id = *old.native;
    } else {
        saved_.messages.erase(saved_.messages.begin() + static_cast<std::ptrdiff_t>(it->second));
    }
    // An alias left behind would make own_id() map the harness's id to the retired one.
    std::erase_if(saved_.aliases, [&](const auto& kv) { return kv.second == id; });
    saved_.prompts.erase(id);
    saved_.controls.erase(id);
    // Erasing shifts the entries behind it: with a0, submitted-5 and a1 at 0, 1 and 2, a1 moves to
    // 1 while index_ still says 2.
    reindex();
    changed();
    return old;
}

void MessageRecord::set_alias(const std::string& native, const std::string& own) {
    saved_.aliases[native] = own;
    changed();
}

void MessageRecord::set_non_human_user_ids(std::set<std::string> ids) {
    non_human_ = std::move(ids);
    changed();
}

void MessageRecord::keep_earlier_state() {
    earlier_ = saved_;
    changed();
}

void MessageRecord::drop_earlier_state() {
    if (!earlier_)
        return;
    earlier_.reset();
    changed();
}

std::vector<OrvikPromptRequest>* MessageRecord::orvik_requests() {
    return orvik_ ? &*orvik_ : nullptr;
}

const std::vector<OrvikPromptRequest>* MessageRecord::orvik_requests() const {
    return orvik_ ? &*orvik_ : nullptr;
}

void MessageRecord::update_reply_preview(const json& update) {
    if (harness_ != Harness::Orvik)
        return;
    if (json_string(update, "sessionUpdate") != "agent_message_chunk")
        return;
    auto id = json_string(update, "messageId");
    // Two absent ids compare equal, so successive chunks without an id extend one preview, while a
    // change to or from an absent id starts a new one.
    if (id != preview_id_) {
        preview_id_ = id;
        preview_text_.clear();
    }
    std::string text;
    if (update.is_object()) {
        if (auto content = update.find("content"); content != update.end()) {
            text = json_string(*content, "text").value_or("");
        }
    }
    // Each append is cut to the room left, so the text never exceeds the limit and this unsigned
    // subtraction cannot wrap.
    std::size_t room = kReplyPreviewLimit - preview_text_.size();
    if (room == 0 || text.empty())
        return;
    preview_text_ += utf8_prefix(text, room);
}

void MessageRecord::clear_reply_preview() {
    preview_id_.reset();
    preview_text_.clear();
}

void MessageRecord::restore(const Identity& identity) {
    saved_.messages.clear();
    std::set<std::string> seen;
    for (const Message& m : identity.messages) {
        // A stored record may repeat an id; the first one stands, as when it was recorded.
        if (seen.insert(m.id).second) {
            saved_.messages.push_back(m);
        }
    }
    saved_.prompts = identity.prompts;
    saved_.aliases = identity.aliases;
    saved_.controls = identity.controls;
    reindex();
    changed();
}

void MessageRecord::reindex() {
    index_.clear();
    // emplace keeps the first position when an id occurs twice.
    for (std::size_t i = 0; i < saved_.messages.size(); ++i)
        index_.emplace(saved_.messages[i].id, i);
}

Result<std::set<std::string>> read_non_human_users(const nlohmann::json& answer) {
    const nlohmann::json* ids = &answer;
    if (answer.is_object()) {
        auto it = answer.find("uuids");
        if (it == answer.end())
            return Error("The history helper's answer names no uuids");
        ids = &*it;
    }
    // Covers both forms: a bare answer that is not a list, such as "a", fails here just as a wrong
    // "uuids" value does.
    if (!ids->is_array())
        return Error("The history helper's uuids must be a list");
    std::set<std::string> out;
    for (const auto& id : *ids) {
        if (id.is_string())
            out.insert(id.get<std::string>());
    }
    return out;
}

}  // namespace zephrin::agent
