#pragma once

// The connection's bookkeeping of the conversation's messages: which user and agent messages
// exist under which ids, which of them the harness knows under its own id, the content blocks
// sent for each prompt, and the Orvik requests still awaiting their reply. It is saved with the
// conversation so that a prompt id seen before is recognised as a resubmission.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent/records/harness.h"
#include "agent/saved/snapshot.h"

namespace zephrin::agent {

// "submitted-" followed by the prompt id in decimal: every record of a prompt's delivery uses it.
std::string submitted_message_id(std::uint64_t prompt_id);

// A message as the record keeps it is the message as it is saved.
using MessageEntry = Message;

// One Orvik prompt request sent on a task of its own and not yet answered.
struct OrvikPromptRequest {
    std::uint64_t prompt_id = 0;
    nlohmann::json request_id;  // the JSON-RPC id: null, a number or a string
    bool acknowledged = false;
};

// A copy of the record's messages as they stood earlier (kept while an edit rewrites them).
using EarlierMessageState = Identity;

class MessageRecord {
public:
    // Orvik's reply preview keeps at most this many bytes of the latest agent message.
    static constexpr std::size_t kReplyPreviewLimit = 4096;

    MessageRecord() = default;
    MessageRecord(Harness harness, bool fork);

    Harness harness() const { return harness_; }
    bool fork() const { return fork_; }
    // The adapter a connection attaches to decides whether sessions can be forked.
    void set_fork(bool fork) { fork_ = fork; }
    std::uint64_t revision() const { return revision_; }

    const std::vector<MessageEntry>& messages() const { return saved_.messages; }
    const MessageEntry* find(const std::string& id) const;
    // A user message "submitted-<id>" is recorded: the prompt reached this conversation before.
    bool is_previously_submitted(std::uint64_t prompt_id) const;

    // Adds an entry, accepted when a native id is given; an id recorded before changes nothing.
    // Returns whether it was added.
    bool record_message(const std::string& id, bool agent, std::optional<std::string> native,
                        std::optional<RunKey> owner);
    // Marks a recorded message as known to the harness; false when there is no such message.
    bool mark_accepted(const std::string& id);

    // Records the ids an update carries: agent message and thought chunks always, user message
    // chunks when asked (a replayed history). The harness's id is mapped through `aliases`.
    void record_message_ids(const nlohmann::json& update, bool include_user_chunks,
                            std::optional<RunKey> run);
    // Zephrin's id for a harness message id.
    std::string own_id(const std::string& native) const;
    // Whether an agent chunk belongs to `run`: its id names a message that turn produced.
    bool chunk_belongs_to(const nlohmann::json& update, const std::optional<RunKey>& run) const;

    // A fresh session: every message, copy of blocks, alias, control and non-human id goes, as
    // does the earlier state.
    void reset();

    // Claude: keeps a copy of the blocks sent for a prompt, image data left out.
    void record_prompt_blocks(std::uint64_t prompt_id, const nlohmann::json& blocks);
    void add_control(const std::string& id);
    // False when the id was not a control.
    bool remove_control(const std::string& id);

    // Retires an earlier, unconfirmed attempt of a prompt: its entry is dropped when the harness
    // never named it, or renamed to the harness's id when it did; its aliases, copy of blocks and
    // control go. Returns the entry as it was, or none when no such message is recorded.
    std::optional<MessageEntry> retire_submission(std::uint64_t prompt_id);

    const std::map<std::string, std::vector<JsonBox<Json>>>& prompts() const {
        return saved_.prompts;
    }
    const std::map<std::string, std::string>& aliases() const { return saved_.aliases; }
    void set_alias(const std::string& native, const std::string& own);
    const std::set<std::string>& controls() const { return saved_.controls; }
    const std::set<std::string>& non_human_user_ids() const { return non_human_; }
    void set_non_human_user_ids(std::set<std::string> ids);

    void keep_earlier_state();
    void drop_earlier_state();
    const std::optional<EarlierMessageState>& earlier_state() const { return earlier_; }

    // Orvik only; none for the other harnesses.
    std::vector<OrvikPromptRequest>* orvik_requests();
    const std::vector<OrvikPromptRequest>* orvik_requests() const;
    // Orvik: follows the latest agent message's text, cut at a character boundary within the
    // preview limit. Other updates are ignored.
    void update_reply_preview(const nlohmann::json& update);
    const std::string& reply_preview() const { return preview_text_; }
    void clear_reply_preview();

    // The saved form (messages, prompts, aliases, controls), and reading it back. The record keeps
    // its messages in that form, so a save, several a turn, reads them where they are.
    const Identity& identity() const { return saved_; }
    void restore(const Identity& identity);

private:
    void reindex();
    void changed() { ++revision_; }

    Harness harness_ = Harness::Codex;
    bool fork_ = false;
    std::uint64_t revision_ = 0;
    Identity saved_;
    std::map<std::string, std::size_t> index_;
    std::optional<EarlierMessageState> earlier_;
    std::set<std::string> non_human_;
    std::optional<std::vector<OrvikPromptRequest>> orvik_;
    std::optional<std::string> preview_id_;
    std::string preview_text_;
};

// The longest prefix of `text` that is at most `limit` bytes and does not split a character.
std::string_view utf8_prefix(std::string_view text, std::size_t limit);

// The helper's answer naming Claude's user entries that are not the user's words: the object
// {"uuids": [...]} it writes, or a bare array of ids. Non-string ids are skipped.
Result<std::set<std::string>> read_non_human_users(const nlohmann::json& answer);

}  // namespace zephrin::agent
