/*
 * Builds and maintains the transcript of one chat from journal items, the outbox's prompts and
 * reports of background work and child agents. apply_item is the central path: it looks an item's
 * id up in message_index_, then either updates the entry or tool row found there or appends a new
 * one, and logs the change for the list to replay. refresh and mark_submitted feed the user's own
 * prompts through that same path under "submitted-" ids. entries_ and entry_keys_ run in parallel
 * and message_index_ holds positions into entries_, so adding or removing an entry has to adjust
 * all three. ChildTracker is separate state that the conversation only interrupts, clears and
 * restores here.
 */
#include "chat/model/conversation.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <nlohmann/json.hpp>

#include "base/panic.h"

namespace zephrin::chat {

namespace {

using namespace std::chrono_literals;
namespace item = agent::journal_item;
namespace change = transcript_change;

// How far in the past a replayed tool call is taken to have started: far enough that it never
// shows as just started.
constexpr gui::Duration kReplayedToolAge = 60s;

// A steady clock never jumps with the wall time, so differences between two readings are usable as
// tool durations.
gui::TimePoint steady_now() {
    return std::chrono::time_point_cast<gui::Duration>(std::chrono::steady_clock::now());
}

// Takes the key counter by reference so that keys go on growing across messages. A skipped
// attachment uses up no key: with the counter at 5 and the second of three images unreadable, the
// result has keys 5 and 6 and the counter ends at 7.
std::vector<MessageImage> message_images(const std::vector<agent::ImageAttachment>& images,
                                         uint64_t& next_key) {
    std::vector<MessageImage> out;
    out.reserve(images.size());
    for (const auto& image : images) {
        // An attachment whose bytes could not be read shows nothing rather than a broken frame.
        if (!image.bytes)
            continue;
        out.push_back({image, next_key++});
    }
    return out;
}

// Compares pairwise, so a changed order counts as a difference. apply_item uses this to keep the
// images, and with them their keys, when an update brings the same attachments again.
bool same_attachments(const std::vector<MessageImage>& shown,
                      const std::vector<agent::ImageAttachment>& images) {
    if (shown.size() != images.size())
        return false;
    for (size_t i = 0; i < shown.size(); ++i)
        if (!(shown[i].attachment == images[i]))
            return false;
    return true;
}

// The order of names is their priority. A field that exists but is not a string is passed over for
// the next name: {"id": 7, "taskId": "b"} read with id, taskId gives "b".
std::optional<std::string> string_field(const nlohmann::json& object,
                                        std::initializer_list<const char*> names) {
    for (const char* name : names) {
        auto it = object.find(name);
        if (it != object.end() && it->is_string())
            return it->get<std::string>();
    }
    return std::nullopt;
}

// Strips one shell wrapper: `bash -lc 'cmd'`, `/bin/zsh -c "cmd"`, `sh -c cmd`.
std::string unwrap_shell(const std::string& command) {
    static constexpr std::string_view kShells[] = {"bash", "zsh", "sh"};
    std::string_view rest = command;
    // Traced for `/bin/zsh -c "ls"`: the first space is at 8, the program loses its path and
    // becomes zsh, the flag group -c is dropped, and the outer quotes come off to leave ls.
    // Whenever a step does not match, the whole command is returned unchanged.
    size_t word_end = rest.find(' ');
    if (word_end == std::string_view::npos)
        return command;
    std::string_view program = rest.substr(0, word_end);
    if (size_t slash = program.rfind('/'); slash != std::string_view::npos)
        program.remove_prefix(slash + 1);
    if (std::find(std::begin(kShells), std::end(kShells), program) == std::end(kShells))
        return command;
    rest.remove_prefix(word_end + 1);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    // Only the first flag group is examined. `-lc` passes, while `bash -l -c ls` is returned whole
    // because `-l` holds no c.
    if (rest.size() < 2 || rest.front() != '-' ||
        rest.substr(0, rest.find(' ')).find('c') == std::string_view::npos)
        return command;
    size_t flags_end = rest.find(' ');
    if (flags_end == std::string_view::npos)
        return command;
    rest.remove_prefix(flags_end + 1);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    // The size check keeps a lone quote character from being taken as both the opening and the
    // closing one. Nothing inside the quotes is unescaped.
    if (rest.size() >= 2 && (rest.front() == '\'' || rest.front() == '"') &&
        rest.back() == rest.front())
        rest = rest.substr(1, rest.size() - 2);
    return std::string(rest);
}

}  // namespace

// ---- tool rows ----

void ToolRow::append_output(std::string_view chunk) {
    // Only output grows here, so the revision rises but the caches, which do not depend on output,
    // stay.
    output.append(chunk);
    ++revision;
}

// Fills the row's mutable cache on first use, hence the const row. The reference points into the
// row: it ends with drop_caches, or when the vector holding the row reallocates or is destroyed.
const std::string& tool_display_command(const ToolRow& row) {
    if (!row.caches.command)
        row.caches.command = row.kind == ToolKind::Run ? unwrap_shell(row.target) : row.target;
    return *row.caches.command;
}

// Accepts either a bare array or an object that carries the array under "items". Any other shape
// gives an empty list rather than an error, and elements that are not objects are skipped.
std::vector<WorkRecord> work_records_from_json(const nlohmann::json& items) {
    std::vector<WorkRecord> out;
    const nlohmann::json* list = &items;
    if (items.is_object()) {
        auto it = items.find("items");
        if (it == items.end())
            return out;
        list = &*it;
    }
    if (!list->is_array())
        return out;
    for (const auto& value : *list) {
        if (!value.is_object())
            continue;
        // The name identifies the record in later lookups such as background_tool, so an item
        // without one is dropped. The other fields may be missing.
        std::optional<std::string> name = string_field(value, {"name", "id", "taskId"});
        if (!name || name->empty())
            continue;
        WorkRecord record;
        record.name = std::move(*name);
        record.description = string_field(value, {"description"}).value_or("");
        record.tool_call_id = string_field(value, {"tool_call_id", "toolCallId", "tool"});
        record.output_file = string_field(value, {"output_file", "outputFile", "output"});
        out.push_back(std::move(record));
    }
    return out;
}

namespace {
// Waiting counts as running: such a child can still go on, so it is neither retired nor counted as
// finished.
bool child_running(agent::ChildStatus status) {
    return status == agent::ChildStatus::Running || status == agent::ChildStatus::Waiting;
}
}  // namespace

// A report that a child runs again takes it out of both sets, so even a retired child is listed
// once more, at its old place in order. A finished report about a retired child is discarded.
void ChildTracker::report(agent::Child child) {
    if (child_running(child.status)) {
        finished.erase(child.id);
        retired.erase(child.id);
    } else if (retired.count(child.id)) {
        return;
    }
    // Must precede the write to records, which would make a new id look known and leave it out of
    // order, and so out of listed().
    if (!records.count(child.id))
        order.push_back(child.id);
    std::string id = child.id;
    records[id] = std::move(child);
}

// Example: a child that finishes during turn 1 stays listed; set_busy(false) puts it in finished,
// where it is still listed while the chat is idle; the set_busy(true) of turn 2 moves it to
// retired. Repeating set_busy(true) within a turn retires nothing, because active is already set.
void ChildTracker::set_busy(bool busy) {
    if (busy && !active) {
        retired.insert(finished.begin(), finished.end());
        finished.clear();
    } else if (!busy) {
        // Rebuilt from the records rather than added to, since report does not put children that
        // finish into this set.
        finished.clear();
        for (const auto& [id, child] : records)
            if (!child_running(child.status))
                finished.insert(id);
    }
    active = busy;
}

void ChildTracker::interrupt() {
    for (auto& [id, child] : records) {
        if (child_running(child.status))
            child.status = agent::ChildStatus::Interrupted;
    }
    active = false;
}

void ChildTracker::restore(std::vector<agent::Child> saved) {
    for (agent::Child& child : saved) {
        // The status has to change before report sees the child: a running status would make
        // report erase it from finished again, and the next turn would not retire it.
        if (child_running(child.status))
            child.status = agent::ChildStatus::Interrupted;
        finished.insert(child.id);
        report(std::move(child));
    }
}

// The pointers lead into records. They survive further insertions, but a new report overwrites the
// child behind them and clear() destroys it.
std::vector<const agent::Child*> ChildTracker::listed() const {
    std::vector<const agent::Child*> out;
    for (const auto& id : order) {
        if (retired.count(id))
            continue;
        if (auto it = records.find(id); it != records.end())
            out.push_back(&it->second);
    }
    return out;
}

std::string submitted_id(uint64_t prompt) {
    return "submitted-" + std::to_string(prompt);
}

std::optional<uint64_t> parse_submitted_id(std::string_view id) {
    constexpr std::string_view kPrefix = "submitted-";
    if (id.substr(0, kPrefix.size()) != kPrefix)
        return std::nullopt;
    std::string_view digits = id.substr(kPrefix.size());
    // std::from_chars accepts no plus sign, so one is removed by hand. "submitted-+7" thus gives
    // 7, although submitted_id(7) writes "submitted-7"; different texts can stand for one number.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Covers a missing number, a value beyond 64 bits and trailing characters: for "submitted-12x"
    // parsing stops at the x, so the id is rejected instead of read as 12.
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// ---- conversation ----

Conversation::Conversation() : Conversation(steady_now) {}

// The clock is called whenever a tool row starts or finishes, so it must hold a callable; calling
// an empty std::function throws.
Conversation::Conversation(Clock clock) : clock_(std::move(clock)) {}

std::optional<size_t> Conversation::last_index() const {
    if (entries_.empty())
        return std::nullopt;
    return entries_.size() - 1;
}

std::optional<size_t> Conversation::index_of_key(uint64_t key) const {
    // Keys only grow along the list, so the search halves it.
    auto it = std::lower_bound(entry_keys_.begin(), entry_keys_.end(), key);
    // lower_bound stops at the next larger key when the wanted one was removed. With keys 1, 2, 4,
    // a search for 3 lands on 4 and must report nothing.
    if (it == entry_keys_.end() || *it != key)
        return std::nullopt;
    return static_cast<size_t>(it - entry_keys_.begin());
}

// The row index has meaning only for tool calls; for other entries it is 0.
std::optional<std::pair<size_t, size_t>> Conversation::position_of(const std::string& id) const {
    auto it = message_index_.find(id);
    if (it == message_index_.end())
        return std::nullopt;
    return it->second;
}

// Returns null for an index out of range or an entry that is not a tool group, so positions can be
// passed in unchecked. The pointer is valid only until the entries or their rows change.
const ToolRow* Conversation::tool_row(size_t entry, size_t row) const {
    if (entry >= entries_.size())
        return nullptr;
    const auto* tools = std::get_if<transcript_entry::Tools>(&entries_[entry]);
    if (!tools || row >= tools->rows.size())
        return nullptr;
    return &tools->rows[row];
}

// Null when the id is unknown or belongs to an entry of another kind.
transcript_entry::User* Conversation::user_entry(const std::string& id) {
    auto it = message_index_.find(id);
    if (it == message_index_.end())
        return nullptr;
    return std::get_if<transcript_entry::User>(&entries_[it->second.first]);
}

void Conversation::push_entry(TranscriptEntry entry, const std::string& id) {
    // Recorded before the push, while the size still equals the index the new entry will get. The
    // entry's key is not added here; apply_item does that afterwards.
    message_index_[id] = {entries_.size(), 0};
    entries_.push_back(std::move(entry));
}

// Touches Pending messages only. Waiting and Failed ones are left for refresh to resolve against
// the outbox.
void Conversation::settle_pending_messages() {
    for (size_t i = 0; i < entries_.size(); ++i) {
        auto* user = std::get_if<transcript_entry::User>(&entries_[i]);
        if (user && user->delivery.is(MessageDelivery::Kind::Pending)) {
            user->delivery = MessageDelivery::settled();
            log_updated(i);
        }
    }
}

ToolRow Conversation::new_tool_row(const item::Tool& tool, bool replaying) {
    ToolRow row;
    row.sequence = next_tool_sequence_++;
    // Background work may have been reported before its tool call appears, so the flag is looked
    // up here as well as in set_background_work. A record without a tool_call_id matches no call.
    row.background = std::any_of(background_work_.begin(), background_work_.end(),
                                 [&](const WorkRecord& w) { return w.tool_call_id == tool.id; });
    row.kind = tool.kind.value_or(ToolKind::Other);
    row.name = tool.name;
    row.target = tool.target;
    row.title_only = tool.title_only;
    row.failed = tool.failed;
    row.lines = tool.lines;
    row.output = LineText::from_text(tool.output);
    if (replaying) {
        row.started = clock_() - kReplayedToolAge;
        row.unconfirmed = !tool.done;
        // A replayed call gets an elapsed time even if it was not done, so it does not count as
        // running; unconfirmed records that its end was not seen.
        row.elapsed = gui::Duration::zero();
    } else {
        row.started = clock_();
        row.unconfirmed = false;
        // A live call first reported as already done has no observed start, so its time is zero.
        // Otherwise elapsed stays absent, which is what marks the row as running.
        if (tool.done)
            row.elapsed = gui::Duration::zero();
    }
    return row;
}

// Merges a later report into the row. Empty or absent fields mean no news and leave the old value,
// so a completion report without output does not wipe what was shown.
void Conversation::update_tool_row(ToolRow& row, const item::Tool& tool, bool replaying) {
    if (tool.kind && (*tool.kind != row.kind || tool.name != row.name)) {
        row.kind = *tool.kind;
        row.name = tool.name;
        ++row.revision;
        row.drop_caches();
    }
    // title_only is taken over only together with a target, because it says how that target is to
    // be shown.
    if (!tool.target.empty()) {
        if (tool.title_only != row.title_only) {
            row.title_only = tool.title_only;
            ++row.revision;
        }
        if (tool.target != row.target) {
            row.target = tool.target;
            ++row.revision;
            row.drop_caches();
        }
    }
    if (!tool.output.empty() && tool.output != row.output.text()) {
        row.output = LineText::from_text(tool.output);
        ++row.revision;
    }
    if (tool.lines)
        row.lines = tool.lines;
    row.failed = tool.failed;
    if (!tool.done) {
        // A live report of a call thought to be over, for instance one replayed from history as
        // unfinished, shows that it still runs. The clock restarts from now, since the replayed
        // start is only a made-up time in the past. A row already confirmed as done is not
        // reopened.
        if (!replaying && row.unconfirmed) {
            row.unconfirmed = false;
            row.started = clock_();
            row.elapsed.reset();
            row.turn_ended.reset();
        }
    } else {
        row.unconfirmed = false;
        // set_clock can swap in a clock that reads earlier than the one that stamped started, so
        // the difference is kept from going below zero.
        row.elapsed = replaying ? gui::Duration::zero()
                                : std::max(gui::Duration::zero(), clock_() - row.started);
    }
}

void Conversation::apply_item(agent::JournalItem journal_item, Replaying replay) {
    const bool replaying = replay == Replaying::Yes;
    const std::string id = agent::journal_item_id(journal_item);
    size_t index = 0;
    auto found = message_index_.find(id);
    if (found == message_index_.end()) {
        const bool output = std::holds_alternative<item::Text>(journal_item) ||
                            std::holds_alternative<item::Tool>(journal_item);
        // New output from the live agent shows that it has gone on past the messages still
        // Pending. Replayed items prove nothing of the kind, and neither does a user message or a
        // notice.
        if (!replaying && output)
            settle_pending_messages();
        if (auto* user = std::get_if<item::User>(&journal_item)) {
            push_entry(transcript_entry::User{std::move(user->text), MessageDelivery::settled(), id,
                                              message_images(user->images, next_image_key_)},
                       id);
        } else if (auto* text = std::get_if<item::Text>(&journal_item)) {
            push_entry(transcript_entry::Text{components::text::TextSource::markdown(
                           std::move(text->text))},
                       id);
        } else if (std::holds_alternative<item::Notice>(journal_item)) {
            push_entry(transcript_entry::Notice{std::string(kCompactedNotice)}, id);
        } else {
            auto& tool = std::get<item::Tool>(journal_item);
            ToolRow row = new_tool_row(tool, replaying);
            // A call directly after other calls joins their group. If the last entry is a group of
            // two rows at index 4, the new id maps to {4, 2}; the index is written before the
            // push, while the row count is still 2. Returning early is right because no entry was
            // added and so no key is due.
            if (!entries_.empty()) {
                if (auto* tools = std::get_if<transcript_entry::Tools>(&entries_.back())) {
                    const size_t last = entries_.size() - 1;
                    message_index_[id] = {last, tools->rows.size()};
                    tools->rows.push_back(std::move(row));
                    log_updated(last);
                    return;
                }
            }
            push_entry(transcript_entry::Tools{{std::move(row)}}, id);
        }
        index = entries_.size() - 1;
    } else {
        const auto [entry_index, row_index] = found->second;
        index = entry_index;
        TranscriptEntry& entry = entries_[entry_index];
        std::visit(
            [&](auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, item::User>) {
                    if (auto* user = std::get_if<transcript_entry::User>(&entry)) {
                        user->delivery = MessageDelivery::settled();
                        user->text = std::move(value.text);
                        // Rebuilding the images hands out new keys, so it is done only when the
                        // attachments differ.
                        if (!same_attachments(user->images, value.images))
                            user->images = message_images(value.images, next_image_key_);
                    }
                } else if constexpr (std::is_same_v<T, item::Text>) {
                    if (auto* text = std::get_if<transcript_entry::Text>(&entry)) {
                        // Unchanged text keeps its existing source object instead of building the
                        // markdown source anew.
                        if (text->source.text() != value.text)
                            text->source =
                                components::text::TextSource::markdown(std::move(value.text));
                    }
                } else if constexpr (std::is_same_v<T, item::Tool>) {
                    auto* tools = std::get_if<transcript_entry::Tools>(&entry);
                    if (tools && row_index < tools->rows.size())
                        update_tool_row(tools->rows[row_index], value, replaying);
                }
            },
            journal_item);
    }
    // The sizes differ only if an entry was pushed above, so an update in place uses up no key.
    // Without this step the keys would fall out of line with the entries.
    if (entries_.size() > entry_keys_.size())
        entry_keys_.push_back(next_entry_key_++);
    log_updated(index);
}

void Conversation::mark_submitted(const agent::Prompt& prompt) {
    // Read before the insert below, because a non-empty submitted_ids_ makes busy() true by itself
    // and even the first prompt would be shown as waiting.
    const bool was_busy = busy();
    if (!submitted_ids_.insert(prompt.id).second)
        return;
    const std::string id = submitted_id(prompt.id);
    apply_item(item::User{id, prompt.text, prompt.images}, Replaying::No);
    if (was_busy) {
        auto* user = user_entry(id);
        ZCHECK(user != nullptr, "a submitted prompt has no user message");
        // Set after apply_item, which settles every user message it writes.
        user->delivery = MessageDelivery::waiting();
    }
    // Logged in addition to the update from apply_item so that the list follows the end to the new
    // message.
    log(change::Appended{entries_.size()});
}

// The caller must have erased the removed entry's own id from message_index_: the loop shifts only
// positions beyond index, so an id left at index would come to point at the entry that moves up
// into its place.
void Conversation::remove_entry(size_t index) {
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    entry_keys_.erase(entry_keys_.begin() + static_cast<std::ptrdiff_t>(index));
    for (auto& [id, position] : message_index_)
        if (position.first > index)
            --position.first;
    log(change::Removed{index});
}

// Works in a fixed order: remove messages whose prompt has left the outbox, forget submitted ids
// that are no longer Sending, show the Sending prompts, then mark the Failed ones.
void Conversation::refresh(const agent::Outbox& outbox) {
    auto has_prompt = [&](uint64_t id, agent::PromptStatus::Kind kind) {
        return std::any_of(outbox.pending.begin(), outbox.pending.end(),
                           [&](const agent::PendingPrompt& p) {
                               return p.prompt.id == id && p.status.kind == kind;
                           });
    };
    using Status = agent::PromptStatus::Kind;

    // Collected first and removed afterwards, since removal would invalidate the loop over
    // entries_. The id text is kept beside the number because the index is keyed by the exact
    // text.
    std::vector<std::pair<uint64_t, std::string>> gone;
    for (const auto& entry : entries_) {
        const auto* user = std::get_if<transcript_entry::User>(&entry);
        if (!user)
            continue;
        // This runs after every event the agent sends: a settled message of a conversation with no
        // prompt shown as submitted is left without reading its id.
        const bool unsettled = user->delivery.is(MessageDelivery::Kind::Waiting) ||
                               user->delivery.is(MessageDelivery::Kind::Failed);
        if (!unsettled && submitted_ids_.empty())
            continue;
        std::optional<uint64_t> number = parse_submitted_id(user->id);
        if (!number)
            continue;
        // A Settled message qualifies only while its number is still in submitted_ids_; one that
        // has left the set remains in the transcript.
        const bool shown = unsettled || submitted_ids_.count(*number);
        if (!has_prompt(*number, Status::Sending) && shown && !has_prompt(*number, Status::Failed))
            gone.emplace_back(*number, user->id);
    }
    for (const auto& [number, id] : gone) {
        submitted_ids_.erase(number);
        auto it = message_index_.find(id);
        if (it == message_index_.end())
            continue;
        // Looked up afresh for each removal, as the previous one may have shifted this entry.
        const size_t index = it->second.first;
        message_index_.erase(it);
        remove_entry(index);
    }

    for (auto it = submitted_ids_.begin(); it != submitted_ids_.end();) {
        if (!has_prompt(*it, Status::Sending))
            it = submitted_ids_.erase(it);
        else
            ++it;
    }
    // Runs after the stale ids are gone so that they do not make the chat look busy. With an idle
    // chat and prompts 4 and 5 both Sending, 4 is shown as Settled and 5 as Waiting, because 4 is
    // by then in submitted_ids_.
    for (const auto& pending : outbox.pending)
        if (pending.status.kind == Status::Sending)
            mark_submitted(pending.prompt);
    for (const auto& pending : outbox.pending) {
        if (pending.status.kind != Status::Failed)
            continue;
        // A failed prompt may have no message yet, in which case one is created. If it is sent
        // again, its message keeps its place and mark_submitted settles it or sets it to Waiting.
        const std::string id = submitted_id(pending.prompt.id);
        if (!message_index_.count(id))
            apply_item(item::User{id, pending.prompt.text, pending.prompt.images}, Replaying::Yes);
        auto position = message_index_.find(id);
        if (position == message_index_.end())
            continue;
        auto* user = std::get_if<transcript_entry::User>(&entries_[position->second.first]);
        if (!user)
            continue;
        MessageDelivery failed = MessageDelivery::failed(pending.prompt.id);
        // refresh runs often, so only a real change is logged.
        if (user->delivery != failed) {
            user->delivery = failed;
            log_updated(position->second.first);
        }
    }
}

void Conversation::settle_pending() {
    settle_pending_messages();
    children_.interrupt();
    run_state_ = RunState::Idle;
    sending_ = false;
    // An empty list also clears the background flag on the rows that had it.
    set_background_work({});
}

void Conversation::finish_running_tools(bool stop_clocks) {
    settle_pending_messages();
    const gui::TimePoint now = clock_();
    for (auto& entry : entries_) {
        auto* tools = std::get_if<transcript_entry::Tools>(&entry);
        if (!tools)
            continue;
        // Rows with an elapsed time are finished and stay untouched. turn_ended keeps its first
        // value, so a second call does not lengthen the call's share of the turn.
        for (auto& row : tools->rows) {
            if (row.elapsed)
                continue;
            // A call the agent left pending when it ended its turn is not known to have failed,
            // so it keeps running; the turn's time just no longer grows with it.
            if (!row.turn_ended)
                row.turn_ended = now;
            if (!stop_clocks)
                continue;
            row.unconfirmed = true;
            row.elapsed = now >= row.started ? now - row.started : gui::Duration::zero();
        }
    }
}

void Conversation::set_background_work(std::vector<WorkRecord> work) {
    // Gathers ids from the old and the new list: the old ones may have to lose the flag, the new
    // ones to gain it. If the old list names calls a and b and the new one b and c, a is cleared,
    // b is unchanged and c is set; only a and c log an update.
    std::vector<std::string> ids;
    for (const auto* list : {&background_work_, &work})
        for (const auto& record : *list)
            if (record.tool_call_id)
                ids.push_back(*record.tool_call_id);
    background_work_ = std::move(work);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const auto& id : ids) {
        auto position = message_index_.find(id);
        if (position == message_index_.end())
            continue;
        auto [entry_index, row_index] = position->second;
        auto* tools = std::get_if<transcript_entry::Tools>(&entries_[entry_index]);
        if (!tools || row_index >= tools->rows.size())
            continue;
        const bool listed = std::any_of(background_work_.begin(), background_work_.end(),
                                        [&](const WorkRecord& w) { return w.tool_call_id == id; });
        if (tools->rows[row_index].background != listed) {
            tools->rows[row_index].background = listed;
            log_updated(entry_index);
        }
    }
}

// Goes from the work's name to its record, from there to the tool call id, then to the row. Null
// if any link is missing; with duplicate names the first record counts.
const ToolRow* Conversation::background_tool(const std::string& name) const {
    auto record = std::find_if(background_work_.begin(), background_work_.end(),
                               [&](const WorkRecord& w) { return w.name == name; });
    if (record == background_work_.end() || !record->tool_call_id)
        return nullptr;
    auto position = message_index_.find(*record->tool_call_id);
    if (position == message_index_.end())
        return nullptr;
    return tool_row(position->second.first, position->second.second);
}

std::vector<std::pair<std::string, std::string>> Conversation::background_labels() const {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(background_work_.size());
    for (const auto& record : background_work_) {
        // The description is the fallback; a non-empty command from the row that started the work
        // takes its place.
        std::string label = record.description;
        if (const ToolRow* row = background_tool(record.name)) {
            const std::string& command = tool_display_command(*row);
            if (!command.empty())
                label = command;
        }
        out.emplace_back(record.name, std::move(label));
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> Conversation::background_output_files(
    const std::vector<WorkRecord>& work) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& record : work)
        if (record.output_file)
            out.emplace_back(record.name, *record.output_file);
    return out;
}

void Conversation::clear_entries() {
    entries_.clear();
    entry_keys_.clear();
    message_index_.clear();
    submitted_ids_.clear();
    // Replaces the log instead of adding to it, since earlier changes refer to entries that are
    // gone. next_entry_key_ is left alone so that an old key cannot come to mean a new entry.
    changes_ = {change::Reset{}};
}

void Conversation::reset() {
    settle_pending();
    reconnecting_ = false;
    children_.clear();
    finished_work_.clear();
    pending_requests_.clear();
    native_message_ids_.clear();
    edit_boundary_ = {};
    sending_ = false;
    // Comes last: the steps before may log updates to entries, and the Reset written here discards
    // them.
    clear_entries();
}

void Conversation::mark_updated(size_t index) {
    log_updated(index);
}

void Conversation::log_full_refresh() {
    // With three entries the log becomes Reset, Updated{2, 3}, Appended{3}; with none it is Reset
    // and Appended{0}.
    changes_ = {change::Reset{}};
    if (auto last = last_index())
        log_updated(*last);
    log(change::Appended{entries_.size()});
}

void Conversation::restore_children(std::vector<agent::Child> children) {
    // Clearing first matters because report would ignore a saved child whose id is still in
    // retired.
    children_.clear();
    children_.restore(std::move(children));
}

}  // namespace zephrin::chat
